// The kit's scroll bar: a thin rounded thumb on no track, in the palette's text colour, so that a
// list reads the same in both palettes instead of showing the desktop style's bar.
#pragma once

#include <QScrollBar>

#include <optional>

class QAbstractScrollArea;

class KitScrollBar : public QScrollBar {
 public:
  explicit KitScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  // The thumb's rectangle in the bar's coordinates (empty when nothing scrolls).
  QRect thumbRect() const;
  QColor thumbColor() const;
  // A thumb of another radius (the transcript's list asks for its own).
  void setRadius(double radius);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  int along(const QPoint& p) const;
  int length() const;
  int valueAt(int thumbStart) const;

  double radius_;
  bool hovered_ = false;
  std::optional<int> grabAt_;  // where along the thumb the drag took hold
};

// Gives the area the kit's scroll bars in place of the style's, both directions.
void useKitScrollBars(QAbstractScrollArea* area);
