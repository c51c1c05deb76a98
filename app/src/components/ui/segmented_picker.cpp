/*
 * Lays out and paints a set of pills, either wrapped over rows or shrunk onto one. The typed
 * picker turns its options into specs for setPills, which updates the pills and places them
 * through flow. The same flow answers the size queries with apply off, so measured and real layout
 * agree. Colours are read from the active palette on each call, through member pointers held in
 * the pill style.
 */
#include "components/ui/segmented_picker.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
const PillStyle& look() { return kit_style::pill(); }
const int kSpacing = look().spacing;
}  // namespace

PillOption::PillOption(Options spec, QWidget* parent) : Pressable(parent) {
  hoverTween().setDuration(look().hoverMs);
  rebuild(std::move(spec));
}

void PillOption::rebuild(Options spec) {
  spec_ = std::move(spec);
  setToolTip(spec_.tooltip);
  setAccessibleName(spec_.label);
  setAccessible({QAccessible::RadioButton, spec_.selected});
  setOnPressed(spec_.onPressed);
  updateGeometry();
  update();
}

QColor PillOption::fillColor() const {
  const AppPalette& p = AppColors::active();
  if (spec_.selected) return spec_.color.value_or(p.*look().selected);
  // The blend counts only while hovered, so the fill returns to its resting colour as soon as the
  // pointer leaves.
  return mixColor(p.*look().fill, p.*look().fillHover, hovered() ? hoverTween().value() : 0);
}

QColor PillOption::borderColor() const {
  const AppPalette& p = AppColors::active();
  if (spec_.selected) return spec_.color.value_or(p.*look().selected);
  return mixColor(p.*look().border, p.*look().borderHover, hovered() ? hoverTween().value() : 0);
}

// An option's own colour fills the pill when selected and colours the label when not; onColor then
// picks the label colour against that fill.
QColor PillOption::textColor() const {
  const AppPalette& p = AppColors::active();
  const QColor accent = spec_.color.value_or(p.*look().selected);
  if (spec_.selected) return onColor(accent, p);
  return spec_.color.value_or(p.*look().text);
}

QSize PillOption::sizeHint() const {
  const PillStyle& s = look();
  const QFontMetricsF fm(s.label.font());
  // Rounded up so the label is not cut: an advance of 41.3 with padding 12 and border 1 gives
  // 67.3, so 68.
  return QSize(int(std::ceil(fm.horizontalAdvance(spec_.label) + 2 * s.padH + 2 * s.borderWidth)),
               int(std::ceil(fm.height() + 2 * s.padV + 2 * s.borderWidth)));
}

void PillOption::setScale(double s) {
  if (s == scale_) return;
  scale_ = s;
  update();
}

void PillOption::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.scale(scale_, scale_);
  // Painting uses natural units: a 50 px wide pill at scale 0.5 draws into a width of 100, which
  // the painter halves.
  const QRectF r(0, 0, width() / scale_, height() / scale_);
  const PillStyle& s = look();
  paintBox(p, r, s.radius, fillColor(), borderColor(), s.borderWidth);
  const QFont font = s.label.font();
  const QFontMetricsF fm(font);
  p.setFont(font);
  p.setPen(textColor());
  p.drawText(QPointF(s.padH + s.borderWidth, r.center().y() + (fm.ascent() - fm.descent()) / 2), spec_.label);
  if (keyboardFocus()) paintFocusRing(p, r, s.radius, AppColors::active().*s.focusRing);
}

SegmentedPickerBase::SegmentedPickerBase(QWidget* parent) : QWidget(parent) {
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

// Existing pills are reused by position, so focus and hover survive a rebuild. Surplus ones are
// deleted later, not at once, because the call may come from a pill's own press action.
void SegmentedPickerBase::setPills(std::vector<PillOption::Options> specs) {
  while (pills_.size() > qsizetype(specs.size())) pills_.takeLast()->deleteLater();
  for (size_t i = 0; i < specs.size(); ++i) {
    if (qsizetype(i) < pills_.size()) {
      pills_[qsizetype(i)]->rebuild(std::move(specs[i]));
    } else {
      auto* pill = new PillOption(std::move(specs[i]), this);
      // A child added to a parent that is already visible stays hidden until shown.
      pill->show();
      pills_ << pill;
    }
  }
  flow(width(), true);
  updateGeometry();
}

void SegmentedPickerBase::setScaleToFit(bool on) {
  scaleToFit_ = on;
  flow(width(), true);
  updateGeometry();
}

// Gaps shrink with the pills: a natural width of 300 in 150 gives a factor of 0.5 for both. The
// factor never exceeds 1, so spare width is left empty.
int SegmentedPickerBase::fit(int width, bool apply) const {
  int natural = 0, rowH = 0;
  for (PillOption* pill : pills_) {
    natural += pill->sizeHint().width() + (natural ? kSpacing : 0);
    rowH = std::max(rowH, pill->sizeHint().height());
  }
  const double s = width > 0 && natural > width ? double(width) / natural : 1.0;
  double x = 0;
  for (PillOption* pill : pills_) {
    const QSize n = pill->sizeHint();
    if (apply) {
      pill->setScale(s);
      pill->setGeometry(QRectF(x, 0, n.width() * s, n.height() * s).toAlignedRect());
    }
    x += (n.width() + kSpacing) * s;
  }
  return int(std::ceil(rowH * s));
}

int SegmentedPickerBase::flow(int width, bool apply) const {
  if (scaleToFit_) return fit(width, apply);
  int x = 0, y = 0, rowH = 0;
  for (PillOption* pill : pills_) {
    const QSize s = pill->sizeHint();
    // The test on x keeps a pill wider than the picker from leaving an empty row. With widths 60,
    // 50 and 40, spacing 5 and width 120, the second ends at 115 and the third would end at 160,
    // so it wraps.
    if (x > 0 && width > 0 && x + s.width() > width) {
      x = 0;
      y += rowH + kSpacing;
      rowH = 0;
    }
    if (apply) pill->setGeometry(x, y, s.width(), s.height());
    x += s.width() + kSpacing;
    rowH = std::max(rowH, s.height());
  }
  return y + rowH;
}

int SegmentedPickerBase::heightForWidth(int width) const { return flow(width, false); }

QSize SegmentedPickerBase::sizeHint() const {
  int w = 0;
  for (PillOption* pill : pills_) w += pill->sizeHint().width() + (w ? kSpacing : 0);
  return QSize(w, flow(w, false));
}

QSize SegmentedPickerBase::minimumSizeHint() const {
  if (scaleToFit_) return QSize(0, 0);
  int w = 0;
  // The widest pill sets the minimum width, and the height is what wrapping at that width needs.
  for (PillOption* pill : pills_) w = std::max(w, pill->sizeHint().width());
  return QSize(w, flow(w, false));
}

void SegmentedPickerBase::resizeEvent(QResizeEvent*) { flow(width(), true); }
