/*
 * Shows the stored sessions under a search box and a type filter, and follows the live summary
 * stream of one database. New lists, read errors, typed text and a chosen type all end in refresh,
 * which decides from db_, list_ and error_ which page is shown and which sessions are listed. The
 * rows given to the list view are raw pointers into list_ and reviews_, so they have to be let go
 * before either is replaced. An application-wide event filter turns Ctrl+K into focus on the
 * search box while the page is in front.
 */
#include "components/post_sessions/sessions_page.h"

#include "components/post_sessions/history_style.h"
#include "components/post_sessions/history_widgets.h"
#include "components/post_sessions/session_card.h"
#include "components/post_sessions/session_list_view.h"
#include "components/ui/navigator.h"
#include "components/ui/painted_box.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/progress_ring.h"
#include "components/ui/segmented_picker.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "theme.h"

#include <engine/task.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using namespace history_style;

TextView* centred(const QString& text, QColor color) {
  auto* t = new TextView(text, kPageMessage.withColor(color));
  t->setAlignment(Qt::AlignHCenter);
  return t;
}

// Only a picture of the shortcut; the key itself is handled in handleKey, so the text here has to
// be kept in step with the test there.
QWidget* keyBadge(const AppPalette& pal) {
  auto* box = new PaintedBox(PaintedBoxProps{pal.surfaceHigh, pal.border, kKeyBadgeBorderWidth, kKeyBadgeRadius});
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(kKeyBadgePadding);
  l->addWidget(new TextView(QStringLiteral("Ctrl+K"), kKeyBadge.withColor(pal.textSecondary)));
  return box;
}

}  // namespace

