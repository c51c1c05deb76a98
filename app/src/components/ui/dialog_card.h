// What a dialog route needs to know of the card it shows: how wide it wants to be, its corner
// radius and the shadow the route paints under it.
#pragma once

#include <QColor>
#include <QRegion>
#include <QWidget>

class DialogCard : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // The widest the card gets; narrower windows give it less.
  virtual double maxCardWidth() const = 0;
  virtual double cardRadius() const { return 16; }
  virtual QColor shadowColor() const = 0;
  // The shadow's downward offset and blur.
  virtual double shadowDy() const { return 20; }
  virtual double shadowBlur() const { return 44; }
  // Whether the card's rounded box is filled opaquely, hiding whatever lies behind its inside.
  virtual bool opaqueBox() const { return false; }

  // While the card's size animates, only its top `height` shows (-1: all of it).
  void setVisibleHeight(int height) {
    visibleHeight_ = height;
    if (height < 0)
      clearMask();
    else
      setMask(QRegion(0, 0, width(), height));
    update();
  }
  // The area the card paints its box into.
  QRectF boxRect() const { return visibleHeight_ < 0 ? QRectF(rect()) : QRectF(0, 0, width(), visibleHeight_); }

 private:
  int visibleHeight_ = -1;
};
