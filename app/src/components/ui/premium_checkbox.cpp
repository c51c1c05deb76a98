/*
 * Paints a check box whose look follows one tween, checked_, running from 0 (clear) to 1
 * (checked). Fill, border and mark all read that tween, so they change in step. A click goes out
 * through onChanged_, and the box changes once rebuild() brings the new value and starts the
 * tween.
 */
#include "components/ui/premium_checkbox.h"

#include "components/ui/kit_accessibility.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "fonts_icons.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
const PremiumCheckboxStyle& look() { return kit_style::checkbox(); }
}  // namespace

QSize PremiumCheckbox::sizeHint() const { return QSize(look().size, look().size); }

PremiumCheckbox::PremiumCheckbox(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)), checked_(this, look().checkMs) {
  installKitAccessibility();
  setFixedSize(sizeHint());
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  // Jumps to the starting state, so a box created checked doesn't animate on its first show.
  checked_.jumpTo(value ? 1 : 0);
}

void PremiumCheckbox::rebuild(bool value, std::function<void(bool)> onChanged) {
  value_ = value;
  onChanged_ = std::move(onChanged);
  checked_.animateTo(value ? 1 : 0);
}

QColor PremiumCheckbox::fillColor() const {
  const AppPalette& p = AppColors::active();
  return mixColor(p.*look().fill, p.*look().fillChecked, checked_.value());
}

QColor PremiumCheckbox::borderColor() const {
  const AppPalette& p = AppColors::active();
  return mixColor(p.*look().border, p.*look().borderChecked, checked_.value());
}

void PremiumCheckbox::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  pressed_ = true;
  e->accept();
}

void PremiumCheckbox::mouseReleaseEvent(QMouseEvent* e) {
  // A release counts if the press began on this box.
  if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
  pressed_ = false;
  e->accept();
  // pressed_ is already cleared here, so dragging off the box before letting go cancels the click.
  if (!rect().contains(e->position().toPoint()) || !onChanged_) return;
  auto cb = onChanged_;  // the owner may rebuild or delete the box in its callback
  cb(!value_);
}

void PremiumCheckbox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const PremiumCheckboxStyle& s = look();
  paintBox(p, QRectF(rect()), s.radius, fillColor(), borderColor(), s.borderWidth);
  // At 0 the mark is skipped; in between, its opacity follows the tween.
  if (checked_.value() > 0) {
    p.setOpacity(checked_.value());
    paintIcon(p, Icons::checkMark, QRectF(rect()), s.markSize, AppColors::active().*s.mark);
  }
}
