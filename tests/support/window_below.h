// A full-screen window under the program's display: it counts the clicks that reach it, and is
// either one colour or busy (stripes and lines of code, so a translucent display shows it).
#pragma once

#include <QColor>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPoint>
#include <QWidget>

namespace testing_support {

class WindowBelow : public QWidget {
 public:
  enum class Look { plain, busy };

  explicit WindowBelow(QColor fill, Look look = Look::plain) : look_(look) {
    setWindowTitle("below");
    setGeometry(0, 0, 1920, 1080);
    if (look_ == Look::plain) {
      QPalette p = palette();
      p.setColor(QPalette::Window, fill);
      setPalette(p);
      setAutoFillBackground(true);
    }
  }
  int presses = 0;
  QPoint last;

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (look_ == Look::plain) return QWidget::paintEvent(e);
    QPainter p(this);
    for (int y = 0; y < height(); y += 48)
      for (int x = 0; x < width(); x += 48)
        p.fillRect(x, y, 48, 48, ((x + y) / 48) % 2 ? QColor(0x2563EB) : QColor(0xF1F5F9));
    p.setPen(QColor(0x111827));
    p.setFont(QFont(QStringLiteral("Monospace"), 13));
    for (int y = 28; y < height(); y += 56)
      p.drawText(24, y, QStringLiteral("for (auto& row : table) total += row.price * row.qty;   // editor below"));
  }
  void mousePressEvent(QMouseEvent* e) override {
    ++presses;
    last = e->globalPosition().toPoint();
  }

 private:
  Look look_;
};

}  // namespace testing_support
