/*
 * Draws and runs a close and a minimize button as one small overlay widget on a window. hitTest
 * turns a pointer position into a button number, and the hover, press and release handlers all
 * work from it. The handlers only store state and call update(), and paintEvent redraws from that
 * state. A callback runs only when the left button is pressed and released on the same circle.
 */
#include "window_manager/window_buttons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace window_manager {

namespace {
// Margin around the circles, wide enough for the 2 pixels hitTest adds. The constructor subtracts
// it from the position, so the first circle still starts at kInset.
constexpr int kPad = 4;
}

WindowButtons::WindowButtons(QWidget* window, std::function<void()> onClose, std::function<void()> onMinimize)
    : QWidget(window), onClose_(std::move(onClose)), onMinimize_(std::move(onMinimize)) {
  setObjectName(QStringLiteral("WindowButtons"));
  // Without tracking, moves arrive only while a button is held and hover would not work.
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
  setGeometry(kInset - kPad, kInset - kPad, 2 * kDiameter + kGap + 2 * kPad, kDiameter + 2 * kPad);
}

QRect WindowButtons::closeRect() const { return {kPad, kPad, kDiameter, kDiameter}; }
QRect WindowButtons::minimizeRect() const { return {kPad + kDiameter + kGap, kPad, kDiameter, kDiameter}; }

// Gives 1 for close, 2 for minimize, 0 for neither; close wins where the widened areas meet.
int WindowButtons::hitTest(QPoint p) const {
  if (closeRect().adjusted(-2, -2, 2, 2).contains(p)) return 1;
  if (minimizeRect().adjusted(-2, -2, 2, 2).contains(p)) return 2;
  return 0;
}

void WindowButtons::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool lit = hover_ != 0;
  auto circle = [&](const QRect& r, QColor fill, int which) {
    p.setPen(QPen(fill.darker(125), 0.8));
    p.setBrush(pressed_ == which ? fill.darker(120) : fill);
    p.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
    if (!lit) return;
    // The glyphs show while the pointer is over either button.
    p.setPen(QPen(QColor(0, 0, 0, 150), 1.2, Qt::SolidLine, Qt::RoundCap));
    const QRectF g = QRectF(r).adjusted(3.5, 3.5, -3.5, -3.5);
    if (which == 1) {
      p.drawLine(g.topLeft(), g.bottomRight());
      p.drawLine(g.topRight(), g.bottomLeft());
    } else {
      p.drawLine(QPointF(g.left(), g.center().y()), QPointF(g.right(), g.center().y()));
    }
  };
  circle(closeRect(), QColor(0xff, 0x5f, 0x57), 1);
  circle(minimizeRect(), QColor(0xfe, 0xbc, 0x2e), 2);
}

void WindowButtons::mouseMoveEvent(QMouseEvent* e) {
  const int h = hitTest(e->position().toPoint()) ? 1 : 0;
  if (h != hover_) {
    hover_ = h;
    update();
  }
}

void WindowButtons::mousePressEvent(QMouseEvent* e) {
  pressed_ = e->button() == Qt::LeftButton ? hitTest(e->position().toPoint()) : 0;
  update();
}

void WindowButtons::mouseReleaseEvent(QMouseEvent* e) {
  const int released = hitTest(e->position().toPoint());
  const int pressed = pressed_;
  pressed_ = 0;
  update();
  // Press and release both on empty space compare equal as 0 and then match neither callback.
  if (e->button() != Qt::LeftButton || released != pressed) return;
  if (released == 1 && onClose_) onClose_();
  if (released == 2 && onMinimize_) onMinimize_();
}

void WindowButtons::leaveEvent(QEvent*) {
  hover_ = 0;
  update();
}

}  // namespace window_manager
