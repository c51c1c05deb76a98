// What a dialog route needs to know of the card it shows: how wide it wants to be, its corner
// radius and the shadow the route paints under it.
#pragma once

#include <QColor>
#include <QWidget>

class DialogCard : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // The widest the card gets; narrower windows give it less.
  virtual double maxCardWidth() const = 0;
  virtual double cardRadius() const { return 16; }
  virtual QColor shadowColor() const = 0;
  static constexpr double kShadowDy = 20;
  static constexpr double kShadowBlur = 44;
};
