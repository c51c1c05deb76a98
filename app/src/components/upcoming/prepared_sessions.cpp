/*
 * Shows the next planned session on the home screen and carries out its start. A watch delivers
 * the planned sessions to the strip, which sorts out the missed ones, keeps the rest and builds a
 * card for the first. Pressing Start runs microphone check, settings read and session start in
 * that order, under one program-wide flag that admits a single start at a time. Outside calls go
 * through a replaceable table of functions. Coroutines here copy what they need before they wait,
 * because the widget that began them can be gone when they resume.
 */
#include "components/upcoming/prepared_sessions.h"

#include "auth_state.h"
#include "backend_api.h"
#include "components/ui/company_logo.h"
#include "components/ui/kit_paint.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "components/upcoming/upcoming_style.h"
#include "model/settings_writer.h"
#include "session_launcher.h"

#include <cloud/firestore.h>
#include <cloud/value.h>
#include <engine/clock.h>
#include <engine/failure_log.h>
#include <engine/lifetime.h>
#include <engine/task.h>

#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Empty means that the real calls are used. A function-local static is created at first use, so no
// static initialisation order matters.
std::optional<PreparedSessionCalls>& overrideCalls() {
  static std::optional<PreparedSessionCalls> calls;
  return calls;
}

// One flag for the whole program and not one per widget, so a start from one card also holds back
// a start from another.
bool& startRunning() {
  static bool running = false;
  return running;
}

// Held by the one running start; released however the start ends.
struct StartGuard {
  StartGuard() { startRunning() = true; }
  ~StartGuard() { startRunning() = false; }
  StartGuard(const StartGuard&) = delete;
  StartGuard& operator=(const StartGuard&) = delete;
};

// The callable and both strings are taken by value, so they live in the coroutine frame and the
// strip may go away while the write is pending. A failure ends here in the log, as nobody awaits
// this task. The callable has to stay alive during the call's whole run, because a lambda
// coroutine reads its captures from the lambda object.
QCoro::Task<void> expireInBackground(std::function<QCoro::Task<void>(QString, QString)> expire, QString uid,
                                     QString id) {
  std::exception_ptr failure;
  try {
    auto writing = expire(uid, id);
    co_await std::move(writing);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) engine::logFailure(QStringLiteral("Expire ") + id + QStringLiteral(": "), failure);
}

// Same shape as the expiry: by-value arguments, and a failure that is only logged. By now the
// session has started, so a failed mark must not turn the start into a failure for the user.
QCoro::Task<void> markInBackground(std::function<QCoro::Task<void>(QString, QString, QString)> mark, QString uid,
                                   QString docId, QString sessionId) {
  std::exception_ptr failure;
  try {
    auto writing = mark(uid, docId, sessionId);
    co_await std::move(writing);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) engine::logFailure(QStringLiteral("Mark ") + docId + QStringLiteral(" launched: "), failure);
}

// The C locale keeps the English form whatever the system language is: 14:05 becomes "2:05 PM".
QString timeText(const QDateTime& t) { return QLocale::c().toString(t, QStringLiteral("h:mm AP")); }

// Waits for the backend call and drops its JSON answer, so that create and update fit the void
// tasks of the table. An exception of the call still passes through to the awaiting caller.
QCoro::Task<void> discard(QCoro::Task<QJsonObject> task) { co_await std::move(task); }

}  // namespace

