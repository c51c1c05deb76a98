/*
 * Shows a diagram that can be panned, zoomed and tapped, mostly from a cached picture. setDiagram
 * installs a painter and a new generation, wantSharp has a worker render it at the current scale,
 * and pictureMade accepts the result if the generation still matches. During a gesture the
 * existing picture is moved and stretched; settle ends the gesture and asks for a sharp one. Views
 * that are not uniform, or whose picture would be too large, are painted directly. The worker gets
 * its own arguments and never touches the widget, whose state stays on the UI thread.
 */
#include "components/session/diagram_viewer.h"

#include "components/ui/kit_paint.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcDiagram, "vantrelle.diagram", QtInfoMsg)

namespace {

// The whole diagram at `scale` into `picture`, which is cleared first.
void paintPicture(QImage& picture, const DiagramPainter& painter, double scale) {
  // The painter must have a layout here; callers check that before asking for a picture.
  const native::DiagramLayout& l = *painter.layout();
  picture.fill(Qt::transparent);
  QPainter pp(&picture);
  pp.setRenderHint(QPainter::Antialiasing);
  pp.setRenderHint(QPainter::TextAntialiasing);
  pp.scale(scale, scale);
  painter.paint(pp, QSizeF(l.width, l.height));
}

// Runs on a worker: a painter of its own, so that no text it shapes is shared with the UI thread.
QImage renderPicture(DiagramLayoutPtr layout, std::optional<int> selected, QSize size, double scale, qreal dpr) {
  QImage picture(size, QImage::Format_ARGB32_Premultiplied);
  // `size` is in device pixels. With the ratio set, the painter works in logical pixels, so
  // `scale` must not include the ratio.
  picture.setDevicePixelRatio(dpr);
  paintPicture(picture, *diagramPainterFor(std::move(layout), selected), scale);
  return picture;
}

}  // namespace

DiagramViewer::DiagramViewer(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  // Without tracking, moves arrive only while a button is held.
  setMouseTracking(false);
  // Each wheel step restarts the timer, so a run of steps settles once, after the last.
  settleTimer_.setSingleShot(true);
  settleTimer_.setInterval(kSettleMs);
  connect(&settleTimer_, &QTimer::timeout, this, [this] { settle(); });
}

void DiagramViewer::setDiagram(DiagramLayoutPtr layout, std::optional<int> selected) {
  auto next = diagramPainterFor(std::move(layout), selected);
  // An equivalent diagram leaves the painter, its generation and its picture untouched.
  if (painter_ && !next->shouldRepaint(*painter_)) return;
  painter_ = std::move(next);
  // From here on, a picture still being rendered for the old painter counts as stale.
  ++generation_;
  drawnLogged_ = false;
  // Another selection of the same layout keeps the old picture until the new one is made.
  if (!pictureOfLayout()) {
    picture_ = QImage();
    pictureLayout_.reset();
  }
  wantSharp();
  update();
}

void DiagramViewer::setViewTransform(const QTransform& t) {
  settleTimer_.stop();
  gesture_ = false;
  view_ = t;
  wantSharp();
  update();
}

// The fit scale follows the widget's size, so a resize can make the picture's scale wrong.
void DiagramViewer::resizeEvent(QResizeEvent*) { wantSharp(); }

void DiagramViewer::resetView() { setViewTransform(QTransform()); }

// The checks and the picture made here belong to the view before this step, so `view_` must change
// after them.
void DiagramViewer::gestureStep(const QTransform& t) {
  // The gesture runs on the picture the view at rest showed; one painted here only where the view
  // was painted without one.
  if (!gesture_ && painter_ && painter_->layout() && viewIsUniform() && (!pictureCurrent() || !restsOnPicture()))
    makePicture(viewScale(), true);
  gesture_ = true;
  view_ = t;
  update();
}

// No rotation or shear and one zoom for both axes, so a picture can stand in using a position and
// a single scale. Exact comparison works because pans and zooms apply the same factor to both
// axes.
bool DiagramViewer::viewIsUniform() const {
  return view_.isAffine() && view_.m12() == 0 && view_.m21() == 0 && view_.m11() == view_.m22();
}

