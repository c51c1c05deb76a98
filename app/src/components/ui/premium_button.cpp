#include "components/ui/premium_button.h"

#include "components/ui/kit_paint.h"
#include "fonts_icons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr double kRadius = 10;
constexpr double kPadH = 20, kPadV = 13;
constexpr double kBorder = 1;
constexpr double kIconSize = 14, kIconGap = 8;
constexpr double kSpinner = 15;

TextStyle labelStyle(PremiumButtonVariant v) {
  if (v == PremiumButtonVariant::quietDanger) return TextStyle{.size = 13, .weight = 500};
  return TextStyle{.size = 13.5, .weight = 600};
}
}  // namespace

PremiumButton::PremiumButton(PremiumButtonProps props, QWidget* parent) : Pressable(parent) {
  hoverTween().setDuration(160);
  pressTween().setDuration(100);
  rebuild(std::move(props));
}

void PremiumButton::rebuild(PremiumButtonProps props) {
  const bool sizeChanged = props.label != props_.label || props.icon != props_.icon ||
                           props.loading != props_.loading || props.expand != props_.expand;
  props_ = std::move(props);
  setSizePolicy(props_.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(props_.label);
  spin_.setSpinning(props_.loading);
  setOnPressed(props_.onPressed);
  if (sizeChanged) updateGeometry();
  update();
}

const AppPalette& PremiumButton::pal() const { return paletteOr(props_.palette); }

QColor PremiumButton::fillColor() const {
  const AppPalette& p = pal();
  const double h = hoverTween().value();
  if (filled()) {
    const QColor base = props_.variant == PremiumButtonVariant::danger ? p.danger : p.accent;
    const QColor hover = props_.variant == PremiumButtonVariant::danger ? withOpacity(p.danger, 0.85) : p.accentBright;
    if (!isEnabled()) return withOpacity(base, 0.35);
    return mixColor(base, hover, h);
  }
  if (props_.variant == PremiumButtonVariant::quietDanger)
    return mixColor(QColor(0, 0, 0, 0), withOpacity(p.danger, 0.12), isEnabled() ? h : 0);
  return mixColor(QColor(0, 0, 0, 0), p.surfaceHigh, isEnabled() ? h : 0);
}

QColor PremiumButton::borderColor() const {
  const AppPalette& p = pal();
  if (filled()) return QColor(0, 0, 0, 0);
  if (props_.variant == PremiumButtonVariant::quietDanger)
    return mixColor(p.border, withOpacity(p.danger, 0.6), isEnabled() ? hoverTween().value() : 0);
  return mixColor(p.border, p.textMuted, isEnabled() ? hoverTween().value() : 0);
}

QColor PremiumButton::contentColor() const {
  const AppPalette& p = pal();
  if (props_.variant == PremiumButtonVariant::quietDanger) return p.textTertiary;
  if (!filled()) return p.textSecondary;
  const QColor base = props_.variant == PremiumButtonVariant::danger ? p.danger : p.accent;
  return onColor(base, p);
}

double PremiumButton::scale() const { return 1.0 - 0.03 * pressTween().value(); }

QSize PremiumButton::sizeHint() const {
  const QFontMetricsF fm(labelStyle(props_.variant).font());
  double w = fm.horizontalAdvance(props_.label);
  if (props_.icon) w += kIconSize + (props_.label.isEmpty() ? 0 : kIconGap);
  if (props_.loading) w = std::max(w, kSpinner);
  const double h = std::max(fm.height(), props_.icon ? kIconSize : 0.0);
  return QSize(int(std::ceil(w + 2 * (kPadH + kBorder))), int(std::ceil(h + 2 * (kPadV + kBorder))));
}

void PremiumButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect());
  const double s = scale();
  if (s != 1.0) {
    p.translate(r.center());
    p.scale(s, s);
    p.translate(-r.center());
  }
  paintBox(p, r, kRadius, fillColor(), borderColor(), kBorder);
  const QColor fg = contentColor();
  if (props_.loading) {
    paintSpinner(p, spinnerRect(r.center(), kSpinner), 2, fg, spin_.phase());
    return;
  }
  const QFont font = labelStyle(props_.variant).font();
  const QFontMetricsF fm(font);
  const double textW = fm.horizontalAdvance(props_.label);
  const double iconW = props_.icon ? kIconSize + (props_.label.isEmpty() ? 0 : kIconGap) : 0;
  double x = r.center().x() - (textW + iconW) / 2;
  if (props_.icon) {
    paintIcon(p, props_.icon, QRectF(x, r.center().y() - kIconSize / 2, kIconSize, kIconSize), kIconSize, fg);
    x += iconW;
  }
  p.setFont(font);
  p.setPen(fg);
  const double baseline = r.center().y() + (fm.ascent() - fm.descent()) / 2;
  p.drawText(QPointF(x, baseline), props_.label);
}