PreparedSessionCalls PreparedSessionCalls::real() {
  PreparedSessionCalls c;
  c.watchPlanned = [](const QString& uid, ScheduledWatchErrors onError) {
    return watchPlannedSessions(uid, std::move(onError));
  };
  c.watchAll = [](const QString& uid, ScheduledWatchErrors onError) {
    return watchScheduledSessions(uid, std::move(onError));
  };
  c.expire = [](QString uid, QString id) -> QCoro::Task<void> {
    cloud::Firestore& fs = cloud::Firestore::instance();
    const cloud::DocumentRef ref =
        fs.collection(QStringLiteral("Users")).doc(uid).collection(QStringLiteral("Scheduled")).doc(id);
    return fs.update(ref, {{QStringLiteral("state"), QStringLiteral("expired")},
                           {QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp()}});
  };
  c.markLaunched = [](QString uid, QString docId, QString sessionId) {
    return markScheduledLaunched(std::move(uid), std::move(docId), std::move(sessionId));
  };
  c.promptMicrophone = LauncherCalls::real().promptMicrophone;
  c.readSettings = [](ObjectDatabase db) { return readAppSettings(std::move(db)); };
  c.startSession = [](QWidget* context, LaunchConfigRef config, ObjectDatabase db) {
    // The leading colons are needed: inside this struct's member function the plain name would
    // find the startSession field and not the free function.
    return ::startSession(context, std::move(config), std::move(db));
  };
  c.createScheduled = [](QByteArray body, QString token) {
    return discard(createScheduledSession(std::move(body), std::move(token)));
  };
  c.updateScheduled = [](QByteArray body, QString id, QString token) {
    return discard(updateScheduledSession(std::move(body), std::move(id), std::move(token)));
  };
  c.deleteScheduled = [](QString id, QString token) { return deleteScheduledSession(std::move(id), std::move(token)); };
  c.account = AccountReaders::signedIn();
  c.pollNow = [] { cloud::Firestore::instance().pollWatchesNow(); };
  return c;
}

// The override is looked up on each call, so it takes effect at once, while the real table is
// built once at first use. The reference can point into the override, which a later replacement
// changes; code that waits in between should hold a copy, as startPreparedSession does.
const PreparedSessionCalls& preparedSessionCalls() {
  if (overrideCalls()) return *overrideCalls();
  static const PreparedSessionCalls real = PreparedSessionCalls::real();
  return real;
}

void setPreparedSessionCallsForTesting(std::optional<PreparedSessionCalls> calls) {
  overrideCalls() = std::move(calls);
}

// Past starts are counted in whole minutes, rounded down: 150 seconds after the start gives
// "Started 2 min ago", 59 seconds still gives "Starting now". Future starts are named by their
// day, and a missing start has its own text.
QString preparedWhen(const std::optional<QDateTime>& start, const QDateTime& now) {
  if (!start) return QStringLiteral("Ready when you are");
  const QDateTime local = start->toLocalTime();
  const QDateTime here = now.toLocalTime();
  if (local <= here) {
    const qint64 minutes = local.secsTo(here) / 60;
    if (minutes >= 1) return QStringLiteral("Started %1 min ago").arg(minutes);
    return QStringLiteral("Starting now");
  }
  // Counts calendar days and not spans of 24 hours: at 23:50 a start at 00:10 is 20 minutes away
  // and still reads "Tomorrow".
  const qint64 days = here.date().daysTo(local.date());
  const QString time = timeText(local);
  if (days == 0) return QStringLiteral("Today \u00b7 ") + time;
  if (days == 1) return QStringLiteral("Tomorrow \u00b7 ") + time;
  return QLocale::c().toString(local.date(), QStringLiteral("ddd, MMM d")) + QStringLiteral(" \u00b7 ") + time;
}

bool preparedStartRunning() { return startRunning(); }

