/*
 * Turns change notices of the session store into whole summary lists for any number of listeners,
 * and derives review totals and a greeting for the pages. The first listener starts the database
 * watch; each notice raises a count that a single pump coroutine works off, one read at a time.
 * Stopping raises an epoch number, by which a pump learns after its wait that its run is over. No
 * lock guards this state, so calls and resumptions have to stay on one thread.
 */
#include "components/post_sessions/session_summaries.h"

#include "model/session_query.h"

#include <engine/task.h>

#include <QRegularExpression>

QCoro::Task<std::vector<SessionSummary>> fetchSessionSummaries(ObjectDatabase db) {
  SessionQuery query = SessionQuery(sessions(db)).sortByStartTimeDesc();
  auto task = query.findSummaries();
  co_return co_await std::move(task);
}

// An empty fetch is replaced by the real read, so pump can call fetch_ without testing it.
SessionSummaryStream::SessionSummaryStream(ObjectDatabase db, SummaryFetch fetch)
    : db_(std::move(db)), fetch_(fetch ? std::move(fetch) : SummaryFetch(fetchSessionSummaries)) {}

SessionSummaryStream::~SessionSummaryStream() { watch_.cancel(); }

engine::Subscription SessionSummaryStream::listen(OnData onData, OnError onError) {
  const std::uint64_t id = nextListener_++;
  listeners_[id] = Listener{std::move(onData), std::move(onError)};
  if (listeners_.size() == 1) start();
  // Weak, so a subscription does not keep the stream alive and cancelling late does nothing. The
  // stream must be owned by a shared_ptr, or this pointer is empty.
  std::weak_ptr<SessionSummaryStream> weak = weak_from_this();
  return engine::Subscription([weak, id] {
    auto self = weak.lock();
    if (!self) return;
    self->listeners_.erase(id);
    if (self->listeners_.empty()) self->stop();
  });
}

void SessionSummaryStream::start() {
  // Without an open database the listener stays registered, but no watch starts and no event
  // comes.
  if (!db_ || !db_->isOpen()) return;
  std::weak_ptr<SessionSummaryStream> weak = weak_from_this();
  watch_ = SessionQuery(sessions(db_)).watchLazy(true).listen([weak](objectdb::Change) {
    if (auto self = weak.lock()) self->notice();
  });
}

void SessionSummaryStream::stop() {
  watch_.cancel();
  pending_ = 0;
  ++epoch_;
  // Cleared here because a dropped pump leaves the flag alone; if it stayed set, notices after a
  // restart would start no pump.
  pumping_ = false;
}

void SessionSummaryStream::notice() {
  ++pending_;
  // A running pump picks up the raised count: two notices during a read make it read twice more.
  if (pumping_) return;
  pumping_ = true;
  engine::spawn(pump(shared_from_this(), epoch_), "session summaries");
}

// The shared pointer held as a parameter keeps the stream alive across the wait.
QCoro::Task<void> SessionSummaryStream::pump(std::shared_ptr<SessionSummaryStream> self, std::uint64_t epoch) {
  while (self->epoch_ == epoch && self->pending_ > 0) {
    --self->pending_;
    std::vector<SessionSummary> list;
    std::exception_ptr error;
    try {
      auto task = self->fetch_(self->db_);
      list = co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
    if (self->epoch_ != epoch) co_return;
    // Copied: a listener may cancel (and so erase itself) while being called.
    auto listeners = self->listeners_;
    for (auto& [id, l] : listeners) {
      // Skips a listener that an earlier callback of this round has cancelled.
      if (!self->listeners_.count(id)) continue;
      if (error) {
        if (l.onError) l.onError(error);
      } else if (l.onData) {
        l.onData(list);
      }
    }
  }
  // After a restart the flag belongs to the newer pump.
  if (self->epoch_ == epoch) self->pumping_ = false;
}

std::shared_ptr<SessionSummaryStream> watchSessionSummaries(ObjectDatabase db, SummaryFetch fetch) {
  return std::make_shared<SessionSummaryStream>(std::move(db), std::move(fetch));
}

std::optional<int> truncatingMeanScore(const std::map<objectdb::Id, EvaluationReport>& reports) {
  if (reports.empty()) return std::nullopt;
  long long sum = 0;
  for (const auto& [id, r] : reports) sum += r.overallScore;
  // The size is made signed so a negative sum divides correctly; 70, 75 and 82 give 227 / 3 = 75.
  return static_cast<int>(sum / static_cast<long long>(reports.size()));
}

SessionReviewTally tallySessionReviews(const std::vector<SessionSummary>& list, SessionReviewTally* previous) {
  SessionReviewTally tally;
  for (const SessionSummary& s : list) {
    if (!s.evaluationJson) continue;
    if (previous) {
      auto old = previous->sources.find(s.isarId);
      auto oldReport = previous->reports.find(s.isarId);
      if (old != previous->sources.end() && old->second == *s.evaluationJson && oldReport != previous->reports.end()) {
        // Moves the report out of previous, which must not be used as a full tally afterwards.
        tally.reports.emplace(s.isarId, std::move(oldReport->second));
        previous->reports.erase(oldReport);
        tally.sources.emplace(s.isarId, *s.evaluationJson);
        continue;
      }
    }
    if (auto r = EvaluationReport::tryParse(s.evaluationJson)) {
      tally.reports.emplace(s.isarId, std::move(*r));
      tally.sources.emplace(s.isarId, *s.evaluationJson);
    }
  }
  tally.reviewed = static_cast<int>(tally.reports.size());
  tally.meanScore = truncatingMeanScore(tally.reports);
  return tally;
}

QString homeGreeting(const QString& name, const QDateTime& now) {
  const int hour = now.time().hour();
  const QString greeting = hour < 12   ? QStringLiteral("Good morning")
                           : hour < 17 ? QStringLiteral("Good afternoon")
                                       : QStringLiteral("Good evening");
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  const QStringList pieces = name.trimmed().split(spaces);
  // Splitting an empty name gives one empty piece, so both tests are needed.
  if (pieces.isEmpty() || pieces.first().isEmpty()) return greeting;
  return greeting + QStringLiteral(", ") + pieces.first();
}
