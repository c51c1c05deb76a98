/*
 * Lays the answer pages out in a row and moves along them by one fractional position, pos_, where
 * 1.5 is halfway between the second and third pages. Dragging, the horizontal wheel and the snap
 * animation each write pos_ and then call placePages, which derives every page's geometry from it.
 * Drags and wheel turns end in snapTo, so the row comes to rest on a whole page. settledPage_
 * remembers the last page at rest, and onPageChanged fires only when a snap finishes on a
 * different one.
 */
#include "components/session/answer_pages.h"

#include "components/session/current_answer_view.h"
#include "components/ui/markdown_view.h"
#include "components/ui/scroll_column.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr int kDragSlop = 10;

QScrollArea* newPageScroll(QWidget* parent, CurrentAnswerView* view) {
  auto* scroll = new ScrollColumn({.margins = hud_style::pages::kPageMargins, .bar = false}, parent);
  scroll->column()->addWidget(view);
  // The stretch takes up the spare height, so a short answer stays at the top of its page.
  scroll->column()->addStretch(1);
  return scroll;
}
}  // namespace

AnswerPages::AnswerPages(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hudAnswer"));
  placeholderBox_ = new QWidget(this);
  auto* column = new QVBoxLayout(placeholderBox_);
  column->setContentsMargins(hud_style::pages::kWaitingMargins);
  placeholder_ = new CurrentAnswerView(placeholderBox_);
  placeholder_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  column->addWidget(placeholder_);
  snap_.setDuration(kSnapMs);
  snap_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&snap_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    pos_ = v.toDouble();
    placePages();
  });
  // Stopping a snap midway does not emit finished, so an interrupted snap reports no page, and
  // neither does one that swings back to the settled page.
  connect(&snap_, &QVariantAnimation::finished, this, [this] {
    const int page = currentPage();
    if (page != settledPage_) {
      settledPage_ = page;
      if (onPageChanged) onPageChanged(page);
    }
  });
  // Each wheel event restarts this timer, so the snap begins only once the wheel has been quiet
  // for the whole interval.
  wheelSettle_.setSingleShot(true);
  wheelSettle_.setInterval(hud_style::pages::kWheelSettleMs);
  connect(&wheelSettle_, &QTimer::timeout, this, [this] { snapTo(currentPage()); });
}

int AnswerPages::currentPage() const {
  if (pages_.empty()) return 0;
  // The clamp matters when setTurns has shortened the list during a swipe: pos_ 2.0 with two pages
  // left gives 1.
  return std::clamp(int(std::lround(pos_)), 0, int(pages_.size()) - 1);
}

QScrollArea* AnswerPages::pageScroll(int index) const {
  return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)].scroll : nullptr;
}

CurrentAnswerView* AnswerPages::pageView(int index) const {
  return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)].view : nullptr;
}

void AnswerPages::setView(Page& page, bool busy) {
  std::function<void()> retry;
  if (!busy) {
    // The callback kept by the view holds the node weakly, so it does not extend the node's life;
    // after the node is gone a retry does nothing.
    std::weak_ptr<TranscriptNode> weak = page.node;
    retry = [this, weak] {
      if (auto node = weak.lock(); node && onRetry) onRetry(node);
    };
  }
  page.view->setNode(page.node, std::move(retry));
}

void AnswerPages::setTurns(const QList<std::shared_ptr<TranscriptNode>>& turns, bool busy) {
  std::vector<Page> next;
  next.reserve(size_t(turns.size()));
  for (const auto& turn : turns) {
    auto it = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.id == turn->id && p.scroll; });
    if (it != pages_.end()) {
      next.push_back(*it);
      // Clearing the old entry marks its widgets as taken: the deletion loop below skips them, and
      // a second turn with the same id gets a page of its own.
      it->scroll = nullptr;
    } else {
      auto* view = new CurrentAnswerView;
      QScrollArea* scroll = newPageScroll(this, view);
      scroll->viewport()->installEventFilter(this);
      view->markdown()->installEventFilter(this);
      next.push_back({turn->id, turn, scroll, view});
    }
    // A kept page still takes the new node, because refreshTurn finds pages by pointer and not by
    // id.
    next.back().node = turn;
    setView(next.back(), busy);
  }
  for (const Page& gone : pages_)
    if (gone.scroll) delete gone.scroll;
  pages_ = std::move(next);
  placeholderBox_->setVisible(pages_.empty());
  // While a drag or snap is moving pos_ it is left alone here; at rest, going from three pages to
  // two brings 2.0 back to 1.0.
  if (!pages_.empty() && !settling() && !dragging_) pos_ = std::clamp(pos_, 0.0, double(pages_.size() - 1));
  settledPage_ = std::clamp(settledPage_, 0, std::max(0, int(pages_.size()) - 1));
  placePages();
}

void AnswerPages::refreshTurn(const std::shared_ptr<TranscriptNode>& node, bool busy) {
  for (Page& page : pages_)
    if (page.node == node) setView(page, busy);
}

