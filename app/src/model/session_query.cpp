/*
 * Wraps typed queries over stored sessions and tailored resumes. Sorting and filtering each give a
 * new query object, so steps can be chained before a result is asked for. The projections pair a
 * property number with the adapter's reader for it, which gives them the same defaults as a whole
 * read. findSummaries reads eight properties at once and joins them into one summary per session,
 * without asking for the transcript.
 */
#include "model/session_query.h"

using A = objectdb::Adapter<Session>;
using P = SessionProperty;

SessionQuery SessionQuery::sortByStartTimeDesc() const {
  return SessionQuery(query_.sortBy(P::startTime, objectdb::Order::Descending));
}

SessionQuery SessionQuery::idEqualTo(const QString& id) const { return SessionQuery(query_.filterEqual(P::id, id)); }

// The record id is no SessionProperty, so it is requested through the separate kIdProperty number.
objectdb::PropertyQuery<objectdb::Id> SessionQuery::isarIdProperty() const {
  return query_.property(objectdb::kIdProperty, &A::readIsarId);
}
objectdb::PropertyQuery<std::optional<QString>> SessionQuery::titleProperty() const {
  return query_.property(P::title, &A::readString);
}
objectdb::PropertyQuery<std::optional<QDateTime>> SessionQuery::startTimeProperty() const {
  return query_.property(P::startTime, &A::readDate);
}
objectdb::PropertyQuery<std::optional<QDateTime>> SessionQuery::endTimeProperty() const {
  return query_.property(P::endTime, &A::readDate);
}
objectdb::PropertyQuery<InterviewType> SessionQuery::interviewTypeProperty() const {
  return query_.property(P::interviewType, &A::readInterviewType);
}
objectdb::PropertyQuery<std::optional<QString>> SessionQuery::companyNameProperty() const {
  return query_.property(P::companyName, &A::readString);
}
objectdb::PropertyQuery<std::optional<QString>> SessionQuery::companyDomainProperty() const {
  return query_.property(P::companyDomain, &A::readString);
}
objectdb::PropertyQuery<std::optional<QString>> SessionQuery::evaluationJsonProperty() const {
  return query_.property(P::evaluationJson, &A::readString);
}

namespace {
// Takes the query by value so that the coroutine owns it; a reference could dangle after a
// suspension if the SessionQuery was a temporary in a chain.
QCoro::Task<std::vector<SessionSummary>> summariesOf(objectdb::Query<Session> query) {
  // Kept out of the co_await expression: GCC 12 miscompiles braced lists there.
  std::vector<int> properties{objectdb::kIdProperty, P::title,       P::startTime,     P::endTime,
                              P::interviewType,      P::companyName, P::companyDomain, P::evaluationJson};
  const auto columns = co_await query.findProperties(std::move(properties));
  std::vector<SessionSummary> out;
  // No columns means no rows. Otherwise the first column gives the row count: two sessions come as
  // eight columns of two values each.
  const std::size_t n = columns.empty() ? 0 : columns[0].size();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    SessionSummary summary;
    // The indexes follow the order of `properties`, so both must change together. Four columns use
    // readString, and swapping two of them would still compile but put the values in the wrong
    // fields.
    summary.isarId = A::readIsarId(columns[0][i]);
    summary.title = A::readString(columns[1][i]);
    summary.startTime = A::readDate(columns[2][i]);
    summary.endTime = A::readDate(columns[3][i]);
    summary.interviewType = A::readInterviewType(columns[4][i]);
    summary.companyName = A::readString(columns[5][i]);
    summary.companyDomain = A::readString(columns[6][i]);
    summary.evaluationJson = A::readString(columns[7][i]);
    out.push_back(std::move(summary));
  }
  co_return out;
}
}  // namespace

QCoro::Task<std::vector<SessionSummary>> SessionQuery::findSummaries() const { return summariesOf(query_); }

TailoredResumeQuery TailoredResumeQuery::sortByCreatedAtDesc() const {
  // Property numbers are counted per collection: createdAt is 0 here, which among the session
  // properties is companyDomain, so the enum has to match the query's collection.
  return TailoredResumeQuery(query_.sortBy(TailoredResumeProperty::createdAt, objectdb::Order::Descending));
}
