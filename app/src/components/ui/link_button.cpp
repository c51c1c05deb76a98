/*
 * Draws an optional glyph and a label in one colour at a fading opacity. The props supply text,
 * colours and the press handler, and rebuild swaps them without touching the fade. The fade has
 * two values: fade_ is what is painted now, fadeTarget_ is where it is heading and decides whether
 * presses count.
 */
#include "components/ui/link_button.h"

#include "components/ui/kit_style.h"
#include "fonts_icons.h"

#include <QPainter>

LinkButton::LinkButton(LinkButtonProps props, QWidget* parent)
    : Pressable(parent), fade_(this, kit_style::linkButton().fadeMs) {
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
  // Set before refreshInteractivity so canPress sees the new target: a fade to 0 stops presses at
  // its start, not its end.
  fadeTarget_ = target;
  fade_.animateTo(target);
  refreshInteractivity();
}

QColor LinkButton::currentColor() const {
  const LinkButtonStyle& s = kit_style::linkButton();
  // An invalid colour means the palette's, looked up on each call rather than stored.
  const QColor rest = props_.color.isValid() ? props_.color : AppColors::active().*s.rest;
  const QColor hover = props_.hoverColor.isValid() ? props_.hoverColor : AppColors::active().*s.hover;
  return hovered() ? hover : rest;
}

QSize LinkButton::sizeHint() const {
  const QFontMetrics fm(TextStyle{props_.size, props_.weight}.font());
  const LinkButtonStyle& s = kit_style::linkButton();
  const int glyph = props_.icon ? int(props_.size + s.iconGap) : 0;
  const int pads = int(2 * s.pad);
  return QSize(glyph + fm.horizontalAdvance(props_.label) + pads, fm.height() + pads);
}

void LinkButton::paintEvent(QPaintEvent*) {
  // Fully faded, nothing is drawn, but sizeHint ignores the fade, so the requested size stays the
  // same.
  if (fade_.value() <= 0) return;
  QPainter p(this);
  p.setOpacity(fade_.value());
  const QColor c = currentColor();
  const LinkButtonStyle& s = kit_style::linkButton();
  double x = s.pad;
  if (props_.icon) {
    paintIcon(p, props_.icon, QRectF(x, (height() - props_.size) / 2, props_.size, props_.size), props_.size, c);
    x += props_.size + s.iconGap;
  }
  p.setFont(TextStyle{props_.size, props_.weight}.font());
  p.setPen(c);
  p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, props_.label);
}
