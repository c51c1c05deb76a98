// What the history pages call outside themselves: the account, the backend, the cloud copy of a
// session and the native core's feedback call. One process-wide table whose defaults are the real
// services; tests swap single entries for fakes and put the defaults back with reset.
#pragma once

#include "account_readers.h"
#include "model/session.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

struct HistoryServices {
  AccountReaders account;
  std::function<QCoro::Task<void>(QString sessionId)> deleteSynced;
  std::function<QCoro::Task<void>(QString sessionId, QString title)> renameSynced;
  // The field `result` of Users/{uid}/Sessions/{sessionId}/Evaluations/current; an invalid
  // variant when the document or the field is missing.
  std::function<QCoro::Task<QVariant>(QString uid, QString sessionId)> readEvaluationResult;
  std::function<QCoro::Task<QString>(QByteArray payload, QString sessionId, QString token)> requestEvaluation;
  std::function<QCoro::Task<void>(Session session, bool uploadTranscript)> syncSessionOnFinish;
  std::function<QCoro::Task<void>(QString token, QString message)> submitFeedback;
  // The cloud read of a review gives up after this long and counts as unavailable.
  int evaluationReadTimeoutMs = 20000;

  static HistoryServices defaults();
};

HistoryServices& historyServices();
void resetHistoryServices();