void DiagramViewer::settle() {
  settleTimer_.stop();
  // Both the timer and a mouse release may end a gesture; the second call does nothing.
  if (!gesture_) return;
  gesture_ = false;
  wantSharp();
  update();
}

bool DiagramViewer::restsOnPicture() const {
  return painter_ && painter_->layout() && viewIsUniform() && withinBudget(pictureSize(viewScale()));
}

bool DiagramViewer::sharp() const {
  if (gesture_) return false;
  // A view that does not rest on a picture is painted directly at its own scale, so it has nothing
  // to wait for.
  if (!restsOnPicture()) return true;
  return pictureCurrent() && pictureScale_ == viewScale();
}

void DiagramViewer::wantSharp() {
  // A picture on its way for this painter is awaited first: it may be at this scale already.
  if (gesture_ || making_ == generation_ || !restsOnPicture() || sharp()) return;
  // Marks this generation as being made, which holds back further requests for it. A newer
  // generation may still start its own worker meanwhile.
  making_ = generation_;
  const double scale = viewScale();
  engine::spawn(makePictureAway(this, painter_->layout(), painter_->selected(), pictureSize(scale), scale,
                                devicePixelRatioF(), generation_),
                "diagram picture");
}

QCoro::Task<void> DiagramViewer::makePictureAway(DiagramViewer* self, DiagramLayoutPtr layout,
                                                 std::optional<int> selected, QSize size, double scale, qreal dpr,
                                                 std::uint64_t generation) {
  // The watch must be taken before the first suspension, while the widget surely exists; after the
  // awaits it tells whether the widget is still there.
  auto alive = engine::watch(self);
  QImage picture = co_await QtConcurrent::run(renderPicture, std::move(layout), selected, size, scale, dpr);
  // A worker done before it was awaited would go on inside the call that asked for the picture;
  // the picture lands on a later loop turn either way.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!alive) co_return;
  self->pictureMade(generation, scale, std::move(picture));
}

void DiagramViewer::pictureMade(std::uint64_t generation, double scale, QImage picture) {
  // A late worker must not clear a newer one's mark: if 5 is being made when 4 arrives, `making_`
  // stays 5 and the picture of 4 is dropped.
  if (making_ == generation) making_.reset();
  // A picture of a painter replaced meanwhile is dropped; the current view may want another.
  if (generation == generation_) {
    picture_ = std::move(picture);
    pictureGeneration_ = generation;
    pictureLayout_ = painter_->layout();
    pictureScale_ = scale;
    update();
  }
  // The view may have zoomed while the worker ran. If the picture already has the right scale,
  // this asks for nothing and the cycle ends.
  wantSharp();
}

// The largest scale at which the whole layout fits inside the padding: 400 by 300 in an inner area
// of 800 by 450 gives min(2, 1.5) = 1.5. Small diagrams are enlarged too, and a widget no larger
// than its padding gives 0.
double DiagramViewer::fitScale() const {
  if (!painter_ || !painter_->layout()) return 1;
  const double w = painter_->layout()->width, h = painter_->layout()->height;
  const double aw = std::max(0.0, width() - 2 * kPadding), ah = std::max(0.0, height() - 2 * kPadding);
  if (w <= 0 || h <= 0) return 1;
  return std::min(aw / w, ah / h);
}

QPointF DiagramViewer::fitOrigin() const {
  if (!painter_ || !painter_->layout()) return {kPadding, kPadding};
  const double s = fitScale();
  const double aw = std::max(0.0, width() - 2 * kPadding), ah = std::max(0.0, height() - 2 * kPadding);
  // Half of the unused space goes on each side; in the example for fitScale the diagram is 600
  // wide, so 100 is added on the left.
  return {kPadding + (aw - painter_->layout()->width * s) / 2, kPadding + (ah - painter_->layout()->height * s) / 2};
}

QPointF DiagramViewer::toDiagram(QPointF widgetPoint) const {
  // Painting applies the fit first and the view after it, so the way back undoes the view first.
  const QPointF content = view_.inverted().map(widgetPoint);
  const double s = fitScale();
  return (content - fitOrigin()) / (s > 0 ? s : 1);
}

