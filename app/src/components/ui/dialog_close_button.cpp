#include "components/ui/dialog_close_button.h"

#include "components/ui/kit_paint.h"
#include "fonts_icons.h"

#include <QPainter>

DialogCloseButton::DialogCloseButton(std::function<void()> onPressed, const AppPalette* palette, QWidget* parent)
    : Pressable(parent) {
  hoverTween().setDuration(120);
  setFixedSize(30, 30);
  setAccessibleName(QStringLiteral("Close"));
  rebuild(std::move(onPressed), palette);
}

void DialogCloseButton::rebuild(std::function<void()> onPressed, const AppPalette* palette) {
  palette_ = palette;
  setOnPressed(std::move(onPressed));
  update();
}

QColor DialogCloseButton::iconColor() const {
  const AppPalette& p = paletteOr(palette_);
  if (!isEnabled()) return p.textMuted;
  return mixColor(p.textTertiary, p.textPrimary, hoverTween().value());
}

QColor DialogCloseButton::circleColor() const {
  const AppPalette& p = paletteOr(palette_);
  if (!isEnabled()) return QColor(0, 0, 0, 0);
  return mixColor(withOpacity(p.surface, 0), p.surface, hoverTween().value());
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
  paintIcon(p, Icons::close, r, 12, iconColor());
}
