#include "components/ui/premium_checkbox.h"

#include "components/ui/kit_accessibility.h"

#include "components/ui/kit_paint.h"
#include "fonts_icons.h"

#include <QMouseEvent>
#include <QPainter>

PremiumCheckbox::PremiumCheckbox(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)), checked_(this, 120) {
  installKitAccessibility();
  setFixedSize(18, 18);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  checked_.jumpTo(value ? 1 : 0);
}

void PremiumCheckbox::rebuild(bool value, std::function<void(bool)> onChanged) {
  value_ = value;
  onChanged_ = std::move(onChanged);
  checked_.animateTo(value ? 1 : 0);
}

QColor PremiumCheckbox::fillColor() const {
  return mixColor(AppColors::surface(), AppColors::accent(), checked_.value());
}

QColor PremiumCheckbox::borderColor() const {
  return mixColor(AppColors::border(), AppColors::accentBright(), checked_.value());
}

void PremiumCheckbox::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  pressed_ = true;
  e->accept();
}

void PremiumCheckbox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
  pressed_ = false;
  e->accept();
  if (!rect().contains(e->position().toPoint()) || !onChanged_) return;
  auto cb = onChanged_;  // the owner may rebuild or delete the box in its callback
  cb(!value_);
}

void PremiumCheckbox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBox(p, QRectF(rect()), 5, fillColor(), borderColor(), 1.2);
  if (checked_.value() > 0) {
    p.setOpacity(checked_.value());
    paintIcon(p, Icons::checkMark, QRectF(rect()), 10, AppColors::canvas());
  }
}
