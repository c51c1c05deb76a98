/*
 * Shows a user's interview sessions in up to three sections and handles starting, editing,
 * deleting and rescheduling them. A listener for the current uid delivers whole lists into
 * sessions_, and each delivery calls rebuild(), which discards the old view and makes a new one
 * from splitUpcoming() and cardFor(). A timer also calls rebuild(), because the split, the
 * statuses and the NOW label depend on the clock. Card buttons call back into the page, where
 * coroutines do the slow work and check that the page still exists before touching it. startingId_
 * and startFailure_ carry the progress of a start into the next build.
 */
#include "components/upcoming/upcoming_page.h"

#include "auth_state.h"
#include "backend_api.h"
#include "components/upcoming/prepared_sessions.h"
#include "components/upcoming/upcoming_style.h"
#include "components/page_header.h"
#include "components/ui/app_dialog.h"
#include "components/ui/info_bar.h"
#include "components/ui/kit_paint.h"
#include "components/ui/premium_button.h"
#include "components/ui/scroll_column.h"
#include "components/ui/text_view.h"
#include "components/upcoming/schedule_dialog.h"
#include "fonts_icons.h"
#include "session_launcher.h"

#include <engine/clock.h>
#include <engine/failure_log.h>
#include <engine/lifetime.h>
#include <engine/task.h>

#include <QDebug>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using namespace upcoming_style;

// The limit is inclusive: a session that began exactly 30 days ago is still listed, and one second
// more drops it.
constexpr qint64 kEarlierWindowSecs = 2592000;  // 30 days

// The highlighted session gets next, the placeholder row of an empty timeline gets hollow, the NOW
// row gets now, and other session rows get plain.
enum class Dot { plain, next, hollow, now };

// Expects a time already converted to local. The C locale keeps the form fixed whatever the system
// language, so 14:05 gives "2:05 PM".
QString timeText(const QDateTime& t) { return QLocale::c().toString(t, QStringLiteral("h:mm AP")); }

