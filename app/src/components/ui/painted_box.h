// A plain box that paints a rounded fill and border behind its children (instead of a style
// sheet, which would restyle every control inside it). Also serves as a hairline: a box 1 px
// high with a fill and an inset from the left.
#pragma once

#include <QColor>
#include <QWidget>

struct PaintedBoxProps {
  QColor fill = Qt::transparent;
  QColor border = Qt::transparent;
  double borderWidth = 1;
  double radius = 0;
  int insetLeft = 0;  // the fill starts this far from the left edge
  bool clip = false;  // children are masked to the rounded shape
};

class PaintedBox : public QWidget {
 public:
  explicit PaintedBox(PaintedBoxProps props, QWidget* parent = nullptr) : QWidget(parent), props_(props) {}
  void setProps(PaintedBoxProps props) {
    props_ = props;
    update();
  }
  const PaintedBoxProps& props() const { return props_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  PaintedBoxProps props_;
};
