// The query helpers of the stored sessions and tailored resumes.
#pragma once

#include "model/schema.h"
#include "model/session_summary.h"

#include <objectdb/database.h>

#include <QCoro/QCoroTask>

// Each refinement is const and gives back a new SessionQuery around its own objectdb query, so one
// base query can serve several orders or filters without being changed by them.
class SessionQuery {
 public:
  explicit SessionQuery(objectdb::Query<Session> query) : query_(std::move(query)) {}
  explicit SessionQuery(const objectdb::Collection<Session>& sessions) : query_(sessions.where()) {}

  SessionQuery sortByStartTimeDesc() const;
  // Exact, case-sensitive.
  SessionQuery idEqualTo(const QString& id) const;

  // The eight projections match the fields of SessionSummary one for one. Values of two of them
  // belong together only by position, so reading them separately is sound only while no write
  // comes in between; a new summary field needs a projection here as well.
  objectdb::PropertyQuery<objectdb::Id> isarIdProperty() const;
  objectdb::PropertyQuery<std::optional<QString>> titleProperty() const;
  objectdb::PropertyQuery<std::optional<QDateTime>> startTimeProperty() const;
  objectdb::PropertyQuery<std::optional<QDateTime>> endTimeProperty() const;
  objectdb::PropertyQuery<InterviewType> interviewTypeProperty() const;
  objectdb::PropertyQuery<std::optional<QString>> companyNameProperty() const;
  objectdb::PropertyQuery<std::optional<QString>> companyDomainProperty() const;
  objectdb::PropertyQuery<std::optional<QString>> evaluationJsonProperty() const;

  // The eight summary properties of every match, read as projections in one read transaction
  // and paired up by position; transcripts are never loaded.
  QCoro::Task<std::vector<SessionSummary>> findSummaries() const;

  // Loads whole Session records; a list that needs only the summary fields should use
  // findSummaries().
  QCoro::Task<std::vector<Session>> findAll() const { return query_.findAll(); }
  QCoro::Task<std::optional<Session>> findFirst() const { return query_.findFirst(); }
  QCoro::Task<std::int64_t> count() const { return query_.count(); }
  // The stream carries change notices and no records, so a listener has to run its query again to
  // see the new state.
  engine::Stream<objectdb::Change> watchLazy(bool fireImmediately = false) const {
    return query_.watchLazy(fireImmediately);
  }
  const objectdb::Query<Session>& query() const { return query_; }

 private:
  objectdb::Query<Session> query_;
};

class TailoredResumeQuery {
 public:
  explicit TailoredResumeQuery(const objectdb::Collection<TailoredResume>& resumes) : query_(resumes.where()) {}
  explicit TailoredResumeQuery(objectdb::Query<TailoredResume> query) : query_(std::move(query)) {}

  // Newest first; records without a creation time sort as the oldest.
  TailoredResumeQuery sortByCreatedAtDesc() const;
  // Apply it after the sort to keep the newest: sortByCreatedAtDesc().limit(3) keeps the three
  // latest.
  TailoredResumeQuery limit(int n) const { return TailoredResumeQuery(query_.limit(n)); }

  QCoro::Task<std::vector<TailoredResume>> findAll() const { return query_.findAll(); }
  // Unlike SessionQuery::watchLazy(), every event brings the result list itself.
  engine::Stream<std::vector<TailoredResume>> watch(bool fireImmediately = false) const {
    return query_.watch(fireImmediately);
  }
  const objectdb::Query<TailoredResume>& query() const { return query_; }

 private:
  objectdb::Query<TailoredResume> query_;
};
