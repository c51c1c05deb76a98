/*
 * Paints an icon and a dot as fixed-size widgets. The size is set once in the constructor from the
 * rounded-up hint, so later colour or opacity changes need only a repaint, not a new layout.
 */
#include "components/post_sessions/history_widgets.h"

#include "components/ui/kit_paint.h"
#include "fonts_icons.h"

#include <QPainter>

IconView::IconView(char32_t icon, double size, QColor color, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), color_(color) {
  setFixedSize(sizeHint());
  // Clicks and hover pass through to the widget beneath, so an icon does not block its parent.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setColor(QColor color) {
  color_ = color;
  update();
}

void IconView::setOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

QSize IconView::sizeHint() const { return QSize(qCeil(size_), qCeil(size_)); }

void IconView::paintEvent(QPaintEvent*) {
  if (opacity_ <= 0) return;
  QPainter p(this);
  p.setOpacity(opacity_);
  paintIcon(p, icon_, rect(), size_, color_);
}

DotView::DotView(double diameter, QColor color, QWidget* parent) : QWidget(parent), diameter_(diameter), color_(color) {
  setFixedSize(sizeHint());
}

// Rounds up so that a fractional diameter is not clipped: 4.5 reserves 5 pixels.
QSize DotView::sizeHint() const { return QSize(qCeil(diameter_), qCeil(diameter_)); }

void DotView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  p.drawEllipse(QRectF(0, 0, diameter_, diameter_));
}
