// The small controls the sign-in form and the verification view share. Each paints from the
// page's colour set of the palette in force, so a theme switch only needs a repaint (and
// restyle() for the text they hold).
#pragma once

#include "components/auth/auth_site.h"
#include "components/auth/auth_style.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/pressable.h"
#include "components/ui/spinner.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class PremiumPasswordBox;
class TextView;
class QPainter;

// Icon shapes the page draws itself: each paints centred in `r` in `color`.
using AuthIcon = std::function<void(QPainter&, const QRectF& r, const QColor& color)>;
namespace auth_icons {
void globe(QPainter& p, const QRectF& r, const QColor& c);
void lock(QPainter& p, const QRectF& r, const QColor& c);
void mail(QPainter& p, const QRectF& r, const QColor& c);
void sun(QPainter& p, const QRectF& r, const QColor& c);
void moon(QPainter& p, const QRectF& r, const QColor& c);
}  // namespace auth_icons

// The field box of the page, resolved from the field's focus and hover states.
FieldDecoration authFieldDecoration(const QWidget* anchor);

// A label above a single-line text box (or the password box). Enter runs the submit action.
class AuthField : public QWidget {
  Q_OBJECT
 public:
  struct Props {
    QString label{};
    TextController* controller = nullptr;
    std::function<void()> onSubmit{};
    QString placeholder{};
    AuthIcon icon{};
    bool password = false;
  };
  explicit AuthField(Props props, QWidget* parent = nullptr);
  // The line edit typed into.
  QWidget* editor() const;
  void restyle();

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  Props props_;
  TextView* label_;
  FieldFrame* box_;
};

// A full-width pill: primary (accent fill) or secondary (field tint, outlined). Enabled only
// with an action and while not loading; a disabled pill is drawn at half opacity.
class PillButton : public Pressable {
  Q_OBJECT
 public:
  struct Props {
    QString label{};
    std::function<void()> onPressed{};  // none: disabled
    AuthIcon icon{};
    bool primary = false;
    bool loading = false;
  };
  explicit PillButton(Props props, QWidget* parent = nullptr);
  void rebuild(Props props);
  const Props& props() const { return props_; }
  bool isLoading() const { return props_.loading; }
  QSize sizeHint() const override { return {auth_style::kPillWidth, auth_style::kPillHeight}; }
  QSize minimumSizeHint() const override { return {auth_style::kPillMinWidth, auth_style::kPillHeight}; }

 protected:
  bool canPress() const override { return !props_.loading; }
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
  SpinnerPhase spin_{this, auth_style::kPillSpinnerMs};
};

// One line: a plain lead-in, then a clickable action text. The whole line shows the hand
// cursor; a click runs the action when there is one. A subtle link draws its action in faint ink.
class TextLink : public QWidget {
  Q_OBJECT
 public:
  TextLink(QString leadIn, QString actionText, std::function<void()> action, bool subtle = false,
           QWidget* parent = nullptr);
  void setAction(std::function<void()> action);
  bool hasAction() const { return bool(action_); }
  QString leadIn() const { return leadIn_; }
  QString actionText() const { return actionText_; }
  // Runs the action as a click would (nothing when inert).
  void click();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QString leadIn_, actionText_;
  std::function<void()> action_;
  bool subtle_;
  bool hovered_ = false;
};

// Progress of the two-step sign-up: two segments (lit up to the step) and "STEP n OF 2".
class SignUpStepBar : public QWidget {
  Q_OBJECT
 public:
  explicit SignUpStepBar(int step, QWidget* parent = nullptr);
  void setStep(int step);
  int step() const { return step_; }
  QString caption() const;
  QSize sizeHint() const override { return {auth_style::kStepBarWidth, auth_style::kStepBarHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int step_;
  Tween second_;
};

// "or" between two rules that fade away from it.
class OrDivider : public QWidget {
 public:
  explicit OrDivider(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {auth_style::kDividerWidth, auth_style::kDividerHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The message box of the form and the verification view: rounded, tinted with and outlined in
// its colour, the text in that colour.
class AuthMessageBox : public QWidget {
  Q_OBJECT
 public:
  explicit AuthMessageBox(QWidget* parent = nullptr);
  // None hides the box; error picks danger, else ink.
  void setMessage(const std::optional<QString>& message, bool error);
  // The message shown, or none.
  const std::optional<QString>& message() const { return message_; }
  bool isError() const { return error_; }
  void restyle();
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override { return {auth_style::kMessageWidth, heightForWidth(auth_style::kMessageWidth)}; }
  QSize minimumSizeHint() const override {
    return {auth_style::kMessageMinWidth, heightForWidth(auth_style::kMessageWidth)};
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TextView* text_;
  std::optional<QString> message_;
  bool error_ = true;
};
