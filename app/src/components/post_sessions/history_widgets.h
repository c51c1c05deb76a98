// Small painted pieces the history views share: an icon and a round dot.
#pragma once

#include <QColor>
#include <QWidget>

// An icon whose colour and opacity can change after construction; its glyph and size are fixed.
class IconView : public QWidget {
 public:
  IconView(char32_t icon, double size, QColor color, QWidget* parent = nullptr);
  void setColor(QColor color);
  void setOpacity(double opacity);
  char32_t icon() const { return icon_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_;
  double size_;
  QColor color_;
  // At 0 or below nothing is painted, yet the widget keeps its space, so neighbours do not move
  // when it fades.
  double opacity_ = 1;
};

// A filled circle with no setters: a different colour or size needs a new widget.
class DotView : public QWidget {
 public:
  DotView(double diameter, QColor color, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double diameter_;
  QColor color_;
};
