// Small pieces the heads-up display's views share: their fixed colours, fonts in logical pixels,
// a pressable icon button and a text painter with letter spacing and ellipsis.
#pragma once

#include "components/session/hud_style.h"
#include "components/ui/pressable.h"
#include "theme.h"

#include <QColor>
#include <QFont>
#include <QImage>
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
QFont font(const hud_style::Font& f);

// One line of text at `rect`'s left (or centre), cut with an ellipsis to its width.
void drawLine(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
double textWidth(const QString& text, const QFont& font);

// A square icon button of the display: transparent, a fill while pressed, the icon in its colour
// (or white while pressed when it has a pressed colour). Always enabled.
class IconButton : public Pressable {
 public:
  struct Look {
    double size = hud_style::kit::kButtonSize;
    double iconSize = hud_style::kit::kButtonIcon;
    double radius = hud_style::kit::kButtonRadius;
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

// The display's glass: background at its opacity, a hairline border, rounded. Drawn once per
// size and opacity; a repaint copies only its dirty part, as every transcript line repaints the
// glass under the dock and every step of the live dot the glass of the pill.
class Glass {
 public:
  explicit Glass(double radius) : radius_(radius) {}
  // True when it changed (and the owner must repaint).
  bool setOpacity(double opacity);
  double opacity() const { return opacity_; }
  // The part of `region` over `w`, whose painter `p` is.
  void paint(QPainter& p, const QWidget& w, const QRegion& region);

 private:
  QImage draw(QSize size, qreal dpr) const;
  double radius_;
  double opacity_ = hud_style::kit::kDefaultOpacity;
  QImage image_;
};

// The panel's body: its glass.
class PanelGlass : public QWidget {
 public:
  explicit PanelGlass(QWidget* parent = nullptr);
  void setOpacity(double opacity);
  double opacity() const { return glass_.opacity(); }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  Glass glass_{hud_style::kit::kPanelRadius};
};

}  // namespace hud