// The rail and its dot, painted down the left of a row.
void paintRail(QPainter& p, int height, Dot dot, bool last) {
  // The line goes down first because the dots must cover it. Each row paints its own piece from
  // its top edge to its bottom edge, so stacked rows without spacing read as one unbroken rail.
  p.setRenderHint(QPainter::Antialiasing);
  const double x = kDayColumn + kRailColumn / 2.0;
  p.setPen(QPen(AppColors::hairline(), 1));
  // The last row has nothing below to connect to, so its line ends at the dot.
  p.drawLine(QPointF(x, 0), QPointF(x, last ? kDotY : height));
  const QPointF c(x, kDotY);
  // The pen straddles the ellipse's outline, so half its width comes off the radius to keep the
  // outer diameter at d. With d = 10 and width = 2 the radius is 4 and the stroke covers 3 to 5.
  auto disc = [&](double d, QColor fill, QColor border, double width) {
    p.setPen(width > 0 ? QPen(border, width) : Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(c, d / 2 - width / 2, d / 2 - width / 2);
  };
  switch (dot) {
    case Dot::plain:
      disc(kPlainDot, AppColors::textMuted(), {}, 0);
      break;
    case Dot::next:
      // The ring is filled with the canvas colour to hide the rail behind it, and the smaller dot
      // then goes on top. Swapping the two calls would cover the dot.
      disc(kNextRing, AppColors::canvas(), AppColors::accent(), kRingWidth);
      disc(kNextDot, AppColors::accent(), {}, 0);
      break;
    case Dot::hollow:
      disc(kHollowRing, AppColors::canvas(), AppColors::textMuted(), kRingWidth);
      break;
    case Dot::now:
      disc(kNowDot, AppColors::accent(), {}, 0);
      break;
  }
}

// One row of the timeline: the day column, the rail, then the time label over the child.
class RailRow : public QWidget {
 public:
  // `day` is empty when the row above already shows the same date; the day column then stays
  // blank. The layout takes ownership of `child`.
  RailRow(std::optional<QDate> day, QDateTime now, Dot dot, bool last, std::optional<QString> timeLabel, QWidget* child)
      : day_(day), now_(std::move(now)), dot_(dot), last_(last) {
    auto* column = new QVBoxLayout(this);
    // The left margin keeps the child clear of the painted day and rail columns. The gap between
    // rows is a margin inside the row, not layout spacing, so that the rail is painted through it.
    column->setContentsMargins(kDayColumn + kRailColumn, 0, 0, last ? 0 : kRowGap);
    column->setSpacing(0);
    if (timeLabel) {
      auto* time = new TextView(
          *timeLabel, kTime.withColor(dot == Dot::next ? AppColors::textPrimary() : AppColors::textSecondary()));
      time->setObjectName(QStringLiteral("railTime"));
      column->addWidget(time);
      column->addSpacing(kTimeGap);
    }
    column->addWidget(child);
    // The day column is painted, not laid out, so the layout does not know its height. The minimum
    // reserves room for it when the child is short.
    setMinimumHeight(day ? kDayRowHeight : 0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintRail(p, height(), dot_, last_);
    if (!day_) return;
    // Counts calendar days in local time, not 24-hour spans. From Dec 16, Dec 17 gives 1 and
    // "TMR", Dec 15 gives -1 and "YDAY", and Dec 18 gives 2 and falls through to "FRI".
    const qint64 d = now_.toLocalTime().date().daysTo(*day_);
    const QString first = d == 0    ? QStringLiteral("TODAY")
                          : d == 1  ? QStringLiteral("TMR")
                          : d == -1 ? QStringLiteral("YDAY")
                                    : QLocale::c().toString(*day_, QStringLiteral("ddd")).toUpper();
    const TextStyle eyebrow = AppText::eyebrow();
    p.setFont(eyebrow.font());
    p.setPen(d == 0 ? AppColors::textPrimary() : AppColors::textTertiary());
    const QFontMetrics em(eyebrow.font());
    p.drawText(QRectF(0, 0, kDayColumn, em.height()), Qt::AlignLeft | Qt::AlignTop, first);
    p.setFont(kDayNumber.font());
    p.setPen(AppColors::textPrimary());
    // Three lines are stacked from the top: the day word, then the number after kDayGap, then the
    // month directly below the number's line box.
    const double y = em.height() + kDayGap;
    const double line = kDayNumber.size * kDayNumberLine;
    p.drawText(QRectF(0, y, kDayColumn, line), Qt::AlignLeft | Qt::AlignVCenter, QString::number(day_->day()));
    p.setFont(eyebrow.font());
    p.setPen(AppColors::textTertiary());
    p.drawText(QRectF(0, y + line, kDayColumn, em.height()), Qt::AlignLeft | Qt::AlignTop,
               QLocale::c().toString(*day_, QStringLiteral("MMM")).toUpper());
  }

 private:
  std::optional<QDate> day_;
  QDateTime now_;
  Dot dot_;
  bool last_;
};

// The time is fixed when the row is built; it moves on only because the page rebuilds the whole
// view.
class NowRow : public QWidget {
 public:
  explicit NowRow(const QDateTime& now) {
    auto* row = new QVBoxLayout(this);
    row->setContentsMargins(kDayColumn + kRailColumn, 0, 0, kRowGap);
    auto* text = new TextView(QStringLiteral("NOW \u00b7 ") + timeText(now.toLocalTime()),
                              AppText::eyebrow().withColor(AppColors::accent()));
    text->setObjectName(QStringLiteral("nowRow"));
    row->addWidget(text);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Never drawn as the last row, since the timeline puts a session or the placeholder under it.
    paintRail(p, height(), Dot::now, false);
  }
};

// A box drawn with a dashed outline behind its child.
class DashedBox : public QWidget {
 public:
  DashedBox(QWidget* child, QMargins margins) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(margins);
    box->addWidget(child);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppColors::border(), 1);
    pen.setDashPattern({kDash, kDashGap});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Insetting by half a pixel puts the 1-pixel pen on pixel centres, so the outline stays sharp
    // and is not cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kDashRadius, kDashRadius);
  }
};

