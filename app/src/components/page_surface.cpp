/*
 * Paints a page's rounded canvas, through one function that a PageSurface or another page's own
 * paint event can call.
 */
#include "components/page_surface.h"

#include "components/page_style.h"
#include "components/ui/kit_paint.h"
#include "theme.h"

#include <QPainter>

// The corners outside the rounded box are not painted, so the widget must let what lies behind it
// show there.
PageSurface::PageSurface(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void paintPageSurface(QPainter& p, const QWidget* page) {
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& palette = PaletteScope::of(page);
  const double inset = page_style::kSurfaceInset;
  paintBox(p, QRectF(page->rect()).adjusted(inset, inset, -inset, -inset), page_style::kSurfaceRadius, palette.canvas,
           palette.border, page_style::kSurfaceBorderWidth);
}

void PageSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPageSurface(p, this);
}
