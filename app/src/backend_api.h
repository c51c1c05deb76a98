// Client of the product's backend: transcript upload, cloud-session delete, evaluation and the
// scheduled-session requests. Every request carries the proxy session token as a bearer
// credential and must finish within its own total deadline.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <stdexcept>

// A refused request (status 400 or more); the message is fit to be shown. The status and the
// body stay with it for callers with a rule of their own.
class BackendException : public std::runtime_error {
 public:
  explicit BackendException(QString message, int status = 0, QByteArray body = {})
      : std::runtime_error(message.toStdString()),
        message_(std::move(message)),
        status_(status),
        body_(std::move(body)) {}
  const QString& message() const { return message_; }
  int status() const { return status_; }
  const QByteArray& body() const { return body_; }

 private:
  QString message_;
  int status_ = 0;
  QByteArray body_;
};

// A request that was not answered within its deadline (it is aborted).
class BackendTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No usable answer: refused connection, network failure, or a success body that is not the
// expected JSON.
class BackendTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The backend base address (VANTRELLE_BACKEND_URL overrides the build setting), no trailing slash.
QString backendBaseUrl();

// Each gives the named field of the answer.
QCoro::Task<QString> uploadTranscript(QJsonArray entries, QString sessionId, QString token);  // "key"
// The same with the entries already written as UTF-8 JSON text (in their own key order).
QCoro::Task<QString> uploadTranscriptText(QByteArray entriesJson, QString sessionId, QString token);
QCoro::Task<void> deleteCloudSession(QString sessionId, QString token);
QCoro::Task<QString> requestEvaluation(QJsonObject payload, QString sessionId, QString token);  // "result"
// The same with a body already written as JSON text, its keys in the writer's order
// (buildEvaluationPayload).
QCoro::Task<QString> requestEvaluation(QByteArray payloadJson, QString sessionId, QString token);
QCoro::Task<QJsonObject> createScheduledSession(QJsonObject body, QString token);  // "scheduled"
QCoro::Task<QJsonObject> updateScheduledSession(QJsonObject body, QString id, QString token);
QCoro::Task<void> deleteScheduledSession(QString id, QString token);
// The same with the body already written as JSON text, its keys in the caller's order.
QCoro::Task<QJsonObject> createScheduledSession(QByteArray bodyJson, QString token);
QCoro::Task<QJsonObject> updateScheduledSession(QByteArray bodyJson, QString id, QString token);

// The e-mail endpoint, POST /v1/auth/email with a JSON body: no credential, 60 s. A refusal is a
// BackendException, no answer in time a BackendTimeout.
QCoro::Task<void> postAuthEmailRequest(QByteArray bodyJson);

// gzip (deflate level 6, memory level 8, window bits 15, gzip header and trailer).
QByteArray gzipCompress(const QByteArray& data);

// The message of a refused request: the body's "error" text, else "Request failed (<status>)".
QString backendErrorMessage(int status, const QByteArray& body);

// Test seam: deadlines are multiplied by this (1 by default).
void setBackendDeadlineScale(double scale);