// Runs the steps from cheapest refusal to the real start: the running flag, the microphone, the
// settings, then the launch. The parameters are taken by value because they must last across the
// waits.
QCoro::Task<bool> startPreparedSession(QWidget* context, ObjectDatabase database, ScheduledSession session,
                                       QString uid) {
  // No wait lies between this test and the guard that sets the flag, so a second start on the same
  // thread cannot slip in between. The guard lives in the coroutine frame and clears the flag on
  // each co_return and on an exception.
  if (startRunning()) co_return false;
  StartGuard guard;
  // The context can be deleted during a wait, so this is tested before the context is used again.
  // After the last wait no test is needed: marking works on copied strings and does not touch the
  // context.
  auto alive = engine::watch(context);
  // A copy, so that the same set of calls serves the whole start even if the table is replaced
  // during a wait.
  const PreparedSessionCalls calls = preparedSessionCalls();
  const QString docId = session.id;

  // Only the prompt comes from the table; the other launcher calls stay the real ones.
  LauncherCalls launcher = LauncherCalls::real();
  launcher.promptMicrophone = calls.promptMicrophone;
  auto asking = microphoneReady(context, session.interviewType, false, std::move(launcher));
  const bool ready = co_await std::move(asking);
  if (!ready || !alive) co_return false;

  // Stays empty without a database, and the launch configuration is then made from the session
  // with no settings.
  std::optional<AppSettings> settings;
  if (database) {
    auto reading = calls.readSettings(database);
    settings = co_await std::move(reading);
  }
  if (!alive) co_return false;

  auto config = std::make_shared<LaunchConfig>(session.toLaunchConfig(settings));
  auto starting = calls.startSession(context, config, database);
  const std::optional<QString> sessionId = co_await std::move(starting);
  // Marking runs on its own so that the caller does not wait for the cloud write. Without a
  // session id there is nothing to mark, yet the start still counts as done: true means that the
  // launch call returned without throwing.
  if (sessionId) engine::spawn(markInBackground(calls.markLaunched, uid, docId, *sessionId), "mark scheduled launched");
  co_return true;
}

// Turns the exception of a failed start into a note the card can show. A start that was merely
// refused, by the microphone or by another running start, comes back as not started with no note,
// so the card returns to ready without an error.
QCoro::Task<PreparedStartOutcome> startPreparedSessionFromCard(QWidget* context, ObjectDatabase database,
                                                               ScheduledSession session, QString uid) {
  PreparedStartOutcome outcome;
  std::exception_ptr failure;
  try {
    auto starting = startPreparedSession(context, std::move(database), std::move(session), std::move(uid));
    outcome.started = co_await std::move(starting);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    engine::logFailure("Prepared session start failed: ", failure);
    outcome.failureNote = startFailureMessage(failure);
  }
  co_return outcome;
}

// ---------------------------------------------------------------------------------------------

