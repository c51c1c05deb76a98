// Small pieces the heads-up display's views share: their fixed colours, fonts in logical pixels,
// a pressable icon button and a text painter with letter spacing and ellipsis.
#pragma once

#include "components/ui/pressable.h"
#include "theme.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace hud {

// The display's white (its palette's overlay) or black (its shadow colour) at an opacity of 0..1.
QColor white(double opacity);
QColor black(double opacity);

// Geist at `size` logical pixels; tabular figures when asked.
QFont font(double size, int weight = 400, double letterSpacing = 0, bool tabular = false);

// One line of text at `rect`'s left (or centre), cut with an ellipsis to its width.
void drawLine(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
double textWidth(const QString& text, const QFont& font);

// A square icon button of the display: transparent, a fill while pressed, the icon in its colour
// (or white while pressed when it has a pressed colour). Always enabled.
class IconButton : public Pressable {
 public:
  struct Look {
    double size = 34;
    double iconSize = 13;
    double radius = 8;
    QColor color = AppPalette::hud().textSecondary;
    std::optional<QColor> pressedColor{};
  };
  IconButton(const char* key, char32_t icon, Look look, std::function<void()> onPressed, QWidget* parent);
  void setIcon(char32_t icon);
  char32_t icon() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_;
  Look look_;
};

}  // namespace hud
