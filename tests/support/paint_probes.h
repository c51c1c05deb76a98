// Probes of repainting: what a widget was asked to repaint, and a backdrop that counts its paints.
#pragma once

#include <QColor>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <utility>

namespace testing_support {

// The paint events a widget gets from now on, and the region they covered.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget* w) { w->installEventFilter(this); }
  QRegion painted;
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      painted += static_cast<QPaintEvent*>(e)->region();
      ++paints;
    }
    return false;
  }
};

// A widget filled with one colour (read at each paint), counting its repaints: what lies behind
// the widget under test.
class CountedFill : public QWidget {
 public:
  explicit CountedFill(std::function<QColor()> color) : color_(std::move(color)) {}
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter(this).fillRect(rect(), color_());
  }

 private:
  std::function<QColor()> color_;
};

}  // namespace testing_support
