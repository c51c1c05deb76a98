/*
 * Draws a push button from props that the owner replaces as a whole through rebuild(), while the
 * press handling and the hover and press tweens come from Pressable. rebuild() hands the props on
 * to the tweens, the spinner, the size policy and the press callback, then asks for a repaint.
 * Colours and scale are not stored: paintEvent() asks for them each time, so it shows the tweens
 * as they stand at that moment.
 */
#include "components/ui/premium_button.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "fonts_icons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
const PremiumButtonStyle& look() { return kit_style::button(); }

// sizeHint() measures with this style and paintEvent() draws with it, so the room reserved fits
// the text drawn.
const TextStyle& labelStyle(const PremiumButtonStyle& s, PremiumButtonVariant v) {
  return v == PremiumButtonVariant::quietDanger ? s.quietLabel : s.label;
}
}  // namespace

PremiumButton::PremiumButton(PremiumButtonProps props, QWidget* parent) : Pressable(parent) {
  rebuild(std::move(props));
}

void PremiumButton::rebuild(PremiumButtonProps props) {
  // Compared before props_ is overwritten, while the old values can still be read. On the first
  // call they are the defaults.
  const bool sizeChanged = props.label != props_.label || props.icon != props_.icon ||
                           props.loading != props_.loading || props.expand != props_.expand;
  props_ = std::move(props);
  hoverTween().setDuration(look().hoverMs);
  pressTween().setDuration(look().pressMs);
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
  const PremiumButtonStyle& s = look();
  const double h = hoverTween().value();
  if (filled()) {
    const bool danger = props_.variant == PremiumButtonVariant::danger;
    const QColor base = danger ? p.*s.danger : p.*s.fill;
    const QColor hover = danger ? withOpacity(p.*s.danger, s.dangerHoverOpacity) : p.*s.fillHover;
    // Returned before the hover mix, so a disabled button keeps its faded base colour even under
    // the pointer.
    if (!isEnabled()) return withOpacity(base, s.disabledOpacity);
    return mixColor(base, hover, h);
  }
  // Outlined variants fade in from transparent. A weight of 0 keeps a disabled one clear even if
  // the hover tween stands above 0.
  if (props_.variant == PremiumButtonVariant::quietDanger)
    return mixColor(Qt::transparent, withOpacity(p.*s.danger, s.quietHoverFillOpacity), isEnabled() ? h : 0);
  return mixColor(Qt::transparent, p.*s.outlineHoverFill, isEnabled() ? h : 0);
}

QColor PremiumButton::borderColor() const {
  const AppPalette& p = pal();
  const PremiumButtonStyle& s = look();
  if (filled()) return Qt::transparent;
  if (props_.variant == PremiumButtonVariant::quietDanger)
    return mixColor(p.*s.border, withOpacity(p.*s.danger, s.quietHoverBorderOpacity),
                    isEnabled() ? hoverTween().value() : 0);
  return mixColor(p.*s.border, p.*s.borderHover, isEnabled() ? hoverTween().value() : 0);
}

QColor PremiumButton::contentColor() const {
  const AppPalette& p = pal();
  const PremiumButtonStyle& s = look();
  if (props_.variant == PremiumButtonVariant::quietDanger) return p.*s.quietText;
  if (!filled()) return p.*s.outlineText;
  const QColor base = props_.variant == PremiumButtonVariant::danger ? p.*s.danger : p.*s.fill;
  // Worked out from the resting fill, so the text keeps one colour while the fill fades on hover.
  return onColor(base, p);
}

// With a pressShrink of 0.04 and the tween at 0.5 this gives 0.98. At rest it is exactly 1, and
// paintEvent() skips the transform.
double PremiumButton::scale() const { return 1.0 - look().pressShrink * pressTween().value(); }

QSize PremiumButton::sizeHint() const {
  const PremiumButtonStyle& s = look();
  const QFontMetricsF fm(labelStyle(s, props_.variant).font());
  double w = fm.horizontalAdvance(props_.label);
  if (props_.icon) w += s.iconSize + (props_.label.isEmpty() ? 0 : s.iconGap);
  // The label counts even while the spinner replaces it, so loading doesn't make the button
  // narrower.
  if (props_.loading) w = std::max(w, s.spinnerSize);
  const double h = std::max(fm.height(), props_.icon ? s.iconSize : 0.0);
  return QSize(int(std::ceil(w + 2 * (s.padH + s.borderWidth))), int(std::ceil(h + 2 * (s.padV + s.borderWidth))));
}

void PremiumButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect());
  const double s = scale();
  if (s != 1.0) {
    // Scaling works from the origin, so the centre is moved there and back; otherwise the button
    // would shrink towards its top left corner.
    p.translate(r.center());
    p.scale(s, s);
    p.translate(-r.center());
  }
  const PremiumButtonStyle& st = look();
  paintBox(p, r, st.radius, fillColor(), borderColor(), st.borderWidth);
  const QColor fg = contentColor();
  if (props_.loading) {
    paintSpinner(p, spinnerRect(r.center(), st.spinnerSize), st.spinnerStroke, fg, spin_.phase());
    return;
  }
  const QFont font = labelStyle(st, props_.variant).font();
  const QFontMetricsF fm(font);
  const double textW = fm.horizontalAdvance(props_.label);
  const double iconW = props_.icon ? st.iconSize + (props_.label.isEmpty() ? 0 : st.iconGap) : 0;
  // Centres icon and text as one group: with the centre at 60, text 50 wide and 20 for icon and
  // gap, the icon starts at 25 and the text runs from 45 to 95.
  double x = r.center().x() - (textW + iconW) / 2;
  if (props_.icon) {
    const double icon = st.iconSize;
    paintIcon(p, props_.icon, QRectF(x, r.center().y() - icon / 2, icon, icon), icon, fg);
    x += iconW;
  }
  p.setFont(font);
  p.setPen(fg);
  // Puts the middle of ascent plus descent on the centre: ascent 12, descent 4 and centre 20 give
  // a baseline of 24, with the text spanning 12 to 28.
  const double baseline = r.center().y() + (fm.ascent() - fm.descent()) / 2;
  p.drawText(QPointF(x, baseline), props_.label);
}