// Returns a widget without a parent, so the caller has to place it in a layout or delete it.
// `hasEarlier` selects the hint that points to the cards below, which makes sense only when the
// Earlier section is shown.
QWidget* nothingAhead(bool hasEarlier, std::function<void()> onSchedule) {
  auto* inner = new QWidget;
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kNothingSpacing);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(kNothingLineGap);
  texts->addWidget(
      new TextView(QStringLiteral("Nothing booked ahead"), kNothingTitle.withColor(AppColors::textPrimary())));
  auto* hint =
      new TextView(hasEarlier ? QStringLiteral("Book your next round, or use Schedule again on one below to reuse "
                                               "its resume, job description and instructions.")
                              : QStringLiteral("Book your next round and it waits here, ready to start."),
                   kHint.withColor(AppColors::textSecondary()));
  hint->setObjectName(QStringLiteral("nothingAheadHint"));
  texts->addWidget(hint);
  row->addLayout(texts, 1);
  row->addWidget(new PremiumButton({.onPressed = std::move(onSchedule),
                                    .label = QStringLiteral("Schedule session"),
                                    .variant = PremiumButtonVariant::secondary}),
                 0, Qt::AlignVCenter);
  return new DashedBox(inner, kDashPadding);
}

// Stands in for all sections when there is no session to list, so it never appears beside a
// timeline.
class AssistantHint : public QWidget {
 public:
  AssistantHint() {
    setObjectName(QStringLiteral("assistantHint"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kAssistantPadding);
    column->setSpacing(kAssistantSpacing);
    column->addWidget(new TextView(QStringLiteral("OR ASK YOUR AI ASSISTANT"),
                                   AppText::eyebrow().withColor(AppColors::textTertiary())));
    auto* example = new ExampleBox;
    auto* exampleColumn = new QVBoxLayout(example);
    exampleColumn->setContentsMargins(kExamplePadding);
    exampleColumn->addWidget(new TextView(
        QStringLiteral(
            "\"Prepare my Stripe systems design round for Thursday at 3pm. Here is the posting and my resume.\""),
        AppText::code().withColor(AppColors::textPrimary()).withLineHeight(kExampleLineHeight)));
    column->addWidget(example);
    column->addWidget(
        new TextView(QStringLiteral("With Vantrelle connected to Claude, ChatGPT or Gemini, your assistant writes the "
                                    "resume summary, the job description and the instructions, and the session "
                                    "appears here."),
                     kHint.withColor(AppColors::textSecondary())));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBox(p, QRectF(rect()), kAssistantRadius, AppColors::surface(),
             withOpacity(AppColors::border(), kAssistantBorderOpacity), 1);
  }

 private:
  class ExampleBox : public QWidget {
   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      paintBox(p, QRectF(rect()), kExampleRadius, AppColors::canvas(), AppColors::hairline(), 1);
    }
  };
};

TextView* sectionTitle(const QString& text) {
  auto* title = new TextView(text, kSectionTitle.withColor(AppColors::textPrimary()));
  title->setObjectName(QStringLiteral("sectionTitle"));
  return title;
}

}  // namespace

