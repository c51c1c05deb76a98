/*
 * Fetches a JSON feed and announces the version it names when that is newer than the running
 * build. start() checks the address and creates the network manager, and until it has succeeded
 * checkInBackground() does nothing. The reply is handled later on the event loop, where each
 * outcome of a started check ends in checkFinished.
 */
#include "updater/updater.h"

#include "build_config.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QVersionNumber>

namespace updater {

Q_LOGGING_CATEGORY(lcUpdater, "vantrelle.updater", QtInfoMsg)

namespace {
constexpr int kCheckTimeoutMs = 30000;

bool isLoopback(const QUrl& url) {
  const QString host = url.host();
  // QUrl gives an IPv6 host without its brackets, so ::1 is compared bare.
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}
}  // namespace

FeedUpdater::FeedUpdater(QString feedUrl, QObject* parent) : QObject(parent), feedUrl_(std::move(feedUrl)) {}

QString FeedUpdater::configuredFeedUrl() {
  const std::string env = build_config::serviceOverride("VANTRELLE_UPDATE_FEED_URL");
  if (!env.empty()) return QString::fromStdString(env);
  return QString::fromUtf8(build_config::kUpdateFeedUrl);
}

bool FeedUpdater::isNewer(const QString& candidate, const QString& current) {
  const QVersionNumber a = QVersionNumber::fromString(candidate);
  const QVersionNumber b = QVersionNumber::fromString(current);
  // Parts compare as numbers, so 1.10.0 is newer than 1.9.2, which a text comparison would deny.
  // Text that does not begin with a number parses to null and is never newer.
  return !a.isNull() && QVersionNumber::compare(a, b) > 0;
}

std::optional<StartError> FeedUpdater::start() {
  if (started_) return std::nullopt;
  if (feedUrl_.trimmed().isEmpty()) return StartError{"No update feed is configured for this build."};
  const QUrl url(feedUrl_.trimmed(), QUrl::StrictMode);
  // Only a secure feed, or a loopback one for local test services.
  const bool secure =
      url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && isLoopback(url));
  if (!url.isValid() || url.host().isEmpty() || !secure)
    return StartError{"The update feed address is not a valid https address."};
  feed_ = url;
  network_ = std::make_unique<QNetworkAccessManager>();
  started_ = true;
  return std::nullopt;
}

void FeedUpdater::checkInBackground() {
  if (!started_) return;
  QNetworkRequest request(feed_);
  // A stalled transfer is aborted and then finishes with an error, so the check still ends.
  request.setTransferTimeout(kCheckTimeoutMs);
  QNetworkReply* reply = network_->get(request);
  // Passing this as the context drops the connection when the updater is destroyed, so the lambda
  // cannot run on a dead object.
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
      qCInfo(lcUpdater) << "update check failed:" << reply->errorString();
      emit checkFinished();
      return;
    }
    // Malformed JSON yields an empty object: the version is then empty, isNewer answers false and
    // only checkFinished is emitted.
    const QJsonObject feed = QJsonDocument::fromJson(reply->readAll()).object();
    Announcement found;
    found.version = feed.value(QLatin1String("version")).toString();
    found.downloadUrl = QUrl(feed.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    found.notes = feed.value(QLatin1String("notes")).toString();
    found.required = feed.value(QLatin1String("required")).toBool(false);
    // The download must be https even when the feed itself came over loopback http.
    if (isNewer(found.version, QString::fromUtf8(build_config::kVersion)) &&
        found.downloadUrl.scheme() == QLatin1String("https") && !found.downloadUrl.host().isEmpty()) {
      qCInfo(lcUpdater) << "update available:" << found.version << (found.required ? "(required)" : "");
      emit updateAvailable(found);
      announce(found);
    }
    emit checkFinished();
  });
}

}  // namespace updater
