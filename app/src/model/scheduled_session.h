// A planned interview read from Users/{uid}/Scheduled/{id}, its live watches, the one write the
// desktop makes to such a document, and its launch configuration.
#pragma once

#include "model/app_settings.h"
#include "model/enums.h"
#include "model/launch_config.h"

#include <cloud/firestore.h>
#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

// A document whose startTime or useDefaultInstructions has the wrong type.
class ScheduledSessionFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScheduledSession {
  QString id;
  QString title;
  InterviewType interviewType = InterviewType::defaultInterview;
  std::optional<QDateTime> startTime;  // local time
  std::optional<QString> companyName;
  std::optional<QString> companyDomain;
  std::optional<QString> resumeSummary;
  std::optional<QString> projects;
  std::optional<QString> jdSummary;
  std::optional<QString> additionalPrompt;
  std::optional<AnswerFormat> answerFormat;
  std::optional<QString> language;
  std::optional<bool> useDefaultInstructions;
  QString state;   // "planned", "launched", "expired", "cancelled"
  QString source;  // "mcp", "web" or "desktop"

  bool operator==(const ScheduledSession&) const = default;

  // Malformed keys read as absent, except the two that throw ScheduledSessionFormatError.
  static ScheduledSession fromDoc(const cloud::DocumentSnapshot& doc);
  // Started more than an hour before now.
  bool isMissed() const { return isMissed(QDateTime::currentDateTime()); }
  bool isMissed(const QDateTime& now) const;
  LaunchConfig toLaunchConfig(const std::optional<AppSettings>& settings) const;
};

using ScheduledSessions = std::vector<ScheduledSession>;
// Told of a snapshot that could not be read (a failed poll, a malformed document); the watch goes
// on and reads the next snapshot afresh.
using ScheduledWatchErrors = std::function<void(std::exception_ptr)>;

// Every document of Users/{uid}/Scheduled in snapshot order, once per snapshot. A malformed
// document fails its whole snapshot: nothing is delivered for it and onError hears why.
engine::Stream<ScheduledSessions> watchScheduledSessions(const QString& uid, ScheduledWatchErrors onError = {});
engine::Stream<ScheduledSessions> watchScheduledSessions(cloud::Firestore& firestore, const QString& uid,
                                                         ScheduledWatchErrors onError = {});

// The planned ones (a document without a state counts as planned): booked ones first by start
// time, then the rest by title.
engine::Stream<ScheduledSessions> watchPlannedSessions(const QString& uid, ScheduledWatchErrors onError = {});
engine::Stream<ScheduledSessions> watchPlannedSessions(cloud::Firestore& firestore, const QString& uid,
                                                       ScheduledWatchErrors onError = {});
void sortPlanned(ScheduledSessions& sessions);

// state "launched", the live session's id and the server's time; fails as the update fails.
QCoro::Task<void> markScheduledLaunched(QString uid, QString docId, QString sessionId);
QCoro::Task<void> markScheduledLaunched(cloud::Firestore& firestore, QString uid, QString docId, QString sessionId);