void AnswerPages::showPage(int index, bool animate) {
  if (pages_.empty()) return;
  index = std::clamp(index, 0, int(pages_.size()) - 1);
  if (animate && isVisible()) {
    snapTo(index);
    return;
  }
  // A running snap would overwrite the position set below. This direct jump updates settledPage_
  // itself, so onPageChanged is not called.
  snap_.stop();
  pos_ = index;
  settledPage_ = index;
  placePages();
}

void AnswerPages::snapTo(int index) {
  snap_.stop();
  index = std::clamp(index, 0, std::max(0, int(pages_.size()) - 1));
  snap_.setStartValue(pos_);
  snap_.setEndValue(double(index));
  snap_.start();
}

void AnswerPages::resizeEvent(QResizeEvent*) {
  placeholderBox_->setGeometry(rect());
  placePages();
}

void AnswerPages::placePages() {
  const int w = width(), h = height();
  for (int i = 0; i < int(pages_.size()); ++i) {
    QScrollArea* s = pages_[size_t(i)].scroll;
    // With a width of 400 and pos_ at 1.25, page 1 sits at -100 and page 2 at 300, while pages 0
    // and 3 are a full page or more away and hidden.
    const double offset = (i - pos_) * w;
    // Only the pages in view are shown; the others keep their place and offset, hidden.
    const bool inView = std::abs(i - pos_) < 1.0;
    if (inView) {
      s->setGeometry(int(std::lround(offset)), 0, w, h);
      if (!s->isVisible()) s->show();
    } else if (s->isVisible()) {
      s->hide();
    }
    if (!inView && s->size() != QSize(w, h)) s->resize(w, h);
  }
}

bool AnswerPages::press(QPointF global) {
  pressed_ = true;
  dragging_ = false;
  start_ = global;
  startPos_ = pos_;
  return false;
}

bool AnswerPages::move(QPointF global) {
  if (!pressed_ || pages_.size() < 2 || width() <= 0) return false;
  const QPointF d = global - start_;
  if (!dragging_) {
    // A move of 12 across and 20 down stays with the text; 12 across and 5 down starts a swipe.
    if (std::abs(d.x()) < kDragSlop || std::abs(d.x()) < std::abs(d.y())) return false;
    dragging_ = true;
    snap_.stop();
    wheelSettle_.stop();
    // The text may have begun a selection before the drag passed the slop, so it is dropped.
    for (const Page& p : pages_) p.view->markdown()->clearSelection();
  }
  const double max = double(pages_.size() - 1);
  // Dragging 100 left on a width of 400 moves pos_ from 1.0 to 1.25. The ends give by at most 0.15
  // of a page.
  pos_ = std::clamp(startPos_ - d.x() / width(), -0.15, max + 0.15);
  placePages();
  return true;
}

bool AnswerPages::release(QPointF global) {
  pressed_ = false;
  if (!dragging_) return false;
  dragging_ = false;
  const double moved = -(global.x() - start_.x()) / std::max(1, width());
  // A short drag returns to the page nearest the start. Floor and ceil handle a press caught
  // between pages: from 1.4, a long drag left goes to 2 and one right goes to 1. snapTo clamps
  // targets beyond either end.
  int target = int(std::lround(startPos_));
  // A fifth of the width is enough to turn the page.
  if (moved > 0.2)
    target = int(std::floor(startPos_)) + 1;
  else if (moved < -0.2)
    target = int(std::ceil(startPos_)) - 1;
  snapTo(target);
  return true;
}

void AnswerPages::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) press(e->globalPosition());
  e->accept();
}
void AnswerPages::mouseMoveEvent(QMouseEvent* e) { move(e->globalPosition()); }
void AnswerPages::mouseReleaseEvent(QMouseEvent* e) { release(e->globalPosition()); }

void AnswerPages::wheelEvent(QWheelEvent* e) {
  const QPoint d = e->angleDelta();
  if (pages_.size() < 2 || std::abs(d.x()) <= std::abs(d.y()) || width() <= 0) {
    e->ignore();
    return;
  }
  snap_.stop();
  // Without pixel deltas, one notch of 120 moves a quarter of a page; with them, the pages follow
  // the pixel distance exactly.
  const double step = e->pixelDelta().isNull() ? d.x() / 120.0 * 0.25 : double(e->pixelDelta().x()) / width();
  pos_ = std::clamp(pos_ - step, -0.15, double(pages_.size() - 1) + 0.15);
  placePages();
  wheelSettle_.start();
  e->accept();
}

// Presses pass through so the text can still select; once a swipe is under way, moves and the
// release are swallowed. Global coordinates give all the watched widgets one common frame.
bool AnswerPages::eventFilter(QObject* watched, QEvent* event) {
  // Drags that start on the pages' text reach the swipe too; a sideways one becomes a swipe.
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton) press(e->globalPosition());
      return false;
    }
    case QEvent::MouseMove:
      return move(static_cast<QMouseEvent*>(event)->globalPosition());
    case QEvent::MouseButtonRelease:
      return release(static_cast<QMouseEvent*>(event)->globalPosition());
    default:
      return QWidget::eventFilter(watched, event);
  }
}
