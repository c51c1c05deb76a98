// The rounded canvas a main-window page paints under its content: the window itself is
// transparent, so each page draws its own frame in the palette in force.
#pragma once

#include <QWidget>

class QPainter;

// Paints that frame over the whole of `page`, in the palette in force there.
void paintPageSurface(QPainter& p, const QWidget* page);

class PageSurface : public QWidget {
  Q_OBJECT
 public:
  explicit PageSurface(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};