SessionTextLink::SessionTextLink(QString label, std::function<void()> onTap, bool danger, QWidget* parent)
    : Pressable(parent), label_(std::move(label)), danger_(danger) {
  setOnPressed(std::move(onTap));
  // The text covers only part of the box, so the widget must not claim to paint all its pixels; Qt
  // then draws what lies behind it first.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// A dangerous link stays the quieter of the two kinds until the pointer is over it, and only then
// takes the danger colour.
QColor SessionTextLink::textColor() const {
  if (danger_) return hovered() ? AppColors::danger() : AppColors::textTertiary();
  return hovered() ? AppColors::textPrimary() : AppColors::textSecondary();
}

// Measures with the same font as paintEvent. The two have to change together, or the label is cut
// off or gets loose space around it.
QSize SessionTextLink::sizeHint() const {
  const QFontMetrics fm(
      defaultTextStyle().withSize(upcoming_style::kLinkSize).withWeight(upcoming_style::kLinkWeight).font());
  return {fm.horizontalAdvance(label_) + upcoming_style::kLinkPadH, fm.height() + upcoming_style::kLinkPadV};
}

void SessionTextLink::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The whole box takes the click, so it is filled (with nothing visible).
  p.fillRect(rect(), upcoming_style::kClickFill);
  p.setFont(defaultTextStyle().withSize(upcoming_style::kLinkSize).withWeight(upcoming_style::kLinkWeight).font());
  p.setPen(textColor());
  // Left alignment puts all of the horizontal padding to the right of the text, so the label lines
  // up with the card's text above it.
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// ---------------------------------------------------------------------------------------------

ScheduledSessionCard::ScheduledSessionCard(ScheduledSessionCardProps props, QWidget* parent)
    : QWidget(parent), props_(std::move(props)) {
  // Reads the member and not the parameter, which has been moved from. The card is built once from
  // its props and has no update path: a change of state means a new card, as UpNextCard::rebuild
  // makes.
  const ScheduledSession& s = props_.session;
  // A handler that is set is what makes its link appear. With any link present the body keeps just
  // a small gap below itself, and the links row brings the bottom margin instead.
  const bool hasLinks = props_.onEdit || props_.onDelete || props_.onScheduleAgain;
  auto* outer = new QVBoxLayout(this);
  // Keeps the children off the edge, where paintEvent draws the border on the card itself.
  outer->setContentsMargins(upcoming_style::kCardBorderInset);
  outer->setSpacing(0);

  // A widget of its own and not just a layout, because the dimming effect further down needs a
  // widget to act on.
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  const QMargins pad = upcoming_style::kCardPadding;
  row->setContentsMargins(pad.left(), pad.top(), pad.right(), hasLinks ? upcoming_style::kCardLinksGap : pad.bottom());
  row->setSpacing(upcoming_style::kCardActionGap);
  auto* left = new QVBoxLayout;
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);

  // The logo needs a domain and the row needs a name, so a domain without a name shows nothing.
  if (s.companyName) {
    auto* company = new QHBoxLayout;
    company->setContentsMargins(0, 0, 0, 0);
    company->setSpacing(upcoming_style::kCompanyGap);
    if (s.companyDomain)
      company->addWidget(new CompanyLogo({.domain = s.companyDomain, .size = upcoming_style::kLogoSize}));
    auto* name = new TextView(s.companyName->toUpper(), AppText::eyebrow().withColor(AppColors::textSecondary()));
    name->setSingleLine(true);
    company->addWidget(name, 1);
    left->addLayout(company);
    left->addSpacing(upcoming_style::kCompanyGap);
  }
  auto* title = new TextView(s.title, defaultTextStyle()
                                          .withSize(upcoming_style::kCardTitleSize)
                                          .withWeight(upcoming_style::kCardTitleWeight)
                                          .withColor(AppColors::textPrimary()));
  // The style is copied, changed and set again, because the view hands out its style read-only.
  TextStyle titleStyle = title->style();
  titleStyle.letterSpacing = upcoming_style::kCardTitleLetterSpacing;
  title->setStyle(titleStyle);
  title->setSingleLine(true);
  title->setObjectName(QStringLiteral("sessionTitle"));
  left->addWidget(title);
  left->addSpacing(upcoming_style::kCardTitleGap);

  auto* metaRow = new QHBoxLayout;
  metaRow->setContentsMargins(0, 0, 0, 0);
  metaRow->setSpacing(upcoming_style::kMetaGap);
  kind_ = new TextView(label(s.interviewType).toUpper(), AppText::eyebrow().withColor(AppColors::textSecondary()));
  kind_->setSingleLine(true);
  metaRow->addWidget(kind_, 0, Qt::AlignTop);
  // Names which kinds of material the session carries, without showing any of their text.
  QStringList context;
  if (s.resumeSummary) context << QStringLiteral("Resume");
  if (s.projects) context << QStringLiteral("Recent projects");
  if (s.jdSummary) context << QStringLiteral("Job description");
  if (s.additionalPrompt) context << QStringLiteral("Instructions");
  QStringList rest;
  if (props_.whenLabel) rest << *props_.whenLabel;
  if (!context.isEmpty()) rest << context.join(QStringLiteral(", "));
  QString restText;
  for (const QString& part : rest) restText += QStringLiteral("\u00b7  ") + part + QStringLiteral("  ");
  meta_ = new TextView(restText.trimmed(),
                       defaultTextStyle().withSize(upcoming_style::kMetaSize).withColor(AppColors::textTertiary()));
  metaRow->addWidget(meta_, 1, Qt::AlignTop);
  left->addLayout(metaRow);

  std::optional<QString> noteLine;
  QColor noteColor = AppColors::danger();
  // A failure takes the line from the note on where the session was prepared. For another source
  // and no failure there is no line, and note_ stays null.
  if (props_.note) {
    noteLine = props_.note;
  } else if (s.source == QLatin1String("mcp")) {
    noteLine = QStringLiteral("Prepared by your AI assistant");
    noteColor = AppColors::textMuted();
  } else if (s.source == QLatin1String("web")) {
    noteLine = QStringLiteral("Prepared on the dashboard");
    noteColor = AppColors::textMuted();
  }
  if (noteLine) {
    left->addSpacing(upcoming_style::kNoteGap);
    note_ = new TextView(*noteLine, defaultTextStyle().withSize(upcoming_style::kNoteSize).withColor(noteColor));
    left->addWidget(note_);
  }
  row->addLayout(left, 1);

  // Either status_ or start_ is created, so startButton() is null on a card with a status.
  if (props_.status) {
    status_ = new TextView(*props_.status, AppText::eyebrow().withColor(AppColors::textTertiary()));
    status_->setSingleLine(true);
    row->addWidget(status_, 0, Qt::AlignVCenter);
  } else {
    // The button gets the handler as it is, so a card without onStart shows a button that has
    // nothing to call.
    start_ = new PremiumButton({.onPressed = props_.onStart, .label = QStringLiteral("Start"), .loading = props_.busy});
    row->addWidget(start_, 0, Qt::AlignVCenter);
  }
  // The effect sits on the body alone: the links below and the border keep their full strength.
  if (props_.dimmed) {
    auto* fade = new QGraphicsOpacityEffect(body);
    fade->setOpacity(upcoming_style::kDimmedOpacity);
    body->setGraphicsEffect(fade);
  }
  outer->addWidget(body);

  if (hasLinks) {
    auto* links = new QHBoxLayout;
    links->setContentsMargins(pad.left(), 0, pad.right(), upcoming_style::kLinksBottom);
    links->setSpacing(upcoming_style::kLinkGap);
    if (props_.onScheduleAgain)
      links_ << new SessionTextLink(QStringLiteral("Schedule again"), props_.onScheduleAgain, false);
    if (props_.onEdit) links_ << new SessionTextLink(QStringLiteral("Edit"), props_.onEdit, false);
    if (props_.onDelete) links_ << new SessionTextLink(QStringLiteral("Delete"), props_.onDelete, true);
    for (SessionTextLink* link : links_) links->addWidget(link);
    links->addStretch(1);
    outer->addLayout(links);
  }
}

