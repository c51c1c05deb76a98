// The resume wizard's own controls: the header buttons, the stepper, the library cards, the rows
// of recently tailored resumes and the preview pane.
#pragma once

#include "components/resume/resume_style.h"
#include "components/ui/pressable.h"
#include "components/ui/spinner.h"
#include "model/cached_resume.h"
#include "model/tailored_resume.h"
#include "theme.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>

#include <functional>
#include <optional>

class Tween;

// The width of the preview pane for an available height: (h - 34) * 612 / 792 within 360..560.
double previewWidthFor(double height);

// What a BarButton shows and does. An icon of 0 means none, and onPressed may be left empty for a
// button that has no action at the moment.
struct BarButtonProps {
  QString label;
  std::function<void()> onPressed{};
  bool primary = false;
  bool busy = false;
  char32_t leadingIcon = 0;
  char32_t trailingIcon = 0;
};

// A header button, filled when primary and otherwise plain text with a hover background. Its props
// are fixed at construction; changing the label or the busy state takes a new button.
class BarButton : public Pressable {
  Q_OBJECT
 public:
  explicit BarButton(BarButtonProps props, QWidget* parent = nullptr);
  const BarButtonProps& props() const { return props_; }
  QSize sizeHint() const override;

 protected:
  // A busy button refuses presses, so the action cannot be started twice from it.
  bool canPress() const override { return !props_.busy; }
  void paintEvent(QPaintEvent*) override;

 private:
  BarButtonProps props_;
  SpinnerPhase spin_{this, resume_style::kSpinnerPeriodMs};
};

// One step of the stepper, a numbered circle with a label. The wizard passes numbers from 1 and
// sets at most one of current and done.
class StepDot : public Pressable {
  Q_OBJECT
 public:
  StepDot(int number, QString label, bool current, bool done, std::function<void()> onTap, QWidget* parent = nullptr);
  bool current() const { return current_; }
  bool done() const { return done_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int number_;
  QString label_;
  bool current_, done_;
};

// A library card for one stored resume, which it holds as a copy. It can always be deleted, but
// only be tapped to effect when usable.
class ResumeCard : public Pressable {
  Q_OBJECT
 public:
  ResumeCard(CachedResume resume, bool selected, std::function<void()> onTap, std::function<void()> onDelete,
             QWidget* parent = nullptr);
  const CachedResume& resume() const { return resume_; }
  // True if the resume has its full text, even an empty one; the constructor drops the tap action
  // otherwise.
  bool usable() const;
  bool selected() const { return selected_; }
  QString subtitle() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(class QMouseEvent* e) override;
  void enterEvent(class QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  QRectF deleteRect() const;
  CachedResume resume_;
  bool selected_;
  std::function<void()> onDelete_;
  // Set between enterEvent and leaveEvent; it decides whether the bin is drawn and whether a press
  // may hit it.
  bool pointerOver_ = false;
};

// The last tile of the library grid, which starts an upload and shows a spinner while one is
// running.
class UploadCard : public Pressable {
  Q_OBJECT
 public:
  UploadCard(bool busy, std::function<void()> onTap, QWidget* parent = nullptr);
  bool busy() const { return busy_; }

 protected:
  bool canPress() const override { return !busy_; }
  void paintEvent(QPaintEvent*) override;

 private:
  bool busy_;
  SpinnerPhase spin_{this, resume_style::kSpinnerPeriodMs};
};

// One line of the recent list, with a date badge, the title, the source file and a chevron.
class RecentRow : public Pressable {
  Q_OBJECT
 public:
  RecentRow(TailoredResume tailored, QString title, std::function<void()> onOpen, std::function<void()> onDelete,
            QWidget* parent = nullptr);
  const TailoredResume& tailored() const { return tailored_; }
  // The width is just a preference for the layout, while the height matches the one the
  // constructor fixes.
  QSize sizeHint() const override { return {resume_style::kRecentRow.width, resume_style::kRecentRow.height}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(class QMouseEvent* e) override;
  void enterEvent(class QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  QRectF deleteRect() const;
  TailoredResume tailored_;
  QString title_;
  std::function<void()> onDelete_;
  bool pointerOver_ = false;
};

// The picture of page 1 in a Letter-shaped box, a busy ring and the note under it.
class ResumePreviewPane : public QWidget {
  Q_OBJECT
 public:
  explicit ResumePreviewPane(QWidget* parent = nullptr);
  // Takes the whole state on every call; nothing is carried over from earlier calls except a
  // picture whose replacement failed to decode.
  void setState(const std::optional<QByteArray>& png, int pageCount, const QStringList& dropped, bool busy,
                const std::optional<QString>& error);
  bool busy() const { return busy_; }
  const QString& note() const { return note_; }
  bool noteIsError() const { return noteIsError_; }
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage image_;
  // The bytes that image_ was decoded from, kept to recognise an unchanged picture.
  std::optional<QByteArray> shownPng_;
  bool busy_ = false;
  // Empty means that there is no note, and then no room is set aside for one.
  QString note_;
  bool noteIsError_ = false;
  SpinnerPhase spin_{this, resume_style::kSpinnerPeriodMs};
};
