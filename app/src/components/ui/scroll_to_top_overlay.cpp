/*
 * Follows a scroll bar's value and shows or hides a button in the parent's bottom right corner.
 * Value changes go through handleScroll to place, and the parent's resizes reach place through an
 * event filter. The button's animation writes to the same scroll bar, so its own steps hide the
 * button once the value falls to showAfter.
 */
#include "components/ui/scroll_to_top_overlay.h"

#include "components/ui/glass_button.h"
#include "fonts_icons.h"

#include <QEvent>

ScrollToTopOverlay::ScrollToTopOverlay(ScrollToTopOverlayProps props, QWidget* parent) : QWidget(parent) {
  button_ = new GlassButton(
      {.icon = Icons::chevronUp, .tooltip = QStringLiteral("Back to top"), .onPressed = [this] { scrollToTop(); }},
      this);
  button_->move(0, 0);
  scroll_.setEasingCurve(QEasingCurve::OutCubic);
  scroll_.setDuration(kScrollMs);
  connect(&scroll_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    if (attached_) attached_->setValue(int(std::lround(v.toDouble())));
  });
  if (parent) parent->installEventFilter(this);
  hide();
  rebuild(props);
}

void ScrollToTopOverlay::rebuild(ScrollToTopOverlayProps props) {
  // With the same controller only the props and position are renewed; a new showAfter takes effect
  // at the next scroll.
  const bool moved = props.controller != attached_;
  props_ = props;
  if (moved) {
    disconnect(connection_);
    scroll_.stop();
    attached_ = props.controller;
    if (attached_) connection_ = connect(attached_, &QScrollBar::valueChanged, this, [this] { handleScroll(); });
    // The new list's position counts only from its next scroll event.
    if (visible_) {
      visible_ = false;
      ++rebuilds_;
    }
  }
  place();
}

void ScrollToTopOverlay::handleScroll() {
  if (!attached_) return;
  const bool shown = attached_->value() > props_.showAfter;
  if (shown == visible_) return;
  visible_ = shown;
  ++rebuilds_;
  place();
}

void ScrollToTopOverlay::place() {
  QWidget* stack = parentWidget();
  if (!visible_ || !stack) {
    hide();
    return;
  }
  const QSize s = button_->sizeHint();
  // In an 800 by 600 parent, a 40 px square button with margins of 16 lands at 744, 544.
  setGeometry(int(stack->width() - props_.right - s.width()), int(stack->height() - props_.bottom - s.height()),
              s.width(), s.height());
  button_->resize(s);
  show();
  raise();
}

void ScrollToTopOverlay::scrollToTop() {
  if (!attached_) return;
  // Pressing again midway restarts from the current position with the full duration.
  scroll_.stop();
  scroll_.setStartValue(double(attached_->value()));
  scroll_.setEndValue(0.0);
  scroll_.start();
}

bool ScrollToTopOverlay::eventFilter(QObject* o, QEvent* e) {
  if (o == parentWidget() && e->type() == QEvent::Resize) place();
  return QWidget::eventFilter(o, e);
}