// Sorts sessions into the three lists by start time and state. A session can land in at most one
// list, and some land in none. Every entry of `upcoming` and `earlier` has a start time, which the
// sorts below and the timeline rely on when they dereference it.
UpcomingSections splitUpcoming(const ScheduledSessions& sessions, const QDateTime& now) {
  UpcomingSections out;
  for (const ScheduledSession& s : sessions) {
    if (!s.startTime) {
      // Without a start time only a planned session is listed; one in another state is dropped.
      if (s.state == QLatin1String("planned")) out.ready.push_back(s);
      continue;
    }
    // A session counts as current until an hour after its start, inclusive. One set for 2:00 PM is
    // still upcoming at 3:00 PM and moves to `earlier` a second later if it stays planned.
    const bool current = now <= s.startTime->addSecs(3600);
    if (current && (s.state == QLatin1String("planned") || s.state == QLatin1String("cancelled"))) {
      out.upcoming.push_back(s);
      continue;
    }
    // secsTo() is negative for a start still ahead, so a launched session with a future start
    // passes this test and is listed under `earlier`. A start 31 days back gives 2678400, which is
    // over the limit, and is left out.
    if (s.startTime->secsTo(now) > kEarlierWindowSecs) continue;
    out.earlier.push_back(s);
  }
  // Soonest first here and latest first in `earlier`, so both lists begin with the session nearest
  // to now. Stable sorting keeps sessions with equal starts in the order they were delivered, so
  // they do not swap places between rebuilds.
  std::stable_sort(out.upcoming.begin(), out.upcoming.end(),
                   [](const auto& a, const auto& b) { return *a.startTime < *b.startTime; });
  std::stable_sort(out.earlier.begin(), out.earlier.end(),
                   [](const auto& a, const auto& b) { return *a.startTime > *b.startTime; });
  // The comparison is by character value, so capitals come before lower case: "Zeta" sorts ahead
  // of "alpha".
  std::stable_sort(out.ready.begin(), out.ready.end(), [](const auto& a, const auto& b) {
    return QString::compare(a.title, b.title, Qt::CaseSensitive) < 0;
  });
  return out;
}

// An empty result means the session is still active, and cardFor() decides from that which buttons
// a card gets. The stored state is tested before the clock, so a launched or cancelled session
// keeps its own label however old it is.
std::optional<QString> upcomingStatus(const ScheduledSession& session, const QDateTime& now) {
  if (session.state == QLatin1String("launched")) return QStringLiteral("Started");
  if (session.state == QLatin1String("cancelled")) return QStringLiteral("Cancelled");
  if (session.state == QLatin1String("expired")) return QStringLiteral("Missed");
  if (session.isMissed(now)) return QStringLiteral("Missed");
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

UpcomingView::UpcomingView(QDateTime now, UpcomingSections sections, CardBuilder cardBuilder,
                           std::function<void()> onSchedule, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // With nothing to show, the constructor stops here and titles_ stays empty.
  if (sections.ready.empty() && sections.upcoming.empty() && sections.earlier.empty()) {
    column->addWidget(new AssistantHint);
    return;
  }
  if (!sections.ready.empty()) {
    titles_ << QStringLiteral("Ready when you are");
    column->addWidget(sectionTitle(titles_.back()));
    column->addSpacing(kTitleGap);
    for (const ScheduledSession& s : sections.ready) {
      column->addWidget(cardBuilder(s, false));
      column->addSpacing(kReadyGap);
    }
    column->addSpacing(kReadyEndGap);
  }
  // This section appears even without upcoming sessions, as long as one of the other lists has an
  // entry; the placeholder then fills it.
  titles_ << QStringLiteral("Timeline");
  column->addWidget(sectionTitle(titles_.back()));
  column->addSpacing(kTitleGap);
  column->addWidget(
      timeline(now, sections.upcoming, true, cardBuilder, nothingAhead(!sections.earlier.empty(), onSchedule)));
  if (!sections.earlier.empty()) {
    column->addSpacing(kEarlierGap);
    titles_ << QStringLiteral("Earlier");
    column->addWidget(sectionTitle(titles_.back()));
    column->addSpacing(kTitleGap);
    column->addWidget(timeline(now, sections.earlier, false, cardBuilder, nullptr));
  }
}

// Builds one row per session, in the order given. Takes ownership of `emptyChild`, which may be
// null: it is either placed in the placeholder row or scheduled for deletion. `showNow` also
// enables the highlight, so the Earlier list never has one.
QWidget* UpcomingView::timeline(const QDateTime& now, const ScheduledSessions& sessions, bool showNow,
                                const CardBuilder& build, QWidget* emptyChild) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (showNow) column->addWidget(new NowRow(now));
  if (sessions.empty() && emptyChild) {
    column->addWidget(new RailRow(now.toLocalTime().date(), now, Dot::hollow, true, std::nullopt, emptyChild));
    return box;
  }
  // The caller creates the placeholder before knowing whether it is needed. Here it has no parent
  // to delete it, so it would leak without this.
  if (emptyChild) emptyChild->deleteLater();
  bool highlightedOne = false;
  std::optional<QDate> previous;
  for (size_t i = 0; i < sessions.size(); ++i) {
    const ScheduledSession& s = sessions[i];
    const QDateTime start = s.startTime->toLocalTime();
    const QDate day = start.date();
    // Only the first planned session is highlighted. With a cancelled one at 1 PM and planned ones
    // at 2 PM and 4 PM, the 2 PM session gets it.
    const bool highlight = showNow && !highlightedOne && s.state == QLatin1String("planned");
    if (highlight) {
      highlightedOne = true;
      highlighted_ = s.id;
    }
    // `previous` starts empty and so differs from the first day, which means the first row always
    // shows its date. Later rows show one only when the local date changes.
    column->addWidget(new RailRow(previous == day ? std::nullopt : std::optional<QDate>(day), now,
                                  highlight ? Dot::next : Dot::plain, i + 1 == sessions.size(), timeText(start),
                                  build(s, highlight)));
    previous = day;
  }
  return box;
}

