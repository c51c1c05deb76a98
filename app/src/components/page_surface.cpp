#include "components/page_surface.h"

#include "components/ui/kit_paint.h"
#include "theme.h"

#include <QPainter>

PageSurface::PageSurface(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void PageSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& palette = PaletteScope::of(this);
  paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, palette.canvas, palette.border, 1);
}
