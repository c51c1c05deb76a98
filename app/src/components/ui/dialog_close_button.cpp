/*
 * Paints a round close button whose hover look follows a single tween: as its value rises, the
 * circle fades in and the cross moves from its resting to its hover colour. Both colours are
 * worked out at paint time from the palette passed in, or from the fallback when it is null.
 */
#include "components/ui/dialog_close_button.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "fonts_icons.h"

#include <QPainter>

DialogCloseButton::DialogCloseButton(std::function<void()> onPressed, const AppPalette* palette, QWidget* parent)
    : Pressable(parent) {
  hoverTween().setDuration(kit_style::dialogCloseButton().hoverMs);
  setFixedSize(sizeHint());
  setAccessibleName(QStringLiteral("Close"));
  rebuild(std::move(onPressed), palette);
}

QSize DialogCloseButton::sizeHint() const {
  const int d = kit_style::dialogCloseButton().size;
  return QSize(d, d);
}

void DialogCloseButton::rebuild(std::function<void()> onPressed, const AppPalette* palette) {
  palette_ = palette;
  setOnPressed(std::move(onPressed));
  update();
}

QColor DialogCloseButton::iconColor() const {
  const AppPalette& p = paletteOr(palette_);
  const DialogCloseButtonStyle& s = kit_style::dialogCloseButton();
  // A disabled button ignores the tween, so a hover in progress has no effect on its colour.
  if (!isEnabled()) return p.*s.iconDisabled;
  return mixColor(p.*s.icon, p.*s.iconHover, hoverTween().value());
}

QColor DialogCloseButton::circleColor() const {
  const AppPalette& p = paletteOr(palette_);
  const QColor circle = p.*kit_style::dialogCloseButton().circle;
  if (!isEnabled()) return Qt::transparent;
  // Fades from the circle's own colour at zero opacity; Qt::transparent is black with alpha 0 and
  // could darken the steps between.
  return mixColor(withOpacity(circle, 0), circle, hoverTween().value());
}

void DialogCloseButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  const QColor circle = circleColor();
  if (circle.alpha() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(circle);
    p.drawEllipse(r);
  }
  paintIcon(p, Icons::close, r, kit_style::dialogCloseButton().iconSize, iconColor());
}