// ---------------------------------------------------------------------------------------------

UpcomingPage::UpcomingPage(AuthState& authState, ObjectDatabase database, QWidget* parent)
    : QWidget(parent), authState_(authState), database_(std::move(database)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new ScrollColumn({}, this);
  QVBoxLayout* column = scroll_->column();
  auto* action = new PremiumButton(
      {.onPressed = [this] { scheduleNew(); }, .label = QStringLiteral("Schedule session"), .icon = Icons::add});
  action->setObjectName(QStringLiteral("scheduleButton"));
  column->addWidget(new AppPageHeader(
      QStringLiteral("Upcoming sessions"),
      QStringLiteral("Interviews you or your AI assistant prepared. Start one when it is time."), action));
  auto* centre = new QHBoxLayout;
  centre->setContentsMargins(0, 0, 0, 0);
  auto* block = new QWidget;
  block->setMaximumWidth(kMaxWidth);
  holder_ = new QVBoxLayout(block);
  holder_->setContentsMargins(kPageMargins);
  holder_->setSpacing(0);
  centre->addWidget(block, 1);
  column->addLayout(centre);
  column->addStretch(1);
  outer->addWidget(scroll_);

  // From here on callbacks may reach rebuild(), which adds to holder_, so the layout above has to
  // exist first. The final subscribe() loads the current user without waiting for a change.
  authListener_ = engine::ListenerGuard(authState_, [this] { authChanged(); });
  refresh_.setInterval(kRefreshMs);
  // Needed even when no data arrives: an upcoming session has to move to Earlier, and "TODAY" has
  // to change, as time passes.
  connect(&refresh_, &QTimer::timeout, this, [this] { rebuild(); });
  refresh_.start();
  subscribe(authState_.uid());
}

UpcomingPage::~UpcomingPage() = default;

// Starts and dialogs opened afterwards use the new database. The list needs no rebuild, as it
// comes from the session listener.
void UpcomingPage::setDatabase(ObjectDatabase database) { database_ = std::move(database); }

