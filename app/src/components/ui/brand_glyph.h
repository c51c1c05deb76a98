// The product's mark, painted from a fixed 64-unit geometry at any size, in the same two colours
// in every palette.
#pragma once

#include <QWidget>

class QPainter;

class BrandGlyph : public QWidget {
 public:
  explicit BrandGlyph(double size, QWidget* parent = nullptr);
  double glyphSize() const { return size_; }
  QSize sizeHint() const override;
  // Paints the mark into the square (0, 0, size, size) of `p`.
  static void paint(QPainter& p, double size);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double size_;
};
