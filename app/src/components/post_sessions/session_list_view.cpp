/*
 * Lays out a long list of variable-height cards while creating widgets for just the rows near the
 * viewport. Rows start with remembered or estimated heights, which restack() turns into tops and a
 * scroll range. relayout() then gives the rows in range a card, measures it and repeats while real
 * heights differ from the assumed ones. New rows, resizes and scrolling all end in relayout(),
 * which relies on rows_, heights_ and tops_ having matching indices.
 */
#include "components/post_sessions/session_list_view.h"

#include "components/post_sessions/session_card.h"
#include "components/ui/kit_scroll_bar.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <unordered_set>

namespace {
constexpr int kKeptCards = 48;  // cards kept, placed or hidden, so a list that comes back reuses them
}

SessionListView::SessionListView(QWidget* parent) : QAbstractScrollArea(parent) {
  useKitScrollBars(this);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(40);
}

void SessionListView::setRows(std::vector<Row> rows) {
  rows_ = std::move(rows);
  measureAll();
  relayout();
}

// The three vectors are emptied together because relayout() uses one index for all of them. A
// resize or scroll before the next setRows then finds no rows instead of following pointers whose
// targets are gone.
void SessionListView::forgetRows() {
  rows_.clear();
  heights_.clear();
  tops_.clear();
}

std::vector<SessionCard*> SessionListView::placedCards() const { return placed_; }

int SessionListView::contentWidth() const { return std::max(0, viewport()->width() - kRight); }

int SessionListView::estimate(const Row& row) const {
  const bool company = !row.summary->companyName.value_or(QString()).isEmpty();
  const bool logo = company && !row.summary->companyDomain.value_or(QString()).isEmpty();
  const bool wide = SessionCard::wideAt(width_);
  // The key packs four flags into bits: a wide card with a company, no logo and a report gives 1 +
  // 2 + 8 = 11. relayout() builds the same key when it stores a measured height, so both must
  // change together.
  const int key = int(wide) | int(company) << 1 | int(logo) << 2 | int(row.report != nullptr) << 3;
  if (auto it = estimates_.find(key); it != estimates_.end()) return it->second;
  // No card of this shape has been measured yet, so any height with the same wide bit stands in,
  // and the constants serve only until one exists.
  for (const auto& [k, h] : estimates_)
    if ((k & 1) == int(wide)) return h;
  return wide ? 110 : 170;
}

int SessionListView::knownHeight(const Row& row) const {
  // A remembered height counts only for the same width and an equal summary, since either can
  // change how the card wraps.
  auto it = measured_.find(row.summary->isarId);
  if (it != measured_.end() && it->second.width == width_ && it->second.summary == *row.summary)
    return it->second.height;
  return estimate(row);
}

void SessionListView::measureAll() {
  // width_ is set first because knownHeight() and estimate() read it.
  width_ = contentWidth();
  heights_.resize(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) heights_[i] = knownHeight(rows_[i]);
}

void SessionListView::restack() {
  tops_.resize(rows_.size());
  int y = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    tops_[i] = y;
    // The gap goes between rows only. Heights 100 and 120 give tops 0 and 112 and a total of 232 +
    // 24 = 256, so a viewport 200 high can scroll by 56.
    y += heights_[i] + (i + 1 < rows_.size() ? kSpacing : 0);
  }
  const int total = rows_.empty() ? 0 : y + kBottom;
  const int view = viewport()->height();
  verticalScrollBar()->setPageStep(view);
  verticalScrollBar()->setRange(0, std::max(0, total - view));
}

void SessionListView::setDatabase(ObjectDatabase db) {
  if (db == db_) return;
  db_ = std::move(db);
  for (SessionCard* c : cards_) delete c;
  cards_.clear();
  placed_.clear();
  // Heights are remembered by record id, which means nothing in another database. estimates_ can
  // stay, as it depends on a card's shape alone.
  measured_.clear();
}