void UpcomingPage::authChanged() {
  const std::optional<QString> uid = authState_.uid();
  // Auth notifications that leave the uid unchanged are ignored; resubscribing would blank the
  // page until the next delivery.
  if (uid == uid_) return;
  subscribe(uid);
}

// Switches the page to another user, or to none. The old listener is cancelled and its sessions
// and start note are dropped before anything is shown, so they do not appear under the new uid.
void UpcomingPage::subscribe(std::optional<QString> uid) {
  uid_ = std::move(uid);
  subscription_.cancel();
  sessions_.clear();
  // Signed out counts as loaded, so the empty view appears at once. Signed in, the page stays
  // blank until the first delivery, which avoids showing an empty state that may be untrue.
  loaded_ = !uid_;
  startFailure_.reset();
  if (uid_) {
    const auto logError = [](std::exception_ptr error) {
      engine::logFailure("Upcoming sessions listener: ", error);
    };
    subscription_ = preparedSessionCalls().watchAll(*uid_, logError).listen(
        [this](ScheduledSessions sessions) {
          sessions_ = std::move(sessions);
          loaded_ = true;
          rebuild();
        },
        logError);
  }
  rebuild();
}

// Replaces the whole view instead of updating it, so no state may live only in a card. Does
// nothing more than clear the page while the sessions are not loaded.
void UpcomingPage::rebuild() {
  if (view_) {
    view_->hide();
    // A card's button can lead here while its click is still being handled, as with Start, so the
    // old view must outlive this call. Hiding it first takes it out of the layout's space until
    // the event loop deletes it.
    view_->deleteLater();
  }
  view_ = nullptr;
  cards_.clear();
  if (!loaded_) return;
  ++builds_;
  // One instant serves the split, the labels and the statuses, so they cannot disagree about the
  // time within a build.
  const QDateTime now = engine::wallNow();
  view_ = new UpcomingView(
      now, splitUpcoming(sessions_, now),
      [this, now](const ScheduledSession& s, bool highlighted) { return cardFor(s, highlighted, now); },
      [this] { scheduleNew(); });
  holder_->addWidget(view_);
  view_->show();
}

// Called back from the UpcomingView constructor, thus before view_ is set. An action left unset in
// the props is one that the session's state does not allow.
QWidget* UpcomingPage::cardFor(const ScheduledSession& session, bool highlighted, const QDateTime& now) {
  const std::optional<QString> status = upcomingStatus(session, now);
  const bool active = !status;
  ScheduledSessionCardProps p;
  p.session = session;
  p.status = status;
  p.dimmed = !active;
  p.highlighted = highlighted;
  p.busy = startingId_ == session.id;
  if (startFailure_ && startFailure_->first == session.id) p.note = startFailure_->second;
  // While one session is starting, no card gets a start action, not just the busy one. The
  // callbacks hold their own copy of the session because sessions_ may be replaced before a click.
  if (active && !startingId_) p.onStart = [this, session] { start(session); };
  if (active) p.onEdit = [this, session] { edit(session); };
  if (session.state != QLatin1String("launched")) p.onDelete = [this, session] { remove(session); };
  if (!active) p.onScheduleAgain = [this, session] { scheduleAgain(session); };
  auto* card = new ScheduledSessionCard(std::move(p));
  card->setProperty("sessionId", session.id);
  cards_ << card;
  return card;
}

// Returns null when the id has no card in the current build. The result is valid only until the
// next rebuild.
ScheduledSessionCard* UpcomingPage::cardOf(const QString& id) const {
  for (const auto& card : cards_)
    if (card && card->props().session.id == id) return card;
  return nullptr;
}

void UpcomingPage::start(const ScheduledSession& session) {
  // Guards against a second start from a callback made before startingId_ was set.
  if (!uid_ || startingId_) return;
  engine::spawn(runStart(session, *uid_), "upcoming start");
}

