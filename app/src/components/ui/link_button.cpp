#include "components/ui/link_button.h"

#include "fonts_icons.h"

#include <QPainter>

LinkButton::LinkButton(LinkButtonProps props, QWidget* parent) : Pressable(parent), fade_(this, 120) {
  fade_.jumpTo(1);
  rebuild(std::move(props));
}

void LinkButton::rebuild(LinkButtonProps props) {
  props_ = std::move(props);
  setAccessibleName(props_.label);
  setOnPressed(props_.onPressed);
  updateGeometry();
  update();
}

void LinkButton::fadeTo(double target) {
  fadeTarget_ = target;
  fade_.animateTo(target);
  refreshInteractivity();
}

QColor LinkButton::currentColor() const {
  const QColor rest = props_.color.isValid() ? props_.color : AppColors::textTertiary();
  const QColor hover = props_.hoverColor.isValid() ? props_.hoverColor : AppColors::textPrimary();
  return hovered() ? hover : rest;
}

QSize LinkButton::sizeHint() const {
  const QFontMetrics fm(TextStyle{props_.size, props_.weight}.font());
  const int glyph = props_.icon ? int(props_.size + 5) : 0;
  return QSize(glyph + fm.horizontalAdvance(props_.label) + 4, fm.height() + 4);
}

void LinkButton::paintEvent(QPaintEvent*) {
  if (fade_.value() <= 0) return;
  QPainter p(this);
  p.setOpacity(fade_.value());
  const QColor c = currentColor();
  double x = 2;
  if (props_.icon) {
    paintIcon(p, props_.icon, QRectF(x, (height() - props_.size) / 2, props_.size, props_.size), props_.size, c);
    x += props_.size + 5;
  }
  p.setFont(TextStyle{props_.size, props_.weight}.font());
  p.setPen(c);
  p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, props_.label);
}
