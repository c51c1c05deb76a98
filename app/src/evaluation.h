// A stored session's review by the backend: whether it may be asked for, the body of the request,
// and the report read back from the JSON text the backend answers (kept in Session::evaluationJson).
//
//   if (canEvaluate(session)) {
//     const QString json = co_await requestEvaluation(buildEvaluationPayload(session), *session.id, token);
//     session.evaluationJson = json;
//     if (auto report = EvaluationReport::tryParse(json)) show(*report);
//   }
#pragma once

#include "model/session.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A report whose JSON holds a value of the wrong type or a score that is not a finite number in
// the range of an int. Only fromJson throws it; tryParse turns it into none.
class EvaluationFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One scored dimension. Texts are held exactly as the backend sent them.
struct EvaluationDimension {
  QString name = QStringLiteral("Unnamed");
  int score = 0;                                    // the JSON number cut toward zero
  QString status = QStringLiteral("not_assessed");  // "assessed" means scored
  QString evidenceCoverage = QStringLiteral("missing");
  QString feedback;
  QStringList evidenceTimestamps;  // normally ISO-8601 moments in UTC

  bool operator==(const EvaluationDimension&) const = default;

  // Absent (or null) keys give the defaults; throws EvaluationFormatError on a mistyped value.
  static EvaluationDimension fromJson(const QJsonObject& json);
};

struct EvaluationReport {
  QString performanceBand = QStringLiteral("mixed");  // "strong", "needs_improvement", else mixed
  int overallScore = 0;
  QString summary;
  QList<EvaluationDimension> dimensions;  // list items that are not objects are passed over
  // Each keeps only the text items of its JSON list, in order.
  QStringList strengths;
  QStringList improvements;
  QStringList missedOpportunities;
  QStringList nextSteps;
  QStringList limitations;

  bool operator==(const EvaluationReport&) const = default;

  // None for none, an empty text, text that is not JSON, JSON that is not an object, and any
  // object fromJson refuses. Never throws.
  static std::optional<EvaluationReport> tryParse(const std::optional<QString>& text);
  // Throws EvaluationFormatError on a mistyped value; reached through tryParse.
  static EvaluationReport fromJson(const QJsonObject& json);
};

// The candidate's transcript lines whose text, trimmed, is not empty.
int candidateNodeCount(const Session& session);
// The session has an id and at least 8 such candidate lines.
bool canEvaluate(const Session& session);

// The request body as compact UTF-8 JSON with its keys in the backend's order: interviewType,
// captureMode, resumeSummary, jdSummary, startTime, endTime, timeline. A timeline entry holds
// speaker, timestamp, text (trimmed) and, only where the line brings a new diagram, diagramSource;
// lines without text and without a new diagram are left out. Times are UTC ISO-8601 with
// milliseconds; a missing session time is `now`, a line without a time stamp takes the session's
// start (else `now`). Never throws. Send it with requestEvaluation (backend_api.h).
QByteArray buildEvaluationPayload(const Session& session, const QDateTime& now = QDateTime::currentDateTimeUtc());
