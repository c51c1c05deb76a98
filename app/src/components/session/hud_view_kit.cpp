#include "components/session/hud_view_kit.h"

#include "components/session/hud_style.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>

namespace hud {

namespace {
QColor atOpacity(QColor c, double opacity) {
  c.setAlpha(qRound(255 * opacity));
  return c;
}
}  // namespace

QColor white(double opacity) { return atOpacity(AppPalette::hud().overlay, opacity); }
QColor black(double opacity) { return atOpacity(hud_style::kShadow, opacity); }

QFont font(double size, int weight, double letterSpacing, bool tabular) {
  QFont f = TextStyle{.size = size, .weight = weight}.font();
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  // Qt 6.4 cannot turn OpenType features on, so tabular figures are asked but not applied.
  Q_UNUSED(tabular);
  return f;
}

double textWidth(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

void drawLine(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment align) {
  const QFontMetricsF fm(font);
  const QString shown = fm.elidedText(text, Qt::ElideRight, rect.width());
  p.setFont(font);
  p.setPen(color);
  p.drawText(rect, int(align) | Qt::TextSingleLine, shown);
}

IconButton::IconButton(const char* key, char32_t icon, Look look, std::function<void()> onPressed, QWidget* parent)
    : Pressable(parent), icon_(icon), look_(look) {
  setObjectName(QString::fromLatin1(key));
  setFixedSize(int(look.size), int(look.size));
  setOnPressed(std::move(onPressed));
  setFocusPolicy(Qt::NoFocus);
}

void IconButton::setIcon(char32_t icon) {
  if (icon == icon_) return;
  icon_ = icon;
  update();
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool down = pressedDown();
  if (down) {
    p.setPen(Qt::NoPen);
    p.setBrush(look_.pressedColor.value_or(white(0.08)));
    p.drawRoundedRect(QRectF(rect()), look_.radius, look_.radius);
  }
  const QColor c = down && look_.pressedColor ? AppPalette::hud().overlay : look_.color;
  paintIcon(p, icon_, QRectF(rect()), look_.iconSize, c);
}

}  // namespace hud
