/*
 * Paints a tinted rounded box holding one of three glyphs, or a spinner while busy. Idle painting
 * goes through picture_, keyed by the enabled and pressed state, while a busy button bypasses it
 * and draws straight to the widget. Both ways end in paintButton(), so box and colours are worked
 * out in one place.
 */
#include "components/session/diagram_header_button.h"

#include "components/session/diagram_shapes.h"
#include "components/ui/kit_paint.h"
#include "fonts_icons.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace style = hud_style::diagram_button;

DiagramHeaderButton::DiagramHeaderButton(Glyph glyph, QColor color, QWidget* parent)
    : Pressable(parent), glyph_(glyph), color_(color) {
  setFixedSize(style::kWidth, style::kHeight);
}

// Returns early on an unchanged value, so the panel can call it on every rebuild. busy_ is stored
// before refreshInteractivity() because canPress() answers from it.
void DiagramHeaderButton::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  spin_.setSpinning(busy);
  refreshInteractivity();
  update();
}

namespace {

// Four corner brackets: the whole diagram back in view.
void paintFitGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(QPen(c, style::kGlyphStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const double k = r.width() * 0.36;
  QPainterPath path;
  for (const QPointF corner : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()}) {
    // Signs that point both arms inwards: +1, +1 at the top left, -1, -1 at the bottom right.
    const double sx = corner.x() == r.left() ? 1 : -1, sy = corner.y() == r.top() ? 1 : -1;
    path.moveTo(corner + QPointF(0, sy * k));
    path.lineTo(corner);
    path.lineTo(corner + QPointF(sx * k, 0));
  }
  p.drawPath(path);
}

// A circular arrow: draw again.
void paintRedrawGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(QPen(c, style::kGlyphStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QRectF ring = r.adjusted(0.8, 0.8, -0.8, -0.8);
  // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: 60° plus 290°
  // ends at 350°, leaving a 70° gap before the arrowhead at 60°.
  p.drawArc(ring, 60 * 16, 290 * 16);
  const double a = 60 * M_PI / 180;
  const QPointF end(ring.center().x() + ring.width() / 2 * std::cos(a),
                    ring.center().y() - ring.height() / 2 * std::sin(a));
  p.setBrush(c);
  p.setPen(Qt::NoPen);
  p.drawPolygon(QPolygonF{end + QPointF(-3.2, -1.6), end + QPointF(1.6, -2.4), end + QPointF(0.4, 2.6)});
}

}  // namespace

void DiagramHeaderButton::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // The spinner's phase changes between frames and Look has no busy flag, so a kept picture would
  // freeze it.
  if (busy_) return paintButton(p);
  // glyph_ and color_ can stay out of the key because nothing changes them after the constructor.
  picture_.paint(p, rect(), e->region(), {isEnabled(), pressedDown()}, [this](QPainter& q) { paintButton(q); });
}

void DiagramHeaderButton::paintButton(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const bool enabled = isEnabled();
  const QRectF r = QRectF(rect());
  QColor fill, border, glyph;
  if (enabled) {
    fill = diagram::withAlpha(color_, pressedDown() ? style::kPressedFill : style::kFill);
    border = diagram::withAlpha(color_, style::kBorder);
    glyph = color_;
  } else {
    fill = diagram::withAlpha(AppPalette::hud().overlay, style::kDisabledFill);
    border = diagram::withAlpha(AppPalette::hud().overlay, style::kDisabledBorder);
    glyph = AppPalette::hud().textMuted;
  }
  paintBox(p, r, style::kRadius, fill, border, 1);
  const QRectF g(r.center().x() - style::kGlyph / 2, r.center().y() - style::kGlyph / 2, style::kGlyph, style::kGlyph);
  if (busy_) {
    paintSpinner(p, g, style::kSpinnerStroke, color_, spin_.phase());
    return;
  }
  switch (glyph_) {
    case Glyph::fit:
      paintFitGlyph(p, g.adjusted(0.5, 0.5, -0.5, -0.5), glyph);
      break;
    case Glyph::redraw:
      paintRedrawGlyph(p, g, glyph);
      break;
    case Glyph::close:
      paintIcon(p, Icons::close, g, style::kGlyph, glyph);
      break;
  }
}
