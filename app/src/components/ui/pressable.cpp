/*
 * Turns mouse, key, focus and enable events into one press callback and two animated amounts,
 * hover and press. A changed callback or press condition goes through refreshInteractivity, which
 * sets enabled state, focus policy, cursor and hover amount together. Mouse release and key press
 * both end in activate. Subclasses hear of state changes through stateChanged, which by default
 * just repaints.
 */
#include "components/ui/pressable.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

Tween::Tween(QWidget* owner, int durationMs, QEasingCurve curve)
    : QObject(owner), owner_(owner), durationMs_(durationMs) {
  anim_.setEasingCurve(curve);
  connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    value_ = v.toDouble();
    owner_->update();
  });
}

// Starts from the current value, so a reversal midway does not jump: left at 0.4, hover runs from
// 0.4 to 0 over the full duration. Repeating the same target leaves a running animation alone. A
// hidden owner or a duration of zero takes the end value at once.
void Tween::animateTo(double target) {
  if (target == target_ && (anim_.state() == QAbstractAnimation::Running || value_ == target)) return;
  target_ = target;
  anim_.stop();
  if (durationMs_ <= 0 || !owner_->isVisible()) {
    jumpTo(target);
    return;
  }
  anim_.setDuration(durationMs_);
  anim_.setStartValue(value_);
  anim_.setEndValue(target);
  anim_.start();
}

void Tween::jumpTo(double target) {
  anim_.stop();
  target_ = target;
  value_ = target;
  owner_->update();
}

Pressable::Pressable(QWidget* parent) : QWidget(parent), hover_(this, 160), press_(this, 100) {
  installKitAccessibility();
  setAttribute(Qt::WA_Hover);
  refreshInteractivity();
}

void Pressable::setAccessible(KitAccessible a) {
  const bool changed = a.checked != accessible_.checked;
  accessible_ = a;
  if (changed && QAccessible::isActive()) {
    QAccessible::State s;
    // The event's state names the flag that changed, not its new value, so this is true when
    // unchecking as well.
    s.checked = true;
    QAccessibleStateChangeEvent e(this, s);
    QAccessible::updateAccessibility(&e);
  }
}

void Pressable::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  refreshInteractivity();
}

void Pressable::refreshInteractivity() {
  const bool on = bool(onPressed_) && canPress();
  setEnabled(on);
  setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(on && pointingHand_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (!on) {
    pressed_ = false;
    hover_.jumpTo(0);
    press_.jumpTo(0);
  } else {
    // The pointer may already rest on a control that becomes enabled; hovered_ is tracked while
    // disabled, so the hover look can be restored here.
    hover_.jumpTo(hovered_ ? 1 : 0);
  }
  stateChanged();
}

void Pressable::activate() {
  if (!isEnabled() || !onPressed_) return;
  auto action = onPressed_;  // a copy: the action may replace or delete this control
  action();
}

void Pressable::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  if (isEnabled()) hover_.animateTo(1);
  stateChanged();
  QWidget::enterEvent(e);
}

void Pressable::leaveEvent(QEvent* e) {
  hovered_ = false;
  hover_.animateTo(0);
  stateChanged();
  QWidget::leaveEvent(e);
}

void Pressable::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !isEnabled()) return QWidget::mousePressEvent(e);
  pressed_ = true;
  press_.animateTo(1);
  stateChanged();
  e->accept();
}

void Pressable::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
  pressed_ = false;
  press_.animateTo(0);
  stateChanged();
  e->accept();
  // A release outside has already reset the look and does nothing more. This stays last because
  // the action may delete the control.
  if (rect().contains(e->position().toPoint())) activate();
}

void Pressable::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) && isEnabled()) {
    e->accept();
    if (!e->isAutoRepeat()) activate();
    return;
  }
  QWidget::keyPressEvent(e);
}

void Pressable::focusInEvent(QFocusEvent* e) {
  // A mouse click or a return to the window brings another reason, so neither counts as keyboard
  // focus.
  keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
  stateChanged();
  QWidget::focusInEvent(e);
}

void Pressable::focusOutEvent(QFocusEvent* e) {
  keyboardFocus_ = false;
  stateChanged();
  QWidget::focusOutEvent(e);
}

void Pressable::changeEvent(QEvent* e) {
  // Disabling an ancestor arrives here without passing refreshInteractivity; clearing pressed_
  // keeps a later release from acting.
  if (e->type() == QEvent::EnabledChange && !isEnabled()) {
    pressed_ = false;
    hover_.jumpTo(0);
  }
  QWidget::changeEvent(e);
}

bool Pressable::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    if (toolTip().isEmpty()) {
      QToolTip::hideText();
      e->ignore();
      return true;
    }
    // Escaped and wrapped, so that markup in the text is shown as typed, never interpreted.
    QToolTip::showText(he->globalPos(),
                       QStringLiteral("<p style='white-space:pre'>%1</p>").arg(toolTip().toHtmlEscaped()), this);
    return true;
  }
  return QWidget::event(e);
}

void paintFocusRing(QPainter& p, const QRectF& rect, double radius, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(color, 2));
  // Inset by half the 2 px pen, so the stroke stays inside rect.
  p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
  p.restore();
}
