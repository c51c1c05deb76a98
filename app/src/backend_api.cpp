/*
 * Runs the HTTP calls to the backend through one shared helper, send, which sets the headers,
 * enforces the deadline and reports failure as a BackendTimeout, BackendTransportError or
 * BackendException. The public request functions percent-encode ids into the path, prepare a body
 * and hand both to send; they then take one named field out of the JSON answer or ignore the
 * answer. A caller therefore gets the value or an exception, never a half-checked body. Requests
 * share only the deadline scale, since each has its own network manager.
 */
#include "backend_api.h"

#include <build_config.h>

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

#include <memory>

namespace {

// Read when a request arms its timer, so a change does not touch requests already under way.
double g_deadlineScale = 1.0;

// Once send returns one, status is neither 0 nor 400 or more; those cases have thrown.
struct Answer {
  int status = 0;
  QByteArray body;
};

// Keeps an id inside its query value: "a&b/c" becomes "a%26b%2Fc", so the "&" cannot start another
// parameter.
QByteArray encoded(const QString& value) { return QUrl::toPercentEncoding(value); }

// One request on a client of its own. The deadline covers the whole exchange: Qt's transfer
// time-out only measures silence, so a trickling answer could outlast it. An empty token sends
// no credential; a deadline of 0 waits as long as the network does.
QCoro::Task<Answer> send(QByteArray verb, QByteArray pathAndQuery, QByteArray body, QByteArray contentType,
                         QString token, int deadlineSeconds) {
  auto nam = std::make_unique<QNetworkAccessManager>();
  // The coroutine may be resumed from within the reply's finished signal, and the manager owns
  // that reply. Deleting the manager directly at scope exit could destroy an object that is still
  // emitting, so deletion is left to the event loop. Being a destructor, this also covers the
  // paths that throw.
  struct LaterDelete {
    std::unique_ptr<QNetworkAccessManager>& nam;
    ~LaterDelete() { nam.release()->deleteLater(); }
  } laterDelete{nam};

  // The path arrives percent-encoded from the callers; building the URL from its encoded form
  // avoids encoding the "%" signs a second time.
  QNetworkRequest req(QUrl::fromEncoded(backendBaseUrl().toUtf8() + pathAndQuery));
  if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  req.setTransferTimeout(0);
  if (!contentType.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  // A DELETE without a body uses the overload that attaches no data at all; another verb with an
  // empty body still sends a zero-length one.
  QNetworkReply* reply =
      body.isEmpty() && verb == "DELETE" ? nam->sendCustomRequest(req, verb) : nam->sendCustomRequest(req, verb, body);
  bool timedOut = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  // The flag has to be set before abort, because abort emits finished and can resume the coroutine
  // at once. Nothing of the frame may be touched after that call.
  QObject::connect(&deadline, &QTimer::timeout, reply, [&timedOut, reply] {
    timedOut = true;
    reply->abort();
  });
  // With a scale of 0.01, a 60 s deadline becomes 600 ms. The timer is armed after the request was
  // issued, so sending the body counts against it.
  if (deadlineSeconds > 0) deadline.start(static_cast<int>(deadlineSeconds * 1000 * g_deadlineScale));
  if (!reply->isFinished()) {
    auto awaitable = qCoro(reply);
    co_await awaitable.waitForFinished();
  }
  deadline.stop();
  // Tested before the status, since an aborted reply usually has none and would otherwise pass for
  // a transport error. The message gives the unscaled seconds.
  if (timedOut)
    throw BackendTimeout(QStringLiteral("No answer from the backend within %1 s.").arg(deadlineSeconds).toStdString());
  Answer out;
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.body = reply->readAll();
  // The attribute is unset, and so reads as 0, when no HTTP status line arrived. Qt also flags
  // statuses such as 404 as reply errors, which is why the status decides here and not
  // reply->error(): the refusal keeps its body.
  if (out.status == 0) throw BackendTransportError(reply->errorString().toStdString());
  if (out.status >= 400) throw BackendException(backendErrorMessage(out.status, out.body), out.status, out.body);
  co_return out;
}

// A missing name gives an undefined value rather than an exception; the typed readers below reject
// it through their type check. An empty or malformed body throws here.
QJsonValue field(const QByteArray& body, const char* name) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (!doc.isObject()) throw BackendTransportError("The backend's answer is not a JSON object.");
  return doc.object().value(QLatin1String(name));
}

QString textField(const QByteArray& body, const char* name) {
  const QJsonValue v = field(body, name);
  if (!v.isString()) throw BackendTransportError(std::string("The backend's answer has no text ") + name + ".");
  return v.toString();
}

// Null and arrays are rejected as well as a missing field.
QJsonObject objectField(const QByteArray& body, const char* name) {
  const QJsonValue v = field(body, name);
  if (!v.isObject()) throw BackendTransportError(std::string("The backend's answer has no object ") + name + ".");
  return v.toObject();
}

QByteArray jsonText(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

}  // namespace

// Slashes are stripped because each request path starts with its own; "host//" and "/v1/scheduled"
// join as "host/v1/scheduled".
QString backendBaseUrl() {
  const std::string env = build_config::serviceOverride("VANTRELLE_BACKEND_URL");
  QString base = QString::fromStdString(env.empty() ? std::string(build_config::kBackendBaseUrl) : env);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

// Compresses in a single deflate call. That works only because the output buffer is sized from
// deflateBound first; any result other than Z_STREAM_END means the stream is incomplete and is
// thrown away. Empty input still yields a complete gzip stream.
QByteArray gzipCompress(const QByteArray& data) {
  z_stream zs{};
  // Adding 16 to the window bits selects the gzip wrapper instead of the zlib one.
  if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip: could not start the compressor");
  QByteArray out;
  out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const auto written = static_cast<qsizetype>(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip: compression did not finish");
  out.resize(written);
  return out;
}

// A 502 with an HTML page gives "Request failed (502)", as does an "error" that is not a text.
QString backendErrorMessage(int status, const QByteArray& body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (doc.isObject()) {
    const QJsonValue error = doc.object().value(QLatin1String("error"));
    if (error.isString()) return error.toString();
  }
  return QStringLiteral("Request failed (%1)").arg(status);
}

void setBackendDeadlineScale(double scale) { g_deadlineScale = scale; }

// QJsonObject keeps its keys sorted, so entries that need another key order must go through
// uploadTranscriptText.
QCoro::Task<QString> uploadTranscript(QJsonArray entries, QString sessionId, QString token) {
  auto upload = uploadTranscriptText(QJsonDocument(entries).toJson(QJsonDocument::Compact), std::move(sessionId),
                                     std::move(token));
  co_return co_await std::move(upload);
}

// Compression runs before the request exists, so it blocks the caller's thread and is not part of
// the 60 s.
QCoro::Task<QString> uploadTranscriptText(QByteArray entriesJson, QString sessionId, QString token) {
  const QByteArray body = gzipCompress(entriesJson);
  const QByteArray path = "/v1/sync/transcript?sessionId=" + encoded(sessionId);
  const Answer answer = co_await send("POST", path, body, "application/gzip", token, 60);
  co_return textField(answer.body, "key");
}

// Any status below 400 counts as deleted; a 404 reaches the caller as a BackendException.
QCoro::Task<void> deleteCloudSession(QString sessionId, QString token) {
  const QByteArray path = "/v1/sync/session?sessionId=" + encoded(sessionId);
  co_await send("DELETE", path, {}, {}, token, 30);
}

QCoro::Task<QString> requestEvaluation(QJsonObject payload, QString sessionId, QString token) {
  const QByteArray path = "/v1/evaluation?sessionId=" + encoded(sessionId);
  const QByteArray body = jsonText(payload);
  const Answer answer = co_await send("POST", path, body, "application/json", token, 300);
  co_return textField(answer.body, "result");
}

// Sends the bytes unchanged and does not check that they are JSON.
QCoro::Task<QString> requestEvaluation(QByteArray payloadJson, QString sessionId, QString token) {
  const QByteArray path = "/v1/evaluation?sessionId=" + encoded(sessionId);
  const Answer answer = co_await send("POST", path, payloadJson, "application/json", token, 300);
  co_return textField(answer.body, "result");
}

// A BackendTransportError about the missing "scheduled" object follows a success status, so the
// backend may already have created the session.
QCoro::Task<QJsonObject> createScheduledSession(QJsonObject body, QString token) {
  const QByteArray text = jsonText(body);
  const Answer answer = co_await send("POST", "/v1/scheduled", text, "application/json", token, 60);
  co_return objectField(answer.body, "scheduled");
}

QCoro::Task<QJsonObject> updateScheduledSession(QJsonObject body, QString id, QString token) {
  const QByteArray path = "/v1/scheduled?id=" + encoded(id);
  const QByteArray text = jsonText(body);
  const Answer answer = co_await send("PATCH", path, text, "application/json", token, 60);
  co_return objectField(answer.body, "scheduled");
}

QCoro::Task<QJsonObject> createScheduledSession(QByteArray bodyJson, QString token) {
  const Answer answer = co_await send("POST", "/v1/scheduled", bodyJson, "application/json", token, 60);
  co_return objectField(answer.body, "scheduled");
}

QCoro::Task<QJsonObject> updateScheduledSession(QByteArray bodyJson, QString id, QString token) {
  const QByteArray path = "/v1/scheduled?id=" + encoded(id);
  const Answer answer = co_await send("PATCH", path, bodyJson, "application/json", token, 60);
  co_return objectField(answer.body, "scheduled");
}

QCoro::Task<void> deleteScheduledSession(QString id, QString token) {
  const QByteArray path = "/v1/scheduled?id=" + encoded(id);
  co_await send("DELETE", path, {}, {}, token, 30);
}

// The empty token is what makes send leave out the Authorization header.
QCoro::Task<void> postAuthEmailRequest(QByteArray bodyJson) {
  co_await send("POST", "/v1/auth/email", std::move(bodyJson), "application/json", QString(), 60);
}
