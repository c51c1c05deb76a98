/*
 * Draws a scroll bar as a single rounded thumb and handles left-button dragging itself, while
 * range, value and page step stay in QScrollBar. One mapping turns the value into a thumb
 * rectangle, used for painting and hit testing, and its inverse turns a dragged thumb start back
 * into a value. A press on the thumb stores the grab offset, moves follow it, and the release
 * clears it. That stored offset also selects the drag opacity.
 */
#include "components/ui/kit_scroll_bar.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "theme.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

KitScrollBar::KitScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent), radius_(kit_style::scrollBar().radius) {
  // Only the thumb is painted, so the bar must not claim to fill its rectangle, or stale pixels
  // could stay around the thumb.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAttribute(Qt::WA_Hover);
  setAutoFillBackground(false);
}

void KitScrollBar::setRadius(double radius) {
  radius_ = radius;
  update();
}

QSize KitScrollBar::sizeHint() const {
  const KitScrollBarStyle& s = kit_style::scrollBar();
  const int across = s.thickness + 2 * s.margin;
  return orientation() == Qt::Vertical ? QSize(across, 2 * s.minLength) : QSize(2 * s.minLength, across);
}

QSize KitScrollBar::minimumSizeHint() const { return sizeHint(); }

int KitScrollBar::length() const { return orientation() == Qt::Vertical ? height() : width(); }

int KitScrollBar::along(const QPoint& p) const { return orientation() == Qt::Vertical ? p.y() : p.x(); }

// The thumb's share of the bar is page / (range + page). With length 200, range 300 and page 100
// it is 50 long, and value 150 starts it at 75, half of the 150 left free.
QRect KitScrollBar::thumbRect() const {
  const int range = maximum() - minimum();
  if (range <= 0) return {};
  const KitScrollBarStyle& s = kit_style::scrollBar();
  const int total = length();
  const double share = double(pageStep()) / double(range + pageStep());
  // Capping the minimum at the bar's length keeps clamp's lower bound from exceeding its upper one
  // on a very short bar.
  const int thumb = std::clamp(int(std::lround(total * share)), std::min(s.minLength, total), total);
  const int start = int(std::lround(double(value() - minimum()) / range * (total - thumb)));
  if (orientation() == Qt::Vertical) return QRect((width() - s.thickness) / 2, start, s.thickness, thumb);
  return QRect(start, (height() - s.thickness) / 2, thumb, s.thickness);
}

QColor KitScrollBar::thumbColor() const {
  const KitScrollBarStyle& s = kit_style::scrollBar();
  const QColor ink = PaletteScope::of(this).*s.thumb;
  return withOpacity(ink, grabAt_ ? s.dragOpacity : hovered_ ? s.hoverOpacity : s.restOpacity);
}

// Inverts thumbRect: with 150 free and a range of 300, a start of 75 gives 150 above the minimum.
// Starts beyond either end are clamped, and a thumb that fills the bar yields the minimum,
// avoiding a division by zero.
int KitScrollBar::valueAt(int thumbStart) const {
  const QRect t = thumbRect();
  const int thumb = orientation() == Qt::Vertical ? t.height() : t.width();
  const int free = length() - thumb;
  if (free <= 0) return minimum();
  return minimum() + int(std::lround(double(std::clamp(thumbStart, 0, free)) / free * (maximum() - minimum())));
}

void KitScrollBar::paintEvent(QPaintEvent*) {
  const QRect t = thumbRect();
  if (t.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(thumbColor());
  // Half the thickness is the roundest end possible, so the standard radius of 4 on a 5 pixel
  // thumb becomes 2.5.
  const double r = std::min(radius_, kit_style::scrollBar().thickness / 2.0);
  p.drawRoundedRect(QRectF(t), r, r);
}

void KitScrollBar::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QScrollBar::mousePressEvent(e);
  const QRect t = thumbRect();
  if (t.isEmpty()) return;
  const int at = along(e->position().toPoint());
  const int start = orientation() == Qt::Vertical ? t.top() : t.left();
  const int thumb = orientation() == Qt::Vertical ? t.height() : t.width();
  if (at < start || at >= start + thumb) {
    // A press on the track jumps a page toward it, as the desktop's bars do.
    triggerAction(at < start ? SliderPageStepSub : SliderPageStepAdd);
    return;
  }
  grabAt_ = at - start;
  setSliderDown(true);
  update();
  e->accept();
}

void KitScrollBar::mouseMoveEvent(QMouseEvent* e) {
  // This tests whether the optional is set, not its number, so a grab at offset 0 still drags.
  if (!grabAt_) return;
  setSliderPosition(valueAt(along(e->position().toPoint()) - *grabAt_));
  e->accept();
}

void KitScrollBar::mouseReleaseEvent(QMouseEvent* e) {
  if (!grabAt_) return QScrollBar::mouseReleaseEvent(e);
  grabAt_.reset();
  setSliderDown(false);
  update();
  e->accept();
}

void KitScrollBar::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  update();
  QScrollBar::enterEvent(e);
}

void KitScrollBar::leaveEvent(QEvent* e) {
  hovered_ = false;
  update();
  QScrollBar::leaveEvent(e);
}

void useKitScrollBars(QAbstractScrollArea* area) {
  // Bars already of this class are kept, so repeated calls are harmless; otherwise the area takes
  // ownership of the new bar and deletes the old one.
  if (!dynamic_cast<KitScrollBar*>(area->verticalScrollBar()))
    area->setVerticalScrollBar(new KitScrollBar(Qt::Vertical));
  if (!dynamic_cast<KitScrollBar*>(area->horizontalScrollBar()))
    area->setHorizontalScrollBar(new KitScrollBar(Qt::Horizontal));
}
