/*
 * Sends one request through the network manager and suspends the caller until the reply is
 * finished. An HTTP error status is an ordinary result, left to the caller; only a missing status
 * or a time-out counts as a transport failure.
 */
#include "http.h"

#include <build_config.h>

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace cloud::detail {

QCoro::Task<HttpResult> send(QNetworkAccessManager& nam, QByteArray verb, QUrl url, QByteArray body,
                             QByteArray contentType, QByteArray bearer, int timeoutMs) {
  QNetworkRequest req(url);
  req.setTransferTimeout(timeoutMs);
  if (!contentType.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  if (!bearer.isEmpty()) req.setRawHeader("Authorization", "Bearer " + bearer);
  // POST and PATCH take the overload with a body even when it is empty. The reply is released with
  // deleteLater, because the coroutine may resume from inside the reply's own signal.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(body.isEmpty() && verb != "POST" && verb != "PATCH"
                                                                     ? nam.sendCustomRequest(req, verb)
                                                                     : nam.sendCustomRequest(req, verb, body),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  if (!reply->isFinished()) {
    auto awaitable = qCoro(reply.get());
    co_await awaitable.waitForFinished();
  }
  HttpResult out;
  // Without an answer the attribute is invalid and converts to 0.
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.body = reply->readAll();
  const auto err = reply->error();
  // The transfer time-out aborts the reply as a cancel. It counts as failed even if a status had
  // arrived, since the body may be incomplete.
  out.timedOut = err == QNetworkReply::OperationCanceledError || err == QNetworkReply::TimeoutError;
  out.transportFailed = out.status == 0 || out.timedOut;
  if (out.transportFailed)
    out.transportError = out.timedOut ? QStringLiteral("no answer within %1 ms").arg(timeoutMs) : reply->errorString();
  co_return out;
}

QString addressOr(const char* variable, const QString& fallback) {
  const std::string v = build_config::serviceOverride(variable);
  return v.empty() ? fallback : QString::fromStdString(v);
}

QString envOr(const char* variable, const QString& fallback) {
  const QByteArray v = qgetenv(variable);
  return v.isEmpty() ? fallback : QString::fromUtf8(v);
}

}  // namespace cloud::detail