// Joins the two views as they appear side by side; without a second part no trailing blanks are
// left.
QString ScheduledSessionCard::metaText() const {
  const QString rest = meta_ ? meta_->text() : QString();
  return rest.isEmpty() ? kind_->text() : kind_->text() + QStringLiteral("  ") + rest;
}
QString ScheduledSessionCard::noteText() const { return note_ ? note_->text() : QString(); }
QString ScheduledSessionCard::statusText() const { return status_ ? status_->text() : QString(); }

QColor ScheduledSessionCard::borderColor() const {
  return props_.highlighted ? withOpacity(AppColors::accent(), upcoming_style::kHighlightBorderOpacity)
                            : withOpacity(AppColors::border(), upcoming_style::kCardBorderOpacity);
}

void ScheduledSessionCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintBox(p, QRectF(rect()), upcoming_style::kCardRadius, AppColors::surface(), borderColor(), 1);
}

// ---------------------------------------------------------------------------------------------

UpNextCard::UpNextCard(QString uid, ObjectDatabase database, std::function<void()> onViewAll, QWidget* parent)
    : QWidget(parent), uid_(std::move(uid)), database_(std::move(database)), onViewAll_(std::move(onViewAll)) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The strip starts collapsed and stays so until a delivery brings something to show.
  setFixedHeight(0);
  // An empty strip is hidden as well, so that the page's column leaves no gap for it.
  hide();
  const auto logError = [](std::exception_ptr error) { engine::logFailure("Prepared sessions listener: ", error); };
  // The listener captures this, so the subscription is a member and does not outlast the strip.
  // Errors of single snapshots and of the stream itself end in the same log line and leave the
  // shown card as it is.
  subscription_ = preparedSessionCalls()
                      .watchPlanned(uid_, logError)
                      .listen([this](ScheduledSessions sessions) { deliver(std::move(sessions)); }, logError);
  // Between deliveries the clock alone changes the when label ("Starting now" turns into minutes).
  minuteTick_.setInterval(kMinuteMs);
  // An empty strip has no label to refresh, so the tick does nothing then.
  connect(&minuteTick_, &QTimer::timeout, this, [this] {
    if (!visible_.empty()) rebuild();
  });
  minuteTick_.start();
}

UpNextCard::~UpNextCard() = default;

