// Feeds arbitrary service answers to the cloud clients' readers. The first byte picks the reader:
// a query answer (read twice, the second time diffed against the first), a document's fields, an
// account-service error, a time stamp. Any failure must be a CloudException, never a crash.
#include "cloud/auth.h"
#include "cloud/firestore.h"
#include "cloud/value.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  try {
    switch (data[0] % 4) {
      case 0: {
        bool changed = false;
        const cloud::QuerySnapshot first = cloud::Firestore::readQueryAnswer(body, nullptr, nullptr);
        const cloud::QuerySnapshot again = cloud::Firestore::readQueryAnswer(body, &first, &changed);
        if (changed || again.docs.size() != first.docs.size()) __builtin_trap();  // the same answer twice is no change
        break;
      }
      case 1: {
        const QVariantMap fields = cloud::decodeFields(QJsonDocument::fromJson(body).object());
        // What was read can be written again.
        cloud::encodeFields(fields);
        break;
      }
      case 2: {
        const cloud::AuthException e = cloud::authErrorFromResponse(400 + (size % 200), body);
        if (e.code().isEmpty() || e.message().isEmpty()) __builtin_trap();
        break;
      }
      default: {
        const auto t = cloud::Timestamp::parse(QString::fromUtf8(body));
        if (t && cloud::Timestamp::parse(t->toRfc3339()) != t) __builtin_trap();
        break;
      }
    }
  } catch (const cloud::CloudException&) {
  }
  return 0;
}
