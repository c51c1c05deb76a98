/*
 * Places a box beside its anchor and paints its shadow and background on the route, under the
 * box's child widgets. The route covers the whole navigator, so it receives the clicks outside the
 * box and pops itself on them. Placement is worked out again on each push and resize, from the
 * anchor's position at that moment.
 */
#include "components/ui/popup_route.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"

#include <engine/task.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

QCoro::Task<void> pushPopup(Navigator* nav, Route* route) {
  auto pushing = nav->push(route);
  co_await std::move(pushing);
}

}  // namespace

// In an area 300 high, an anchor at y 250 and 30 high with a box of 100 gives below = 286, which
// overruns 292, and above = 144, which fits, so the box goes above. When neither side fits, the
// preferred one stays.
QRect placePopup(const QRect& area, const QRect& anchor, const QSize& box, const PopupPlacement& placement) {
  const int m = placement.margin;
  const int below = anchor.y() + anchor.height() + placement.gap;
  const int above = anchor.y() - placement.gap - box.height();
  const bool fitsBelow = below + box.height() <= area.y() + area.height() - m;
  const bool fitsAbove = above >= area.y() + m;
  int y = placement.side == PopupPlacement::Side::below ? below : above;
  if (placement.side == PopupPlacement::Side::below && !fitsBelow && fitsAbove) y = above;
  if (placement.side == PopupPlacement::Side::above && !fitsAbove && fitsBelow) y = below;
  const int lined =
      placement.edge == PopupPlacement::Edge::left ? anchor.x() : anchor.x() + anchor.width() - box.width();
  // The inner max keeps the upper bound from dropping under the lower one, which std::clamp does
  // not allow; a box too wide for the area starts at the left margin.
  const int x = std::clamp(lined, area.x() + m, std::max(area.x() + m, area.x() + area.width() - box.width() - m));
  return {QPoint(x, y), box};
}

PopupRoute::PopupRoute(QWidget* anchor, PopupPlacement placement, PopupLook look)
    : Route(Kind::overlay), anchor_(anchor), placement_(placement), look_(look), box_(new QWidget(this)) {
  setAttribute(Qt::WA_NoSystemBackground);
}

QSize PopupRoute::boxSize() const { return box_->sizeHint(); }

QRect PopupRoute::anchorRect() const {
  if (!anchor_) return {};
  return {mapFromGlobal(anchor_->mapToGlobal(QPoint(0, 0))), anchor_->size()};
}

void PopupRoute::layoutContent() {
  const QSize size = boxSize();
  // If the anchor has been destroyed, the box goes to the top right corner, one margin in.
  if (anchor_)
    box_->setGeometry(placePopup(rect(), anchorRect(), size, placement_));
  else
    box_->setGeometry(QRect(QPoint(width() - size.width() - placement_.margin, placement_.margin), size));
  update();
}

void PopupRoute::paintEvent(QPaintEvent*) {
  const AppPalette& pal = boxPalette();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(box_->geometry());
  paintBoxShadow(p, r, look_.radius, look_.shadowDy, look_.shadowBlur,
                 withOpacity(kit_style::kShadow, look_.shadowOpacity));
  paintBox(p, r, look_.radius, pal.surfaceHigh, pal.border, 1);
}

void PopupRoute::mousePressEvent(QMouseEvent* e) {
  if (!box_->geometry().contains(e->position().toPoint())) pop();
  // Accepted inside the box too, so the press does not travel on to the parent widgets.
  e->accept();
}

void PopupRoute::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    pop();
    return;
  }
  Route::keyPressEvent(e);
}

void openPopup(QWidget* anchor, PopupRoute* popup, const char* what) {
  engine::spawn(pushPopup(Navigator::of(anchor), popup), what);
}
