/*
 * Answers company searches and serves company icons out of memory. A search is logged first, then
 * answered from the scripted replies if one is set for that exact query, otherwise from the
 * catalogue. The icon links in a catalogue answer lead back to the icon route of the same server,
 * which draws a plain coloured PNG unless a test supplied other bytes. start() has to run before
 * those links can be absolute, because the base URL comes from the stack it stores.
 */
#include "logo.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

namespace devstack {

namespace {

struct Company {
  const char* name;
  const char* domain;
};

// Made-up companies, so that the picker has something to show offline.
constexpr Company kCatalogue[] = {
    {"Stripe", "stripe.com"},
    {"Acme", "acme.com"},
    {"Acme Robotics", "acmerobotics.io"},
    {"Globex", "globex.com"},
    {"Initech", "initech.com"},
    {"Umbrella Health", "umbrella.health"},
    {"Hooli", "hooli.xyz"},
    {"Vandelay Industries", "vandelay.com"},
    {"Soylent", "soylent.food"},
    {"Wonka Labs", "wonkalabs.com"},
    {"Tyrell", "tyrell.ai"},
    {"Cyberdyne Systems", "cyberdyne.systems"},
};

// Appends the most significant byte first, the order PNG requires, whatever the host's own order:
// 64 becomes 00 00 00 40.
void putUint32(QByteArray& out, quint32 v) {
  out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The length field counts the data alone, while the checksum covers type and data, so those two
// are joined in body first. Exactly four bytes of type are read. Empty data still gives a 12-byte
// chunk.
void chunk(QByteArray& png, const char* type, const QByteArray& data) {
  putUint32(png, quint32(data.size()));
  QByteArray body(type, 4);
  body += data;
  png += body;
  putUint32(png, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// Both prefixes are cut off by their length, so they must stay equal to the fixed part of the
// route patterns in start().
constexpr char kSearchPrefix[] = "/v2/search/";
constexpr char kIconPrefix[] = "/logo-icons/";

}  // namespace

QByteArray LogoModule::iconPng(const QString& domain, int size) {
  const QByteArray digest = QCryptographicHash::hash(domain.toUtf8(), QCryptographicHash::Sha1);
  // Halving a digest byte and adding 64 keeps each channel within 64 to 191, clear of black and
  // white. A byte of 200 gives 164.
  const char r = char(64 + quint8(digest[0]) / 2), g = char(64 + quint8(digest[1]) / 2),
             b = char(64 + quint8(digest[2]) / 2);
  QByteArray raw;
  // A row is one filter byte plus three bytes per pixel: at size 64 that is 193 bytes, 12352 for
  // the image.
  raw.reserve((size * 3 + 1) * size);
  for (int y = 0; y < size; ++y) {
    raw.append('\0');  // filter: none
    for (int x = 0; x < size; ++x) raw.append(r).append(g).append(b);
  }
  // The buffer is sized for the worst case; compress() then overwrites packedSize with the real
  // length, and the resize below cuts off the unused tail.
  uLongf packedSize = compressBound(uLong(raw.size()));
  QByteArray packed(qsizetype(packedSize), '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.constData()),
           uLong(raw.size()));
  packed.resize(qsizetype(packedSize));

  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  putUint32(header, quint32(size));
  putUint32(header, quint32(size));
  header.append(char(8)).append(char(2)).append('\0').append('\0').append('\0');  // 8-bit RGB
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

// An empty or blank query matches the whole catalogue, since every string contains the empty one.
// "ACME " is trimmed and lowered to "acme" and finds two companies. Domains are compared as they
// stand, so catalogue entries must be lower case.
QByteArray LogoModule::catalogueAnswer(const QString& query) const {
  QJsonArray out;
  const QString q = query.trimmed().toLower();
  for (const Company& c : kCatalogue) {
    const QString name = QString::fromLatin1(c.name), domain = QString::fromLatin1(c.domain);
    if (!name.toLower().contains(q) && !domain.contains(q)) continue;
    out.append(QJsonObject{{"name", name},
                           {"domain", domain},
                           {"icon", (stack_ ? stack_->baseUrl() : QString()) + kIconPrefix + domain + ".png"}});
  }
  return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

void LogoModule::start(DevStack& stack) {
  stack_ = &stack;
  HttpServer& http = stack.http();

  http.routeStream("GET", QStringLiteral("/v2/search/*"),
                   [this](const HttpRequest& r, const std::function<StreamResponder*(int, QByteArray)>& start) {
                     // The segment as sent: decoding the whole path first would turn %2F into a separator.
                     const QByteArray encodedPath = r.url.path(QUrl::FullyEncoded).toUtf8();
                     const QString query =
                         QUrl::fromPercentEncoding(encodedPath.mid(qsizetype(sizeof(kSearchPrefix) - 1)));
                     // Both lists grow by one entry per search, so equal indexes describe the same
                     // request.
                     queries_ << query;
                     clientIds_ << r.query(QStringLiteral("c"));
                     // The lookup uses the query untrimmed and with its letter case, unlike the
                     // catalogue search.
                     const Reply reply = replies_.value(query, Reply{200, catalogueAnswer(query), 0});
                     QPointer<StreamResponder> out = start(reply.status, "application/json");
                     if (reply.delayMs <= 0) {
                       out->write(reply.body);
                       out->finish();
                       return;
                     }
                     // The responder is the timer's context object, so the callback is dropped if
                     // the connection's responder is destroyed during the delay. The body is
                     // copied because reply ends with this handler.
                     QTimer::singleShot(reply.delayMs, out.data(), [out, body = reply.body] {
                       if (!out) return;
                       out->write(body);
                       out->finish();
                     });
                   });

  http.route("GET", QStringLiteral("/logo-icons/*"), [this](const HttpRequest& r) {
    // Counted before the name is checked, so requests that end in a 404 are included.
    ++iconRequests_;
    QString file = r.path().mid(qsizetype(sizeof(kIconPrefix) - 1));
    if (!file.endsWith(QLatin1String(".png"))) return HttpResponse::error(404, "No such icon.");
    file.chop(4);
    // This reserved name is tested before the icons set by tests. The reply claims to be a PNG, so
    // a client finds out only when it decodes the bytes.
    if (file == QLatin1String("broken")) return HttpResponse::text("not an image", 200, "image/png");
    if (auto it = icons_.constFind(file); it != icons_.constEnd()) return HttpResponse::text(*it, 200, "image/png");
    return HttpResponse::text(iconPng(file), 200, "image/png");
  });

  stack.setEnv(QStringLiteral("VANTRELLE_LOGO_URL"), stack.baseUrl());
  stack.setAddress(QStringLiteral("logo"), stack.baseUrl());
}

DEVSTACK_MODULE(LogoModule);

}  // namespace devstack
