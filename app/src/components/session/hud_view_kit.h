// Small pieces the heads-up display's views share: their fixed colours, fonts in logical pixels,
// a pressable icon button and a text painter with letter spacing and ellipsis.
#pragma once

#include "components/ui/pressable.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace hud {

inline const QColor kGlass{0x0A, 0x0A, 0x0C};
inline const QColor kZinc100{0xF4, 0xF4, 0xF5};
inline const QColor kZinc200{0xE4, 0xE4, 0xE7};
inline const QColor kZinc400{0xA1, 0xA1, 0xAA};
inline const QColor kZinc500{0x71, 0x71, 0x7A};
inline const QColor kZinc600{0x52, 0x52, 0x5B};
inline const QColor kIndigo{0x81, 0x8C, 0xF8};
inline const QColor kIndigoDeep{0x63, 0x66, 0xF1};
inline const QColor kAmber{0xE8, 0xB8, 0x4B};
inline const QColor kRose{0xF4, 0x3F, 0x5E};

// White or black at an opacity of 0..1.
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
    QColor color = kZinc400;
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
