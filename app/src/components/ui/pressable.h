// The base of the kit's clickable controls: a press callback that also enables the control,
// hover and pressed tracking with animated amounts, and activation by Enter and Space while
// focused. Without a callback the control is disabled: no focus, no hover, no press.
#pragma once

#include "components/ui/kit_accessibility.h"

#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// An animated amount between 0 and 1 that repaints its widget on every step.
class Tween : public QObject {
 public:
  Tween(QWidget* owner, int durationMs, QEasingCurve curve = QEasingCurve::OutCubic);
  double value() const { return value_; }
  void animateTo(double target);
  void jumpTo(double target);
  void setDuration(int ms) { durationMs_ = ms; }

 private:
  QWidget* owner_;
  QVariantAnimation anim_;
  int durationMs_;
  double value_ = 0;
  double target_ = 0;
};

class Pressable : public QWidget {
  Q_OBJECT
 public:
  explicit Pressable(QWidget* parent = nullptr);

  // Sets the press action; a control without one is disabled.
  void setOnPressed(std::function<void()> onPressed);
  bool hasOnPressed() const { return bool(onPressed_); }

  // Whether the control reacts now (subclasses add their own conditions, e.g. loading).
  bool interactive() const { return isEnabled(); }
  bool hovered() const { return hovered_ && isEnabled(); }
  bool pressedDown() const { return pressed_ && isEnabled(); }
  // Whether the control got focus from the keyboard (for controls that show a focus ring).
  bool keyboardFocus() const { return hasFocus() && keyboardFocus_; }
  // How far the hover look has come (0 idle, 1 hovered).
  const Tween& hoverTween() const { return hover_; }
  // What assistive technology is told the control is (its name is the accessible name).
  const KitAccessible& accessible() const { return accessible_; }
  void setAccessible(KitAccessible a);

 protected:
  // Called when the interactive state may have changed; re-evaluates enabled, focus and cursor.
  void refreshInteractivity();
  // Extra condition on top of having a press action.
  virtual bool canPress() const { return true; }
  virtual void stateChanged() { update(); }
  void setPointingHand(bool on) {
    pointingHand_ = on;
    refreshInteractivity();
  }
  Tween& hoverTween() { return hover_; }
  Tween& pressTween() { return press_; }
  const Tween& pressTween() const { return press_; }
  // Runs the press action; the action may delete this control, so nothing runs after it.
  void activate();

  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  // Tooltips are shown as plain text, whatever characters they hold.
  bool event(QEvent* e) override;

 private:
  std::function<void()> onPressed_;
  bool hovered_ = false;
  bool pressed_ = false;
  bool keyboardFocus_ = false;
  bool pointingHand_ = true;
  KitAccessible accessible_;
  Tween hover_;
  Tween press_;
};

// Paints the stock keyboard-focus border around `rect`.
class QPainter;
void paintFocusRing(QPainter& p, const QRectF& rect, double radius, const QColor& color);
