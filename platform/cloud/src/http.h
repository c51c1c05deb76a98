// One HTTP exchange with a cloud service, awaited on the UI loop, with a per-request time-out.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QUrl>

namespace cloud::detail {

struct HttpResult {
  int status = 0;  // 0 when no answer came
  QByteArray body;
  bool transportFailed = false;  // refused, reset, time-out: no usable answer
  bool timedOut = false;
  QString transportError;
};

QCoro::Task<HttpResult> send(QNetworkAccessManager& nam, QByteArray verb, QUrl url, QByteArray body,
                             QByteArray contentType, QByteArray bearer, int timeoutMs);

// A base address with the build default, overridden by the environment variable when set.
QString envOr(const char* variable, const QString& fallback);
// The same for a service address: only one that build_config::serviceOverride accepts.
QString addressOr(const char* variable, const QString& fallback);

}  // namespace cloud::detail
