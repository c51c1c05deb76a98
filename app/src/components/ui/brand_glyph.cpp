/*
 * Draws the mark as filled vector paths on a 64-unit canvas scaled to the wanted size, so one
 * static routine serves both the widget's paint event and a painter supplied from elsewhere.
 */
#include "components/ui/brand_glyph.h"

#include "components/ui/kit_style.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

BrandGlyph::BrandGlyph(double size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Rounds up so a fractional size is not clipped: 20.5 gives a 21 px widget, while the mark itself
// is still painted 20.5 wide.
QSize BrandGlyph::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

void BrandGlyph::paint(QPainter& p, double size) {
  const QColor& green = kit_style::kBrandGreen;
  const QColor& offWhite = kit_style::kBrandOffWhite;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);
  QPainterPath square;
  square.addRoundedRect(QRectF(0, 0, 64, 64), 15, 15);
  p.fillPath(square, green);
  p.save();
  // Turns the canvas about its centre (32, 32) instead of its origin. The inner save and restore
  // keep the turn away from the shapes that follow, whose points are already in upright
  // coordinates.
  p.translate(32, 32);
  p.rotate(45);
  p.translate(-32, -32);
  QPainterPath diamond;
  diamond.addRoundedRect(QRectF(17, 17, 30, 30), 3.5, 3.5);
  p.fillPath(diamond, offWhite);
  p.restore();
  const QPolygonF chevron{{20, 32}, {32, 20}, {37, 25}, {30, 32}, {37, 39}, {32, 44}};
  const QPolygonF small{{39, 27}, {44, 32}, {39, 37}, {34, 32}};
  QPainterPath a, b;
  a.addPolygon(chevron);
  a.closeSubpath();
  b.addPolygon(small);
  b.closeSubpath();
  p.fillPath(a, green);
  p.fillPath(b, green);
  // Round-joined outlines soften the corners of both shapes.
  QPen pen(green, 1.5);
  pen.setJoinStyle(Qt::RoundJoin);
  p.strokePath(a, pen);
  p.strokePath(b, pen);
  p.restore();
}

void BrandGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, size_);
}