void SessionListView::relayout() {
  // Changing the scroll bar's range or value below can call scrollContentsBy() at once, which
  // would start a second layout inside this one.
  if (inLayout_) return;
  inLayout_ = true;
  if (contentWidth() != width_) measureAll();
  const int w = width_;
  std::vector<int> range;
  std::vector<SessionCard*> inRange;
  // Measured heights move the tops and so can bring other rows into range. Passes stop once no
  // height changes, and four is the cap.
  for (int pass = 0; pass < 4; ++pass) {
    restack();
    const int y = verticalScrollBar()->value();
    const int bottom = y + viewport()->height() + kMargin;
    const auto first = std::partition_point(tops_.begin(), tops_.end(), [&](int top) { return top < y - kMargin; });
    // Steps back one row, as the one before the first match may still reach into the margin. At y
    // 1000 the limit is 760: a row at 732 with height 110 ends at 842 and belongs in range.
    std::size_t i = first == tops_.begin() ? 0 : static_cast<std::size_t>(first - tops_.begin()) - 1;
    range.clear();
    for (; i < rows_.size() && tops_[i] <= bottom; ++i)
      if (tops_[i] + heights_[i] >= y - kMargin) range.push_back(static_cast<int>(i));

    // Rows whose session already has a card keep it; the others take a card no such row needs.
    std::unordered_map<objectdb::Id, SessionCard*> byId;
    for (SessionCard* c : cards_) byId.emplace(c->summary().isarId, c);
    std::unordered_set<SessionCard*> taken;
    inRange.assign(range.size(), nullptr);
    for (std::size_t k = 0; k < range.size(); ++k)
      if (auto it = byId.find(rows_[static_cast<std::size_t>(range[k])].summary->isarId); it != byId.end()) {
        inRange[k] = it->second;
        taken.insert(it->second);
      }
    std::unordered_set<objectdb::Id> listed;
    listed.reserve(rows_.size());
    for (const Row& r : rows_) listed.insert(r.summary->isarId);
    std::vector<SessionCard*> free;
    for (SessionCard* c : cards_)
      if (!taken.count(c)) free.push_back(c);
    // Cards of sessions no longer listed go first; those of listed rows out of view after.
    std::stable_partition(free.begin(), free.end(), [&](SessionCard* c) { return !listed.count(c->summary().isarId); });
    std::size_t nextFree = 0;
    bool changed = false;
    int shift = 0;
    for (std::size_t k = 0; k < range.size(); ++k) {
      const Row& row = rows_[static_cast<std::size_t>(range[k])];
      // A reference, so a reused or new card lands in inRange directly.
      SessionCard*& card = inRange[k];
      if (!card && nextFree < free.size()) card = free[nextFree++];
      auto report = [&] { return row.report ? std::optional(*row.report) : std::nullopt; };
      if (!card) {
        card = new SessionCard(db_, *row.summary, report(), viewport());
        cards_.push_back(card);
      } else if (!(card->summary() == *row.summary)) {
        // The report comes from the summary's evaluationJson: an equal summary has it already.
        card->setData(db_, *row.summary, report());
      }
      const int h = card->heightForWidth(w);
      // Keeps its own copy of the summary, because the row's pointer is good only until the next
      // setRows.
      measured_[row.summary->isarId] = Measured{w, *row.summary, h};
      const bool company = !row.summary->companyName.value_or(QString()).isEmpty();
      const bool logo = company && !row.summary->companyDomain.value_or(QString()).isEmpty();
      estimates_[int(SessionCard::wideAt(w)) | int(company) << 1 | int(logo) << 2 | int(row.report != nullptr) << 3] =
          h;
      const std::size_t at = static_cast<std::size_t>(range[k]);
      if (h != heights_[at]) {
        // A row above the viewport that grows or shrinks moves the rows in view: follow them.
        if (tops_[at] + heights_[at] <= y) shift += h - heights_[at];
        heights_[at] = h;
        changed = true;
      }
    }
    if (!changed) break;
    // The range has to include the new heights before setValue(), which clamps to it.
    restack();
    if (shift) verticalScrollBar()->setValue(y + shift);
  }
  // Read again, since the passes may have moved or clamped the scroll position.
  const int y = verticalScrollBar()->value();
  std::unordered_set<SessionCard*> placed(inRange.begin(), inRange.end());
  for (std::size_t k = 0; k < range.size(); ++k) {
    const std::size_t at = static_cast<std::size_t>(range[k]);
    inRange[k]->setGeometry(0, tops_[at] - y, w, heights_[at]);
    inRange[k]->show();
  }
  std::vector<SessionCard*> kept;
  // Placed cards are all kept, even beyond the limit; 12 placed ones leave space for 36 hidden
  // ones.
  int spare = std::max(0, kKeptCards - static_cast<int>(placed.size()));
  for (SessionCard* c : cards_) {
    if (placed.count(c)) {
      kept.push_back(c);
    } else if (spare > 0) {
      c->hide();
      kept.push_back(c);
      --spare;
    } else {
      delete c;
    }
  }
  cards_ = std::move(kept);
  placed_ = std::move(inRange);
  inLayout_ = false;
}

void SessionListView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  relayout();
}

// Nothing is shifted by the deltas: relayout() positions the cards from the scroll bar's value.
void SessionListView::scrollContentsBy(int, int) { relayout(); }

bool SessionListView::viewportEvent(QEvent* e) {
  const bool handled = QAbstractScrollArea::viewportEvent(e);
  if (e->type() == QEvent::Resize) relayout();
  return handled;
}
