#include "components/ui/glass_button.h"

#include "components/ui/kit_paint.h"
#include "fonts_icons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr double kHeight = 32, kRadius = 8, kIcon = 13, kGap = 8;
TextStyle labelStyle() { return TextStyle{.size = 12, .weight = 500, .lineHeight = 1.0}; }
}  // namespace

GlassButton::GlassButton(GlassButtonProps props, QWidget* parent) : Pressable(parent) {
  hoverTween().setDuration(140);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  rebuild(std::move(props));
}

void GlassButton::rebuild(GlassButtonProps props) {
  props_ = std::move(props);
  setToolTip(props_.tooltip);
  setAccessibleName(props_.label.isEmpty() ? props_.tooltip : props_.label);
  setOnPressed(props_.onPressed);
  updateGeometry();
  update();
}

QColor GlassButton::foregroundColor() const { return props_.tint.value_or(AppColors::textSecondary()); }

QColor GlassButton::fillColor() const {
  const double h = hovered() ? hoverTween().value() : 0;
  if (props_.tint) return withOpacity(*props_.tint, 0.08 + 0.08 * h);
  return withOpacity(AppColors::overlay(), 0.04 + 0.04 * h);
}

QColor GlassButton::borderColor() const {
  if (props_.tint) return withOpacity(*props_.tint, 0.30);
  return withOpacity(AppColors::overlay(), 0.08);
}

QSize GlassButton::sizeHint() const {
  double w = kIcon;
  if (!props_.label.isEmpty()) w += kGap + QFontMetricsF(labelStyle().font()).horizontalAdvance(props_.label);
  const double pad = props_.label.isEmpty() ? 8 : 12;
  return QSize(int(std::ceil(w + 2 * pad)), int(kHeight));
}

void GlassButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  paintBox(p, r, kRadius, fillColor(), borderColor(), 1);
  const QColor fg = foregroundColor();
  const double pad = props_.label.isEmpty() ? 8 : 12;
  paintIcon(p, props_.icon, QRectF(pad, (r.height() - kIcon) / 2, kIcon, kIcon), kIcon, fg);
  if (!props_.label.isEmpty()) {
    const QFont font = labelStyle().font();
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(fg);
    p.drawText(QPointF(pad + kIcon + kGap, r.center().y() + (fm.ascent() - fm.descent()) / 2), props_.label);
  }
  if (keyboardFocus()) paintFocusRing(p, r, kRadius, AppColors::textPrimary());
}
