// A scheduled session's cloud document as the program reads it: the document's fields as the
// document service sends them (anything a web page or an assistant wrote), decoded and read into
// a session. Either a session or the one format error, never a crash.
#include "model/scheduled_session.h"

#include "cloud/value.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  cloud::DocumentSnapshot doc;
  doc.exists = true;
  try {
    doc.data = cloud::decodeFields(QJsonDocument::fromJson(body).object());
  } catch (const cloud::CloudException&) {
    return 0;
  }
  try {
    const ScheduledSession s = ScheduledSession::fromDoc(doc);
    (void)s.isMissed();
    (void)s.toLaunchConfig(std::nullopt);
    if (!(ScheduledSession::fromDoc(doc) == s)) __builtin_trap();
  } catch (const ScheduledSessionFormatError&) {
  }
  return 0;
}