std::optional<int> DiagramViewer::nodeAt(const native::DiagramLayout& layout, QPointF pt) {
  // Goes from the last node to the first, so the later one wins where two overlap. The right and
  // bottom edges are excluded, giving a shared edge to one node.
  for (std::size_t i = layout.nodes.size(); i-- > 0;) {
    const native::DiagramNode& n = layout.nodes[i];
    if (n.x <= pt.x() && pt.x() < n.x + n.width && n.y <= pt.y() && pt.y() < n.y + n.height) return static_cast<int>(i);
  }
  return std::nullopt;
}

void DiagramViewer::paintEvent(QPaintEvent*) {
  if (!painter_ || !painter_->layout()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QPointF o = fitOrigin();
  const double s = fitScale();
  // Qt applies the left factor first: the fit's offset, then the pan and zoom.
  const QTransform full = QTransform::fromTranslate(o.x(), o.y()) * view_;
  const double scale = s * full.m11();
  // During a gesture a picture at another scale will do, and one is made on the spot, reduced if
  // necessary, if there is none.
  if (gesture_ && viewIsUniform() && (pictureCurrent() || makePicture(scale, true))) {
    drawPicture(p, full.map(QPointF(0, 0)), scale);
    logDrawn();
    return;
  }
  if (!gesture_ && restsOnPicture()) {
    // Until the picture for this view is made, the one there stands in (nothing for a new layout).
    wantSharp();
    if (pictureOfLayout()) drawPicture(p, full.map(QPointF(0, 0)), scale);
    if (pictureCurrent()) logDrawn();
    return;
  }
  // The clip is set before the transform, so it stays in widget coordinates and does not move with
  // the diagram.
  if (!clip_.isEmpty()) p.setClipPath(clip_);
  p.setTransform(view_);
  p.translate(o);
  p.scale(s, s);
  painter_->paint(p, QSizeF(painter_->layout()->width, painter_->layout()->height));
  logDrawn();
}

void DiagramViewer::drawPicture(QPainter& p, QPointF at, double scale) {
  const bool scaled = pictureScale_ != scale;
  // The picture's logical size times the change of scale: 200 device pixels at a ratio of 2, made
  // at scale 1 and shown at 1.5, cover 150.
  const QRectF target(at, QSizeF(picture_.size()) / picture_.devicePixelRatio() * (scale / pictureScale_));
  const QRect area = target.toAlignedRect() & rect();
  if (area.isEmpty()) return;
  auto draw = [&](const QRect& rows, bool alongTheClip) {
    if (alongTheClip) {
      p.setClipPath(clip_);
      p.setClipRect(rows, Qt::IntersectClip);
    } else {
      p.setClipRect(rows);
    }
    if (scaled)
      p.drawImage(target, picture_);
    else
      p.drawImage(at, picture_);
  };
  // Under a plain rectangle clip the engine blends the picture directly, on this thread; where the
  // rounded clip cuts in, bands short enough to stay off Qt's thread pool (see kPaintBandRows).
  const int rows = std::max(1, int(kPaintBandRows / devicePixelRatioF()));
  QRect whole;
  // Neighbouring bands wholly inside the clip are merged into one rectangle, which is drawn before
  // a band the clip cuts and once more at the end.
  for (int top = area.top(); top <= area.bottom(); top += rows) {
    // QRect's bottom is inclusive, hence the 1: rows 0 to 99 in bands of 40 give heights of 40, 40
    // and 20.
    const QRect band(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top));
    if (clip_.isEmpty() || clip_.contains(QRectF(band))) {
      whole = whole.isNull() ? band : whole.united(band);
      continue;
    }
    if (!whole.isNull()) draw(std::exchange(whole, QRect()), false);
    draw(band, true);
  }
  if (!whole.isNull()) draw(whole, false);
}

void DiagramViewer::logDrawn() {
  // One message per painter installed, since setDiagram clears the flag and repaints do not.
  if (drawnLogged_) return;
  drawnLogged_ = true;
  const native::DiagramLayout& l = *painter_->layout();
  const QPoint at = mapToGlobal(QPoint(0, 0));
  qCInfo(lcDiagram).noquote() << QStringLiteral("diagram drawn %1 nodes %2 edges at %3,%4,%5,%6")
                                     .arg(l.nodes.size())
                                     .arg(l.edges.size())
                                     .arg(at.x())
                                     .arg(at.y())
                                     .arg(width())
                                     .arg(height());
}