DatabaseUnavailable::DatabaseUnavailable(QWidget* parent) : QWidget(parent) {
  const AppPalette& pal = PaletteScope::of(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // This stretch and its twin at the end share the spare height and so centre the block.
  col->addStretch(1);
  auto* box = new PaintedBox(
      PaintedBoxProps{withOpacity(pal.danger, kUnavailableFillOpacity), Qt::transparent, 0, kUnavailableRadius});
  auto* bl = new QHBoxLayout(box);
  bl->setContentsMargins(kUnavailablePadding);
  bl->addWidget(new IconView(Icons::errorBadge, kUnavailableIconSize, pal.danger));
  col->addWidget(box, 0, Qt::AlignHCenter);
  col->addSpacing(kUnavailableTitleGap);
  auto* title = new TextView(QStringLiteral("Database unavailable"), kUnavailableTitle.withColor(pal.textPrimary));
  title->setAlignment(Qt::AlignHCenter);
  col->addWidget(title);
  col->addSpacing(kUnavailableHintGap);
  auto* hint =
      new TextView(QStringLiteral("Restart Vantrelle to reconnect."), kUnavailableHint.withColor(pal.textSecondary));
  hint->setAlignment(Qt::AlignHCenter);
  col->addWidget(hint);
  col->addStretch(1);
}

SessionsPage::SessionsPage(ObjectDatabase db, QWidget* parent) : QWidget(parent) {
  const AppPalette& pal = PaletteScope::of(this);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(kPageMargins);
  outer->setSpacing(0);
  auto* column = new QWidget;
  column->setMaximumWidth(kPageMaxWidth);
  outer->addStretch(1);
  // Against the stretch of 1 on either side, 1000 gives the column nearly all the width: of 1002
  // pixels it would get 1000. Once it reaches its maximum width, the two sides share the rest
  // equally and keep it centred.
  outer->addWidget(column, 1000);
  outer->addStretch(1);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  col->addWidget(new TextView(QStringLiteral("Sessions"), kPageTitle.withColor(pal.textPrimary)));
  col->addSpacing(kSubtitleGap);
  subtitle_ = new TextView(QString(), kPageSubtitle.withColor(pal.textSecondary));
  subtitle_->setFixedHeight(kSubtitleHeight);
  col->addWidget(subtitle_);

  stage_ = new QStackedWidget;
  col->addWidget(stage_, 1);

  auto* unavailable = new QWidget;
  auto* ul = new QVBoxLayout(unavailable);
  ul->setContentsMargins(0, kBodyTop, 0, 0);
  ul->addWidget(new DatabaseUnavailable, 1);
  // The order in which pages are added to stage_ fixes their numbers, which refresh uses directly:
  // 0 for the unavailable notice, 1 for the empty list, 2 for the main page.
  stage_->addWidget(unavailable);

  auto* empty = new QWidget;
  auto* el = new QVBoxLayout(empty);
  el->setContentsMargins(0, 0, 0, 0);
  el->addStretch(1);
  emptyText_ = centred(QStringLiteral("No practice sessions yet."), pal.textSecondary);
  el->addWidget(emptyText_);
  el->addStretch(1);
  stage_->addWidget(empty);

  main_ = new QWidget;
  auto* ml = new QVBoxLayout(main_);
  ml->setContentsMargins(0, kBodyTop, 0, 0);
  ml->setSpacing(0);
  auto* filters = new QHBoxLayout;
  filters->setSpacing(0);
  PremiumTextBoxProps sp;
  sp.controller = &searchText_;
  sp.maxLines = 1;
  sp.placeholder = QStringLiteral("Search past sessions...");
  sp.placeholderColor = pal.textSecondary;
  auto* glyph = new QWidget;
  auto* gl = new QHBoxLayout(glyph);
  gl->setContentsMargins(0, 0, 0, 0);
  gl->addWidget(new IconView(Icons::search, kSearchGlyphSize, pal.textSecondary));
  sp.prefix = glyph;
  sp.suffix = keyBadge(pal);
  sp.padding = kSearchPadding;
  search_ = new PremiumTextBox(sp);
  search_->setFixedSize(kSearchSize);
  filters->addWidget(search_, 0, Qt::AlignTop);
  filters->addSpacing(kFiltersGap);
  SegmentedPickerProps<std::optional<InterviewType>> pp;
  // The empty optional is a real option here, labelled "All"; setFilter receives it like any type,
  // and refresh then filters nothing out by type.
  pp.options.push_back(std::nullopt);
  for (InterviewType t : kInterviewTypes) pp.options.push_back(t);
  pp.selected = std::nullopt;
  pp.label = [](const std::optional<InterviewType>& t) { return t ? label(*t) : QStringLiteral("All"); };
  pp.onSelected = [this](const std::optional<InterviewType>& t) { setFilter(t); };
  auto* picker = new SegmentedPicker<std::optional<InterviewType>>(pp);
  picker_ = picker;
  // The pills shrink to the width left beside the search box instead of widening the page.
  picker->setScaleToFit(true);
  QSizePolicy fill(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // setSizePolicy replaces the whole policy, so the height-for-width flag has to be set on the new
  // one or it would be lost.
  fill.setHeightForWidth(true);
  picker->setSizePolicy(fill);
  // Keeps its own copy of the properties, mutable so that the selection can be changed before each
  // rebuild. This lets a filter set from code move the marked pill just as a click does.
  showSelection_ = [picker, pp](std::optional<InterviewType> t) mutable {
    pp.selected = t;
    picker->rebuild(pp);
  };
  filters->addWidget(picker_, 1, Qt::AlignLeft | Qt::AlignVCenter);
  ml->addLayout(filters);
  ml->addSpacing(kFiltersBelow);

  // Numbered by order of adding as well: 0 is the centred message, 1 the progress ring, 2 the
  // list.
  body_ = new QStackedWidget;
  auto* message = new QWidget;
  auto* msl = new QVBoxLayout(message);
  msl->setContentsMargins(0, 0, 0, 0);
  msl->addStretch(1);
  bodyText_ = centred(QString(), pal.textSecondary);
  msl->addWidget(bodyText_);
  msl->addStretch(1);
  body_->addWidget(message);
  auto* ringHost = new QWidget;
  auto* rl = new QVBoxLayout(ringHost);
  rl->addStretch(1);
  rl->addWidget(new ProgressRing(kRingStroke, pal.accent), 0, Qt::AlignHCenter);
  rl->addStretch(1);
  body_->addWidget(ringHost);
  listView_ = new SessionListView;
  body_->addWidget(listView_);
  ml->addWidget(body_, 1);
  stage_->addWidget(main_);

  // Every change of the text, typed or set, filters at once.
  searchText_.addListener([this] { refresh(); });
  // Key presses go to whichever widget has the focus, which may lie outside this page, so the
  // filter is installed on the application and sees them all.
  qApp->installEventFilter(this);
  setDatabase(std::move(db));
  // A null database equals the initial db_, so setDatabase returns early without binding or
  // refreshing; the unavailable page is chosen here instead. With a database, bind has already
  // refreshed.
  if (!db_) refresh();
}

SessionsPage::~SessionsPage() {
  qApp->removeEventFilter(this);
  // The callbacks hold a plain pointer to this page, so they must be cut off before its members
  // go.
  subscription_.cancel();
  // The search box listens to the controller, so it goes before the controller does.
  delete stage_;
}

void SessionsPage::setDatabase(ObjectDatabase db) {
  // Setting the same database again keeps the running stream and the list on screen; without a
  // stream yet, it binds.
  if (db == db_ && (stream_ || !db)) return;
  db_ = std::move(db);
  bind();
}

void SessionsPage::bind() {
  // Cancelled first, so that no late list of the old database can land in the state cleared below.
  // The old stream drops a read that is still under way once its last listener is gone.
  subscription_.cancel();
  stream_.reset();
  list_.reset();
  error_.reset();
  reviews_ = {};
  listed_.clear();
  listView_->setRows({});
  listView_->setDatabase(db_);
  if (db_) {
    stream_ = watchSessionSummaries(db_);
    subscription_ = stream_->listen([this](const std::vector<SessionSummary>& list) { onList(list); },
                                    [this](std::exception_ptr e) { onError(e); });
  }
  refresh();
}

void SessionsPage::onList(const std::vector<SessionSummary>& list) {
  // The rows point into the old list: let go of them before it goes.
  listed_.clear();
  listView_->forgetRows();
  // Copied, because the list belongs to the stream, which hands the same one to its other
  // listeners.
  list_ = list;
  error_.reset();
  // A review whose text did not change is not parsed again.
  reviews_ = tallySessionReviews(*list_, &reviews_);
  refresh();
}

void SessionsPage::onError(std::exception_ptr error) {
  // The last good list is kept, but refresh lets the error win until onList clears it.
  error_ = QString::fromStdString(engine::describeException(error));
  refresh();
}

void SessionsPage::setFilter(std::optional<InterviewType> filter) {
  filter_ = filter;
  showSelection_(filter);
  refresh();
}

QString SessionsPage::subtitle() const { return subtitle_->text(); }

// Gives the text of the states that show a centred message; while loading, listing rows or without
// a database it is empty.
QString SessionsPage::message() const {
  switch (shown_) {
    case Shown::empty:
      return emptyText_->text();
    case Shown::error:
    case Shown::noMatch:
    case Shown::noneOfType:
      return bodyText_->text();
    default:
      return {};
  }
}

std::vector<SessionCard*> SessionsPage::shownCards() const {
  if (shown_ != Shown::list) return {};
  return listView_->placedCards();
}

// The tests run in order of precedence: no database, an empty list without an error, an error, no
// list yet, and last the filtered rows. Each branch sets shown_, which message, shownCards and
// handleKey rely on, together with the matching page.
void SessionsPage::refresh() {
  const AppPalette& pal = PaletteScope::of(this);
  // Cleared up front, so the branches that have no totals to show leave none behind.
  subtitle_->setText(QString());
  if (!db_) {
    shown_ = Shown::unavailable;
    stage_->setCurrentIndex(0);
    return;
  }
  if (list_ && !error_) {
    // Counts the whole list, not the rows that pass the filter. Twelve sessions with five readable
    // reviews averaging 76 give "12 total  ·  5 reviewed  ·  76 average"; without a readable
    // review the average is left out.
    QString text = QString::number(list_->size()) + QStringLiteral(" total  ·  ") + QString::number(reviews_.reviewed) +
                   QStringLiteral(" reviewed");
    if (reviews_.meanScore)
      text += QStringLiteral("  ·  ") + QString::number(*reviews_.meanScore) + QStringLiteral(" average");
    if (!list_->empty()) subtitle_->setText(text);
  }
  // Emptied before the branches, so that showRows in a state without a list clears the view
  // instead of leaving old rows in it.
  listed_.clear();
  if (list_ && list_->empty() && !error_) {
    shown_ = Shown::empty;
    stage_->setCurrentIndex(1);
    showRows();
    return;
  }
  stage_->setCurrentIndex(2);
  if (error_) {
    showRows();
    shown_ = Shown::error;
    bodyText_->setText(QStringLiteral("System Error: ") + *error_);
    bodyText_->setStyle(kPageMessage.withColor(pal.danger));
    body_->setCurrentIndex(0);
    return;
  }
  if (!list_) {
    shown_ = Shown::loading;
    showRows();
    body_->setCurrentIndex(1);
    return;
  }
  const QString query = searchText_.text().trimmed().toLower();
  for (const SessionSummary& s : *list_) {
    // A session has to pass both tests: the chosen type, and the query found in the title or the
    // company name, whatever the case. A missing title or name counts as empty text, which
    // contains no query.
    if (filter_ && s.interviewType != *filter_) continue;
    if (!query.isEmpty() && !s.title.value_or(QString()).toLower().contains(query) &&
        !s.companyName.value_or(QString()).toLower().contains(query))
      continue;
    // Points into list_, and so stays good only until the next onList or bind.
    listed_.push_back(&s);
  }
  if (!listed_.empty()) {
    shown_ = Shown::list;
    body_->setCurrentIndex(2);
    showRows();
    return;
  }
  showRows();
  bodyText_->setStyle(kPageMessage.withColor(pal.textSecondary));
  if (!query.isEmpty()) {
    shown_ = Shown::noMatch;
    bodyText_->setText(QStringLiteral("No sessions match your search."));
  } else {
    // The list has sessions and there is no query, so only the type test can have removed them
    // all; filter_ therefore holds a value and may be read.
    shown_ = Shown::noneOfType;
    bodyText_->setText(QStringLiteral("No ") + label(*filter_).toLower() + QStringLiteral(" sessions yet."));
  }
  body_->setCurrentIndex(0);
}

void SessionsPage::showRows() {
  std::vector<SessionListView::Row> rows;
  rows.reserve(listed_.size());
  for (const SessionSummary* s : listed_) {
    auto it = reviews_.reports.find(s->isarId);
    // A session without a readable review gets a null report. Pointers into the map stay valid
    // because std::map does not move its elements until they are erased or the map is replaced.
    rows.push_back({s, it == reviews_.reports.end() ? nullptr : &it->second});
  }
  listView_->setRows(std::move(rows));
}

// Being visible is not enough, since a page can lie under another route. Inside a route that route
// must be the current one; outside, the navigator must have nothing on top, and having no
// navigator counts as in front.
bool SessionsPage::inFront() const {
  if (!isVisible()) return false;
  if (Route* route = Route::of(this)) return route->isCurrent();
  Navigator* nav = Navigator::of(this);
  return !nav || nav->top() == nullptr;
}

bool SessionsPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) return handleKey(watched, static_cast<QKeyEvent*>(event));
  return QWidget::eventFilter(watched, event);
}

bool SessionsPage::handleKey(QObject* watched, QKeyEvent* key) {
  if (key->key() != Qt::Key_K) return false;
  // The keypad flag is dropped and the rest compared exactly, so Ctrl+Shift+K passes through. On
  // macOS Qt reports Command as the control modifier and Control as the meta modifier, so either
  // key works there.
  const auto mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::ControlModifier && mods != Qt::MetaModifier) return false;
  // Qt delivers a key press to the window object before the focused widget, and an application
  // filter sees both; the cast lets the first pass. Keys of other windows are left alone too.
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || target->window() != window()) return false;
  // Only while the list is in front, so the key never types into a field the user cannot see.
  if (!inFront() || shown_ == Shown::unavailable || shown_ == Shown::empty) return false;
  search_->editor()->setFocus(Qt::ShortcutFocusReason);
  // Swallows the press, so the field that had the focus does not act on it as well.
  return true;
}