// Both parameters are copies, because the card that owned the session is discarded by the rebuild
// below, while the coroutine is still running.
QCoro::Task<void> UpcomingPage::runStart(ScheduledSession session, QString uid) {
  auto alive = engine::watch(this);
  startingId_ = session.id;
  startFailure_.reset();
  // Has to follow the two assignments above, as the new cards read them to show the busy state and
  // to drop an old failure note.
  rebuild();
  auto starting = startPreparedSessionFromCard(this, database_, session, uid);
  const PreparedStartOutcome outcome = co_await std::move(starting);
  // `alive` is tested before any member is used, since the page may have been destroyed during the
  // wait.
  if (!alive || outcome.started) co_return;
  startingId_.reset();
  // A start can end without a note, for which the card simply returns to its idle state.
  if (outcome.failureNote) startFailure_ = std::make_pair(session.id, *outcome.failureNote);
  rebuild();
}

// Passes the session as the dialog's `existing`, so saving changes it. scheduleAgain() passes it
// as the template instead, which only prefills a new session.
void UpcomingPage::edit(const ScheduledSession& session) {
  engine::spawn(ScheduleDialog::show(this, database_, session, std::nullopt), "schedule dialog");
}

void UpcomingPage::scheduleAgain(const ScheduledSession& session) {
  engine::spawn(ScheduleDialog::show(this, database_, std::nullopt, session), "schedule dialog");
}

void UpcomingPage::scheduleNew() { engine::spawn(ScheduleDialog::show(this, database_), "schedule dialog"); }

void UpcomingPage::remove(const ScheduledSession& session) { engine::spawn(runDelete(session), "upcoming delete"); }

// Asks, then deletes through the backend. It does not touch sessions_ itself: the card disappears
// when the listener delivers a list without the session.
QCoro::Task<void> UpcomingPage::runDelete(ScheduledSession session) {
  auto alive = engine::watch(this);
  auto asking = confirmDestructive(
      this, QStringLiteral("Delete session?"),
      QStringLiteral("\"") + session.title + QStringLiteral("\" and everything prepared for it will be removed."));
  const bool confirmed = co_await std::move(asking);
  if (!confirmed || !alive) co_return;
  // This local copy, not the page, is what the code uses after the next wait, so a delete already
  // under way can finish and be logged after the page is gone.
  const PreparedSessionCalls calls = preparedSessionCalls();
  const std::optional<QString> token = calls.account.proxyToken ? calls.account.proxyToken() : std::nullopt;
  if (!token) {
    qDebug().noquote() << QStringLiteral("Delete ") + session.id + QStringLiteral(" failed: not signed in");
    showInfoBar(this, InfoBarSeverity::error, QStringLiteral("Could not delete the session"),
                QStringLiteral("Not signed in. Try again in a moment."), 4000);
    co_return;
  }
  std::exception_ptr failure;
  try {
    auto deleting = calls.deleteScheduled(session.id, *token);
    co_await std::move(deleting);
  } catch (...) {
    // Kept so that it can be logged, described and then tested by type outside the handler.
    failure = std::current_exception();
  }
  if (!failure) {
    if (calls.pollNow) calls.pollNow();
    co_return;
  }
  const QString text = QString::fromStdString(engine::describeException(failure));
  engine::logFailure(QStringLiteral("Delete ") + session.id + QStringLiteral(" failed: "), failure);
  // The failure is logged either way; only the message on screen needs the page.
  if (!alive) co_return;
  bool refused = false;
  try {
    // Rethrowing is the way to learn the type of a stored exception. A BackendException carries
    // text worth showing to the user; any other failure gets the general connection advice.
    std::rethrow_exception(failure);
  } catch (const BackendException&) {
    refused = true;
  } catch (...) {
  }
  showInfoBar(this, InfoBarSeverity::error, QStringLiteral("Could not delete the session"),
              refused ? text : QStringLiteral("Check your connection and try again."), 4000);
}