QSize DiagramViewer::pictureSize(double scale) const {
  const native::DiagramLayout& l = *painter_->layout();
  const qreal dpr = devicePixelRatioF();
  // Rounded up with a spare pixel, so fractions at the right and bottom are not cut off: 400 wide
  // at scale 1.25 and ratio 2 gives 1001.
  return {int(std::ceil(l.width * scale * dpr)) + 1, int(std::ceil(l.height * scale * dpr)) + 1};
}

bool DiagramViewer::withinBudget(QSize size) const {
  // A picture much larger than the view costs more to draw than the visible part alone.
  const qreal dpr = devicePixelRatioF();
  // The limit is twice the view's device pixels: 800,000 for 800 by 500 at ratio 1. The product is
  // taken in double so that large sizes cannot overflow an int.
  return !size.isEmpty() && double(size.width()) * size.height() <= 2.0 * width() * height() * dpr * dpr;
}

// Renders at once on the calling thread, unlike wantSharp. With `capped` an oversized picture is
// made at a smaller scale; without it the call returns false.
bool DiagramViewer::makePicture(double scale, bool capped) {
  const qreal dpr = devicePixelRatioF();
  double at = scale;
  if (!withinBudget(pictureSize(at))) {
    if (!capped) return false;
    const QSize full = pictureSize(scale);
    // Pixels grow with the square of the scale, hence the root: a picture four times over the
    // limit gets 0.5 × 0.99 of its scale. The 0.99 leaves room for pictureSize rounding up.
    at = scale * std::sqrt(2.0 * width() * height() * dpr * dpr / (double(full.width()) * full.height())) * 0.99;
    if (!withinBudget(pictureSize(at))) return false;
  }
  if (pictureCurrent() && pictureScale_ == at) return true;
  picture_ = QImage(pictureSize(at), QImage::Format_ARGB32_Premultiplied);
  picture_.setDevicePixelRatio(dpr);
  paintPicture(picture_, *painter_, at);
  pictureGeneration_ = generation_;
  pictureLayout_ = painter_->layout();
  pictureScale_ = at;
  return true;
}

void DiagramViewer::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  pressed_ = true;
  panning_ = false;
  pressAt_ = lastAt_ = e->position();
}

void DiagramViewer::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  // Until the pointer has moved this far, the press may still be a tap.
  if (!panning_ && (e->position() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
  panning_ = true;
  // `lastAt_` is still the press point when panning starts, so the first step includes the
  // threshold distance and the diagram stays under the pointer.
  const QPointF d = e->position() - lastAt_;
  lastAt_ = e->position();
  // A wheel step just before the drag must not settle the view in the middle of it.
  settleTimer_.stop();
  gestureStep(view_ * QTransform::fromTranslate(d.x(), d.y()));
}

void DiagramViewer::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
  pressed_ = false;
  if (panning_) {
    settle();
    return;
  }
  if (!painter_ || !painter_->layout() || !onTap_) return;
  // Only the diagram's own canvas takes taps, not the padding around it.
  const QPointF at = toDiagram(e->position());
  const native::DiagramLayout& l = *painter_->layout();
  if (at.x() < 0 || at.y() < 0 || at.x() >= l.width || at.y() >= l.height) return;
  // A tap on empty canvas is reported too, as no node.
  onTap_(nodeAt(l, at));
}

void DiagramViewer::wheelEvent(QWheelEvent* e) {
  const double current = std::sqrt(std::abs(view_.determinant()));
  // A usual wheel notch of 120 zooms by about 1.2, and the same notch back undoes it.
  double factor = std::pow(1.0015, e->angleDelta().y());
  // The resulting zoom is clamped, not the step; at a limit the factor becomes 1 and the view
  // stays put.
  factor = std::clamp(current * factor, kMinZoom, kMaxZoom) / (current > 0 ? current : 1);
  const QPointF c = e->position();
  // Moves the pointer's position to the origin, scales and moves back, so the spot under the
  // pointer stays where it is.
  gestureStep(view_ * QTransform::fromTranslate(-c.x(), -c.y()) * QTransform::fromScale(factor, factor) *
              QTransform::fromTranslate(c.x(), c.y()));
  if (!pressed_) settleTimer_.start();
  e->accept();
}