// Splits a delivery into sessions to show, kept in their delivered order, and missed ones to
// expire. One clock reading serves the whole list, so all its sessions are judged at the same
// moment.
void UpNextCard::deliver(ScheduledSessions sessions) {
  const QDateTime now = engine::wallNow();
  const PreparedSessionCalls& calls = preparedSessionCalls();
  ScheduledSessions shown;
  for (ScheduledSession& s : sessions) {
    if (!s.isMissed(now)) {
      shown.push_back(std::move(s));
      continue;
    }
    // The same missed session can be delivered again before its expiry is visible in the watch.
    // Remembering the id keeps this strip from writing it twice.
    if (expiredIds_.contains(s.id)) continue;
    expiredIds_.insert(s.id);
    engine::spawn(expireInBackground(calls.expire, uid_, s.id), "expire scheduled session");
  }
  visible_ = std::move(shown);
  rebuild();
}

// Builds the content anew from visible_, busy_ and note_, so whoever changes one of these calls
// this afterwards. The old content is hidden at once but deleted later: a rebuild can be set off
// by a click inside it, whose handler may still be running.
void UpNextCard::rebuild() {
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = nullptr;
  // These point into the old content and have to be cleared before the early return, so that the
  // accessors give null for an empty strip.
  card_ = nullptr;
  viewAll_ = nullptr;
  if (visible_.empty()) {
    setFixedHeight(0);
    hide();
    return;
  }
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, upcoming_style::kUpNextTop, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(new TextView(QStringLiteral("Up next"), AppText::eyebrow().withColor(AppColors::textSecondary())),
                    1, Qt::AlignVCenter);
  // With one session there is nothing more to view, so the link speaks of the schedule; with three
  // it reads "View all (3)".
  const QString linkText =
      visible_.size() == 1 ? QStringLiteral("View schedule") : QStringLiteral("View all (%1)").arg(visible_.size());
  viewAll_ = new SessionTextLink(
      linkText,
      [this] {
        if (onViewAll_) onViewAll_();
      },
      false);
  header->addWidget(viewAll_, 0, Qt::AlignVCenter);
  column->addLayout(header);
  column->addSpacing(upcoming_style::kUpNextHeaderGap);
  const ScheduledSession& first = visible_.front();
  ScheduledSessionCardProps props;
  props.session = first;
  props.whenLabel = preparedWhen(first.startTime, engine::wallNow());
  props.busy = busy_;
  props.note = note_;
  // While a start runs the card shows its busy state and gets no handler, so a press cannot begin
  // another.
  if (!busy_) props.onStart = [this] { start(); };
  card_ = new ScheduledSessionCard(std::move(props));
  column->addWidget(card_);
  column_->addWidget(content_);
  // Undoes the fixed height of 0, which had set both the minimum and the maximum; resetting just
  // one would leave the strip collapsed or tied.
  setMinimumHeight(0);
  setMaximumHeight(QWIDGETSIZE_MAX);
  content_->show();
  // Without a parent, show() would open the strip as a window of its own.
  if (parentWidget()) show();
}

void UpNextCard::start() {
  if (busy_ || visible_.empty()) return;
  // The task gets its own copy of the session, since a delivery may replace visible_ while the
  // start is waiting.
  engine::spawn(runStart(visible_.front()), "up-next start");
}

QCoro::Task<void> UpNextCard::runStart(ScheduledSession session) {
  // Tested again here, because the flag is set in this coroutine and not by start().
  if (busy_) co_return;
  auto alive = engine::watch(this);
  // Set before the rebuild, which reads it: the new card then shows the loading button. The old
  // note is dropped with it, so a retry does not show the last failure.
  busy_ = true;
  note_.reset();
  rebuild();
  auto starting = startPreparedSessionFromCard(this, database_, session, uid_);
  const PreparedStartOutcome outcome = co_await std::move(starting);
  // Only a start that did not take place makes the card ready again. After a success busy_ stays
  // set, and when the strip is gone no member may be touched.
  if (!alive || outcome.started) co_return;
  busy_ = false;
  note_ = outcome.failureNote;
  rebuild();
}
