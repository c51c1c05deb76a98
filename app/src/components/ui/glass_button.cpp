/*
 * Paints a compact button with an icon and an optional label on a translucent box. rebuild()
 * stores the properties and hands tooltip, accessible name and click handler to the base class;
 * the colours and size are then derived from those properties on demand. A tint, when given,
 * replaces the palette colours of foreground, fill and border alike.
 */
#include "components/ui/glass_button.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "fonts_icons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
const GlassButtonStyle& look() { return kit_style::glassButton(); }
// Used for both measuring and painting, so the width asked for matches where icon and label are
// drawn.
double padFor(const GlassButtonProps& props) {
  return props.label.isEmpty() ? look().padIconOnly : look().padWithLabel;
}
}  // namespace

GlassButton::GlassButton(GlassButtonProps props, QWidget* parent) : Pressable(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  rebuild(std::move(props));
}

void GlassButton::rebuild(GlassButtonProps props) {
  props_ = std::move(props);
  hoverTween().setDuration(look().hoverMs);
  setToolTip(props_.tooltip);
  // An icon-only button has no text to announce, so its tooltip serves as the accessible name.
  setAccessibleName(props_.label.isEmpty() ? props_.tooltip : props_.label);
  setOnPressed(props_.onPressed);
  updateGeometry();
  update();
}

QColor GlassButton::foregroundColor() const { return props_.tint.value_or(AppColors::active().*look().foreground); }

QColor GlassButton::fillColor() const {
  const GlassButtonStyle& s = look();
  // Counts as zero as soon as the pointer is gone, whatever the tween's value. While hovered, a
  // value of 0.5 adds half of the hover opacity to the resting one.
  const double h = hovered() ? hoverTween().value() : 0;
  if (props_.tint) return withOpacity(*props_.tint, s.tintFillOpacity + s.tintFillHoverOpacity * h);
  return withOpacity(AppColors::active().*s.wash, s.fillOpacity + s.fillHoverOpacity * h);
}

QColor GlassButton::borderColor() const {
  const GlassButtonStyle& s = look();
  if (props_.tint) return withOpacity(*props_.tint, s.tintBorderOpacity);
  return withOpacity(AppColors::active().*s.wash, s.borderOpacity);
}

QSize GlassButton::sizeHint() const {
  const GlassButtonStyle& s = look();
  double w = s.iconSize;
  // The gap is added only with a label, just as paintEvent() leaves it out for a lone icon.
  if (!props_.label.isEmpty()) w += s.gap + QFontMetricsF(s.label.font()).horizontalAdvance(props_.label);
  return QSize(int(std::ceil(w + 2 * padFor(props_))), int(s.height));
}

void GlassButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  const GlassButtonStyle& s = look();
  paintBox(p, r, s.radius, fillColor(), borderColor(), s.borderWidth);
  const QColor fg = foregroundColor();
  const double pad = padFor(props_), icon = s.iconSize;
  paintIcon(p, props_.icon, QRectF(pad, (r.height() - icon) / 2, icon, icon), icon, fg);
  if (!props_.label.isEmpty()) {
    const QFont font = s.label.font();
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(fg);
    // Places the baseline so that ascent and descent together are centred on the button's middle.
    p.drawText(QPointF(pad + icon + s.gap, r.center().y() + (fm.ascent() - fm.descent()) / 2), props_.label);
  }
  // Painted last so that the box and its content do not cover the ring.
  if (keyboardFocus()) paintFocusRing(p, r, s.radius, AppColors::active().*s.focusRing);
}
