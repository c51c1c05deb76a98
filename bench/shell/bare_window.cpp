// The baseline: a plain Qt window painting the same dark panel, nothing else.
#include <QApplication>
#include <QPainter>
#include <QWidget>

class Panel : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(24, 24, 27)); }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Panel w;
  w.resize(1240, 820);
  w.show();
  return app.exec();
}
