// Typed document values. A document's data is a QVariantMap whose values are: null
// (QVariant::fromValue(nullptr)), bool, integers (qint64), double, cloud::Timestamp (or QDateTime on
// writes), QString, QByteArray (bytes), QVariantList (array) and QVariantMap (map). Writes may also
// carry the sentinels of FieldValue.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QVariant>

#include <compare>

namespace cloud {

// A point in time with the document database's nanosecond precision, in UTC.
struct Timestamp {
  qint64 seconds = 0;
  int nanos = 0;  // 0..999'999'999

  static Timestamp fromDateTime(const QDateTime& t);
  static Timestamp fromMicros(qint64 microsSinceEpoch);
  QDateTime toDateTime() const;
  qint64 toMicros() const;
  QString toRfc3339() const;
  // Accepts "2024-05-01T10:00:00Z" with 0 to 9 fraction digits and a "Z" or "+hh:mm" offset.
  static std::optional<Timestamp> parse(const QString& text);
  auto operator<=>(const Timestamp&) const = default;
};

struct ServerTimestampSentinel {
  bool operator==(const ServerTimestampSentinel&) const = default;
};
struct ArrayUnionSentinel {
  QVariantList values;
  bool operator==(const ArrayUnionSentinel&) const = default;
};

namespace FieldValue {
// The time the server applies the write.
QVariant serverTimestamp();
// Adds each value not yet in the stored array (the stored value becomes an array when it is not one).
QVariant arrayUnion(const QVariantList& values);
}  // namespace FieldValue

// The REST value shape ({"stringValue": "x"}) of a value and back. Both throw FirestoreException
// ("invalid-argument" for a type that has no document form, "internal" for an unreadable answer).
QJsonObject encodeValue(const QVariant& value);
QVariant decodeValue(const QJsonObject& value);
QJsonObject encodeFields(const QVariantMap& data);
QVariantMap decodeFields(const QJsonObject& fields);

}  // namespace cloud

Q_DECLARE_METATYPE(cloud::Timestamp)
Q_DECLARE_METATYPE(cloud::ServerTimestampSentinel)
Q_DECLARE_METATYPE(cloud::ArrayUnionSentinel)
