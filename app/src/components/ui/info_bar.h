// Information bars: an inline bar a view places itself (an error under a form, a warning at the
// top of a section) and a transient bar shown over the bottom of the window for a few seconds.
// The icon of each severity is fixed; the text is never read as markup.
#pragma once

#include "theme.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class TextView;
class QHBoxLayout;

enum class InfoBarSeverity { info, warning, error, success };

struct InfoBarProps {
  InfoBarSeverity severity = InfoBarSeverity::info;
  QString title{};
  QString message{};
  std::vector<QWidget*> actions{};  // right of the text, left to right
  std::function<void()> onClose{};  // absent: no close button
  const AppPalette* palette = nullptr;
};

class InfoBar : public QWidget {
  Q_OBJECT
 public:
  explicit InfoBar(InfoBarProps props, QWidget* parent = nullptr);
  void rebuild(InfoBarProps props);
  const InfoBarProps& props() const { return props_; }

  // The colour that marks the severity (icon and border tint).
  QColor severityColor() const;
  static char32_t iconFor(InfoBarSeverity severity);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(class QMouseEvent* e) override;
  void resizeEvent(class QResizeEvent*) override;

 private:
  const AppPalette& pal() const;
  void layoutChildren();
  QRectF closeRect() const;
  InfoBarProps props_;
  TextView* title_;
  TextView* message_;
};

// Shows a transient bar over the bottom of `context`'s window for `ms` milliseconds; a newer bar
// in the same window replaces the one showing. Returns the bar (owned by the window) so that a
// test can read it; it may be gone by the time the caller looks again.
InfoBar* showInfoBar(QWidget* context, InfoBarSeverity severity, const QString& title, const QString& message, int ms);

// The transient bar showing now in `context`'s window, or none.
InfoBar* currentInfoBar(QWidget* context);
