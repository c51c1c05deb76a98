/*
 * Looks up companies at the logo service and loads their logo images, treating failures as
 * "nothing found" rather than as errors. A search turns the service's JSON into suggestions;
 * resolving a logo runs such a search and picks one icon address, which the image function can
 * then download and decode. Both logo steps share work through static caches of futures: the first
 * caller for a key stores the future and spawns the job, later callers await the same one. Misses
 * are cached too. Nothing is locked, so all of it must be used from one thread.
 */
#include "brandfetch.h"

#include "engine/task.h"
#include "remote_image.h"

#include <build_config.h>

#include <QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSet>
#include <QUrl>

#include <deque>
#include <memory>
#include <stdexcept>

namespace {

constexpr int kDefaultSearchDeadlineMs = 6000;
constexpr int kImageDeadlineMs = 15000;
// Search answers are a few kilobytes.
constexpr qint64 kMaxSearchBytes = 1024 * 1024;
// Logos are drawn at a few dozen pixels.
const QSize kLogoBox(256, 256);
// Counts failed and still loading addresses too, as each takes an entry.
constexpr int kKeptImages = 300;

int g_searchDeadlineMs = kDefaultSearchDeadlineMs;

// Created on first use and never deleted: a static object would be destroyed only after main has
// returned, when the application object is normally gone.
QNetworkAccessManager& network() {
  static QNetworkAccessManager* nam = new QNetworkAccessManager();  // lives for the whole run
  return *nam;
}

// "." and ".." are dot-segments however they are encoded: sent, they would move the request out
// of the search path. No company is called that.
bool isDotSegment(const QString& text) { return text == QLatin1String(".") || text == QLatin1String(".."); }

// Missing and null both mean "no value", while another type throws. The exception leaves
// suggestionsFrom and is caught in searchCompanies, so a single item with a number as its domain
// empties the whole result.
std::optional<QString> optionalText(const QJsonObject& item, QLatin1String key) {
  const QJsonValue v = item.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isString()) throw std::runtime_error("not a text");
  return v.toString();
}

// Keeps the service's order, which matters because lookUpLogo falls back to the first entry. Items
// without a domain are dropped, and for a repeated domain the first item wins. The comparison
// follows trimming but respects case: " acme.test" repeats "acme.test", "Acme.test" does not. A
// missing name is replaced by the domain.
QList<CompanySuggestion> suggestionsFrom(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return {};
  QList<CompanySuggestion> out;
  QSet<QString> seen;
  for (const QJsonValue& value : doc.array()) {
    if (!value.isObject()) continue;
    const QJsonObject item = value.toObject();
    const QString domain = optionalText(item, QLatin1String("domain")).value_or(QString()).trimmed();
    if (domain.isEmpty() || seen.contains(domain)) continue;
    seen.insert(domain);
    const QString name = optionalText(item, QLatin1String("name")).value_or(QString()).trimmed();
    const QString icon = optionalText(item, QLatin1String("icon")).value_or(QString()).trimmed();
    out << CompanySuggestion{name.isEmpty() ? domain : name, domain,
                             icon.isEmpty() ? std::nullopt : std::optional<QString>(icon)};
  }
  return out;
}

// ---- run-long caches ---------------------------------------------------------------------------

QHash<QString, QFuture<std::optional<QString>>>& logoCache() {
  // Keyed by the trimmed, lower-case query. Entries stay until the reset for testing, including
  // those that found no logo.
  static QHash<QString, QFuture<std::optional<QString>>> cache;
  return cache;
}

// Both members must hold the same addresses, each once, or trimming by order would miss entries.
// Order is that of insertion; a cache hit does not move an address back.
struct ImageCache {
  QHash<QString, QFuture<std::optional<QImage>>> entries;
  std::deque<QString> order;  // oldest first
};
ImageCache& imageCache() {
  static ImageCache cache;
  return cache;
}

// Prefers the suggestion whose domain equals the key, else takes the first. For "acme.test" with
// answers "acme-shop.test" and "Acme.test" the second is picked; for "acme" no domain matches and
// the first is. The picked entry may have no icon, and then the others are not tried.
QCoro::Task<void> lookUpLogo(QString key, std::shared_ptr<QPromise<std::optional<QString>>> promise) {
  std::optional<QString> icon;
  try {
    auto searching = searchCompanies(key);
    const QList<CompanySuggestion> found = co_await std::move(searching);
    if (!found.isEmpty()) {
      const CompanySuggestion* pick = &found.first();
      for (const CompanySuggestion& s : found) {
        if (s.domain.toLower() == key) {
          pick = &s;
          break;
        }
      }
      icon = pick->icon;
    }
  } catch (...) {
    // searchCompanies never fails; a lookup stays without logo whatever happens.
  }
  // Outside the try block so that every outcome is published; the callers waiting on the future
  // resume only when it finishes.
  promise->addResult(icon);
  promise->finish();
}

