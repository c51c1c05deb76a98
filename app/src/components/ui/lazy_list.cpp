/*
 * Shows a long column of rows while keeping widgets only for those near the view. Row heights,
 * estimated or measured, are summed into tops, and these give the scroll range, the row at an
 * offset and each widget's position. Scrolling, resizing and setRows lead straight to layoutRows,
 * which builds, measures, places and drops rows; a row's own layout request reaches it through a
 * zero timer. Heights must be followed by recomputeTops, and then updateRange, before offsets are
 * used again.
 */
#include "components/ui/lazy_list.h"

#include "components/ui/kit_scroll_bar.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

LazyList::LazyList(QWidget* parent) : QAbstractScrollArea(parent) {
  useKitScrollBars(this);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(40);
  connect(&anim_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
}

// Stops the animation before members go, as its handler writes to the scroll bar. Built rows are
// children of the viewport, which deletes them.
LazyList::~LazyList() { anim_.stop(); }

void LazyList::setRows(int count, Builder build, Estimator estimate, bool keepOffset) {
  anim_.stop();
  const int keep = keepOffset ? offset() : 0;
  for (auto& [i, w] : built_) {
    w->removeEventFilter(this);
    delete w;
  }
  built_.clear();
  build_ = std::move(build);
  estimate_ = std::move(estimate);
  width_ = viewport()->width();
  heights_.assign(static_cast<size_t>(std::max(0, count)), 0);
  measured_.assign(heights_.size(), 0);
  // Heights are at least 1, so tops strictly increase and indexAt has one answer for each offset.
  for (int i = 0; i < count; ++i) heights_[static_cast<size_t>(i)] = std::max(1, estimate_ ? estimate_(i, width_) : 40);
  builds_ = 0;
  recomputeTops();
  updateRange();
  verticalScrollBar()->setValue(std::min(keep, maximumOffset()));
  // Setting the value above triggers a layout only if the value changes, so the new rows need this
  // explicit call.
  layoutRows();
}

QWidget* LazyList::rowWidget(int index) const {
  auto it = built_.find(index);
  return it == built_.end() ? nullptr : it->second;
}

int LazyList::rowTop(int index) const { return tops_[static_cast<size_t>(std::clamp(index, 0, count()))]; }
int LazyList::rowHeight(int index) const { return heights_[static_cast<size_t>(index)]; }
int LazyList::contentHeight() const { return tops_.empty() ? 0 : tops_.back(); }
int LazyList::maximumOffset() const { return std::max(0, contentHeight() - viewport()->height()); }
int LazyList::offset() const { return verticalScrollBar()->value(); }

// Heights 40, 60 and 50 give tops 0, 40, 100 and 150; the extra last entry is the content height.
void LazyList::recomputeTops() {
  tops_.assign(heights_.size() + 1, 0);
  for (size_t i = 0; i < heights_.size(); ++i) tops_[i + 1] = tops_[i] + heights_[i];
}

// The search leaves out the final total, so a y past the end gives the last row. With tops 0, 40,
// 100 and total 150, y 99 gives row 1 and y 100 gives row 2. Needs at least one row.
int LazyList::indexAt(int y) const {
  // The last row whose top is at or above y.
  auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
  return std::max(0, static_cast<int>(it - tops_.begin()) - 1);
}

int LazyList::measure(QWidget* row) const {
  const int w = viewport()->width();
  const int h = row->hasHeightForWidth() ? row->heightForWidth(w) : row->sizeHint().height();
  return std::max(1, h);
}

void LazyList::updateRange() {
  QScrollBar* bar = verticalScrollBar();
  // With the view height as page, range plus page equals the content height once it exceeds the
  // view, so the thumb shows the visible share.
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setRange(0, maximumOffset());
}

void LazyList::layoutRows() {
  scheduled_ = false;
  // Changing the range or value below calls scrollContentsBy, and laying_ keeps that from starting
  // a nested layout.
  if (laying_ || !build_) return;
  laying_ = true;
  const int w = viewport()->width();
  // A new width invalidates every height. Unbuilt rows get a fresh estimate, while built ones keep
  // their old height until measured again.
  if (w != width_) {
    width_ = w;
    for (size_t i = 0; i < heights_.size(); ++i)
      if (!built_.count(static_cast<int>(i))) {
        measured_[i] = 0;
        heights_[i] = std::max(1, estimate_ ? estimate_(static_cast<int>(i), w) : 40);
      }
    for (auto& [i, row] : built_) measured_[static_cast<size_t>(i)] = 0;
    recomputeTops();
  }
  const int vh = viewport()->height();
  int first = 0, last = -1;
  // Measuring can move rows; a few passes settle the view (each pass builds only what shows).
  for (int pass = 0; pass < 4 && count() > 0; ++pass) {
    const int off = offset();
    const int anchor = indexAt(off);
    // Remembers how far the view has scrolled into its top row. At offset 500 with that top at 480
    // the delta is 20; if rows above grow by 30, the offset becomes 530 and the row stays put.
    const int anchorDelta = off - tops_[static_cast<size_t>(anchor)];
    first = indexAt(std::max(0, off - kOverscan));
    last = first;
    bool changed = false;
    for (int i = first; i < count(); ++i) {
      if (tops_[static_cast<size_t>(i)] > off + vh + kOverscan) break;
      last = i;
      QWidget* row = rowWidget(i);
      if (!row) {
        row = build_(i);
        row->setParent(viewport());
        row->installEventFilter(this);
        built_[i] = row;
        ++builds_;
      }
      if (!measured_[static_cast<size_t>(i)]) {
        const int h = measure(row);
        measured_[static_cast<size_t>(i)] = 1;
        if (h != heights_[static_cast<size_t>(i)]) {
          heights_[static_cast<size_t>(i)] = h;
          changed = true;
          // Done at once, because the loop's stop test reads the next row's top.
          recomputeTops();
        }
      }
    }
    if (!changed) break;
    // The range must grow first, or the bar would clamp the corrected value to its old maximum. A
    // running animation sets the value itself, so no correction is made then.
    updateRange();
    if (!animating())
      verticalScrollBar()->setValue(std::min(tops_[static_cast<size_t>(anchor)] + anchorDelta, maximumOffset()));
  }
  updateRange();
  // Read again, since the passes and the range update can have moved the value.
  const int off = offset();
  // Rows well outside the view are dropped; they are built again when they return.
  for (auto it = built_.begin(); it != built_.end();) {
    const int i = it->first;
    if (i < first - 2 || i > last + 2) {
      it->second->removeEventFilter(this);
      it->second->hide();
      // Deletion waits for the event loop, so a row whose own event led here is not destroyed
      // during that call; it is hidden meanwhile.
      it->second->deleteLater();
      it = built_.erase(it);
    } else {
      it->second->setGeometry(0, tops_[static_cast<size_t>(i)] - off, w, heights_[static_cast<size_t>(i)]);
      if (!it->second->isVisible()) it->second->show();
      ++it;
    }
  }
  laying_ = false;
}

// Several requests before the timer fires share one layout. A direct layoutRows clears the flag,
// leaving the timer nothing to do.
void LazyList::scheduleLayout() {
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    if (scheduled_) layoutRows();
  });
}

