/*
 * Paints one rounded box inset to leave room for its border, and on resize masks the widget to the
 * rounded shape when clipping is on.
 */
#include "components/ui/painted_box.h"

#include "components/ui/kit_paint.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

void PaintedBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF r = QRectF(rect()).adjusted(props_.insetLeft, 0, 0, 0);
  if (props_.border.alpha() > 0 && props_.borderWidth > 0) {
    // Half the border width comes off each side: a 1 px border on a 100 px wide box runs from 0.5
    // to 99.5.
    const double h = props_.borderWidth / 2;
    r = r.adjusted(h, h, -h, -h);
  }
  paintBox(p, r, props_.radius, props_.fill, props_.border, props_.border.alpha() > 0 ? props_.borderWidth : 0);
}

void PaintedBox::resizeEvent(QResizeEvent*) {
  if (!props_.clip || props_.radius <= 0) return;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), props_.radius, props_.radius);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}
