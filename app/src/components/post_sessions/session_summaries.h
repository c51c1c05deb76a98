// The live list of session summaries that the history page and the dashboard follow, and the
// greeting line of the dashboard.
#pragma once

#include "evaluation.h"
#include "object_store.h"
#include "model/session_summary.h"

#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// All stored sessions, newest start first, from eight projections read in one read transaction.
QCoro::Task<std::vector<SessionSummary>> fetchSessionSummaries(ObjectDatabase db);

using SummaryFetch = std::function<QCoro::Task<std::vector<SessionSummary>>(ObjectDatabase)>;

// A broadcast stream of summary lists: one read per change notice of the session collection (and
// one at once), read one at a time in notice order, each read one event. The database watch runs
// while at least one listener is subscribed; when the last one cancels it stops and no further
// read starts (a read under way is dropped).
class SessionSummaryStream : public std::enable_shared_from_this<SessionSummaryStream> {
 public:
  using OnData = std::function<void(const std::vector<SessionSummary>&)>;
  using OnError = std::function<void(std::exception_ptr)>;

  SessionSummaryStream(ObjectDatabase db, SummaryFetch fetch);
  ~SessionSummaryStream();

  engine::Subscription listen(OnData onData, OnError onError = {});
  const ObjectDatabase& database() const { return db_; }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }

 private:
  struct Listener {
    OnData onData;
    OnError onError;
  };
  void start();
  void stop();
  void notice();
  static QCoro::Task<void> pump(std::shared_ptr<SessionSummaryStream> self, std::uint64_t epoch);

  ObjectDatabase db_;
  SummaryFetch fetch_;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextListener_ = 1;
  engine::Subscription watch_;
  int pending_ = 0;
  bool pumping_ = false;
  std::uint64_t epoch_ = 0;  // bumped by stop(), so a read of an earlier run is dropped
};

// A new stream per call; `fetch` stands in for the read (tests count reads with it).
std::shared_ptr<SessionSummaryStream> watchSessionSummaries(ObjectDatabase db, SummaryFetch fetch = {});

// What the stored reviews of a list add up to, as the history page and the dashboard show it.
struct SessionReviewTally {
  // Only the summaries whose evaluation parses, by isarId.
  std::map<objectdb::Id, EvaluationReport> reports;
  int reviewed = 0;
  // The mean overall score with the remainder dropped (toward zero); none without a report.
  std::optional<int> meanScore;
  std::map<objectdb::Id, QString> sources;  // the text each report was parsed from
};
// The one parse of a list's reviews. `previous` (the tally of the list before, taken apart here)
// lends each report whose text did not change, so it is not parsed again.
SessionReviewTally tallySessionReviews(const std::vector<SessionSummary>& list, SessionReviewTally* previous = nullptr);
// The mean of the reports' overall scores, the remainder dropped; none without a report.
std::optional<int> truncatingMeanScore(const std::map<objectdb::Id, EvaluationReport>& reports);

// "Good morning" before 12, "Good afternoon" before 17, else "Good evening"; followed by ", " and
// the first word of the trimmed name when there is one.
QString homeGreeting(const QString& name, const QDateTime& now);