// Anything but a complete fetch with status 200 leaves the image empty, and that empty result is
// published like a real one.
QCoro::Task<void> fetchImage(QString url, std::shared_ptr<QPromise<std::optional<QImage>>> promise) {
  std::optional<QImage> image;
  try {
    // The braces matter: with parentheses this would declare a function.
    QNetworkRequest request{QUrl(url)};
    // Off https (the logo service's own origin), a redirect may not leave that origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)
                             ? QNetworkRequest::NoLessSafeRedirectPolicy
                             : QNetworkRequest::SameOriginRedirectPolicy);
    auto fetching = fetchRemote(network(), request, kImageDeadlineMs, kMaxRemoteImageBytes);
    const RemoteFetch f = co_await std::move(fetching);
    if (f.ok && f.status == 200) {
      auto decoding = decodeRemoteImage(f.body, kLogoBox);
      image = co_await std::move(decoding);
    }
  } catch (...) {
  }
  promise->addResult(image);
  promise->finish();
}

}  // namespace

QString logoServiceBaseUrl() {
  const std::string env = build_config::serviceOverride("VANTRELLE_LOGO_URL");
  QString base = QString::fromStdString(env.empty() ? std::string(build_config::kLogoBaseUrl) : env);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

// Blank text and dot-segments give an empty list without a request. Callers cannot tell a failed
// search from one without matches.
QCoro::Task<QList<CompanySuggestion>> searchCompanies(QString query) {
  const QString q = query.trimmed();
  if (q.isEmpty() || isDotSegment(q)) co_return {};
  try {
    // Encoding keeps the query a single path segment: "a/b c" is sent as "a%2Fb%20c", and a "?"
    // cannot begin the query string early.
    const QByteArray address = logoServiceBaseUrl().toUtf8() + "/v2/search/" + QUrl::toPercentEncoding(q) +
                               "?c=" + QUrl::toPercentEncoding(QString::fromUtf8(build_config::kLogoClientId));
    QNetworkRequest request(QUrl::fromEncoded(address, QUrl::StrictMode));
    request.setRawHeader("Accept", "application/json");
    auto fetching = fetchRemote(network(), request, g_searchDeadlineMs, kMaxSearchBytes);
    const RemoteFetch f = co_await std::move(fetching);
    if (!f.ok || f.status != 200) co_return {};
    co_return suggestionsFrom(f.body);
  } catch (...) {
    co_return {};
  }
}

// " Acme " and "acme" share one entry and therefore one search.
QCoro::Task<std::optional<QString>> resolveCompanyLogo(QString domainOrName) {
  const QString key = domainOrName.trimmed().toLower();
  if (key.isEmpty()) co_return std::nullopt;
  QHash<QString, QFuture<std::optional<QString>>>& cache = logoCache();
  auto it = cache.find(key);
  if (it == cache.end()) {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    // Stored before the lookup is spawned, so a call arriving while it runs finds the entry
    // instead of searching again.
    it = cache.insert(key, promise->future());
    engine::spawn(lookUpLogo(key, promise), "company logo lookup");
  }
  // A copy, because the cache may change while this coroutine is suspended; neither the iterator
  // nor a reference into the hash may be used after the await.
  QFuture<std::optional<QString>> future = *it;
  if (!future.isFinished()) co_await future;
  // A cancelled future is finished but holds no result, and result() must not be called on it.
  co_return future.resultCount() > 0 ? future.result() : std::nullopt;
}

// Accepts https on any host; any other scheme must match the logo service's own scheme, host and
// port. Ports are compared as written, so an explicit port 80 differs from an omitted one.
// Relative addresses fail for want of a host.
bool isFetchableLogoUrl(const QString& url) {
  const QUrl u(url, QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return false;
  if (u.scheme() == QLatin1String("https")) return true;
  const QUrl service(logoServiceBaseUrl());
  return service.isValid() && !service.host().isEmpty() && u.scheme() == service.scheme() &&
         u.host() == service.host() && u.port(-1) == service.port(-1);
}

// The address is checked before the cache is touched, so refused ones take no entry. The key is
// the exact text: two spellings of one address are fetched separately.
QCoro::Task<std::optional<QImage>> fetchCompanyLogoImage(QString url) {
  if (!isFetchableLogoUrl(url)) co_return std::nullopt;
  ImageCache& cache = imageCache();
  auto it = cache.entries.find(url);
  if (it == cache.entries.end()) {
    auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
    promise->start();
    it = cache.entries.insert(url, promise->future());
    cache.order.push_back(url);
    while (int(cache.order.size()) > kKeptImages) {
      cache.entries.remove(cache.order.front());
      cache.order.pop_front();
    }
    engine::spawn(fetchImage(url, promise), "company logo image");
  }
  QFuture<std::optional<QImage>> future = *it;
  if (!future.isFinished()) co_await future;
  co_return future.resultCount() > 0 ? future.result() : std::nullopt;
}

// Jobs under way are not stopped. They still finish the futures their callers hold, but their
// results no longer enter the caches.
void resetCompanyLogoCacheForTesting() {
  logoCache().clear();
  imageCache().entries.clear();
  imageCache().order.clear();
}

// Zero or a negative value restores the default of 6000 ms; searches already sent keep the
// deadline they started with.
void setCompanySearchDeadlineForTesting(int ms) { g_searchDeadlineMs = ms > 0 ? ms : kDefaultSearchDeadlineMs; }