void LazyList::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  updateRange();
  layoutRows();
}

// The deltas are unused because rows are placed from the absolute offset.
void LazyList::scrollContentsBy(int, int) {
  if (!laying_) layoutRows();
}

bool LazyList::viewportEvent(QEvent* event) { return QAbstractScrollArea::viewportEvent(event); }

bool LazyList::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    for (auto& [i, row] : built_)
      if (row == watched) {
        // Only marks the height as stale; the row still receives the event, and measuring waits
        // for the scheduled layout.
        measured_[static_cast<size_t>(i)] = 0;
        scheduleLayout();
        break;
      }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

void LazyList::animateTo(int target, int ms, QEasingCurve curve) {
  anim_.stop();
  target = std::clamp(target, 0, maximumOffset());
  if (ms <= 0) {
    verticalScrollBar()->setValue(target);
    return;
  }
  anim_.setStartValue(offset());
  anim_.setEndValue(target);
  anim_.setDuration(ms);
  anim_.setEasingCurve(curve);
  anim_.start();
}

// For a row top of 1000, a view 600 high and alignment 0.25, the target is 850. The top can rest
// on estimates for rows not yet measured. Indexes outside the list are ignored.
void LazyList::scrollToRow(int index, double alignment, int ms, QEasingCurve curve) {
  if (index < 0 || index >= count()) return;
  animateTo(rowTop(index) - static_cast<int>(alignment * viewport()->height()), ms, curve);
}
