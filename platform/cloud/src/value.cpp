/*
 * Converts between QVariant data and the JSON form of Firestore documents, where each value is an
 * object whose single key names its kind. encodeValue and encodeFields call each other to walk
 * nested lists and maps, and decodeValue and decodeFields do the same on the way back. Points in
 * time pass through Timestamp, which holds whole seconds plus nanoseconds counted forward from
 * them. Timestamp::parse answers bad text with nullopt; the encoders and decoders throw
 * FirestoreException for what they cannot convert. No state is kept between calls.
 */
#include "cloud/value.h"

#include "cloud/errors.h"

#include <QJsonArray>

#include <cmath>

namespace cloud {

Timestamp Timestamp::fromDateTime(const QDateTime& t) { return fromMicros(t.toMSecsSinceEpoch() * 1000); }

Timestamp Timestamp::fromMicros(qint64 micros) {
  qint64 s = micros / 1000000;
  qint64 rest = micros % 1000000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. Borrowing one
  // second keeps nanos at zero or above: -1 microsecond becomes seconds -1 and nanos 999999000.
  if (rest < 0) {
    rest += 1000000;
    --s;
  }
  return Timestamp{s, static_cast<int>(rest * 1000)};
}

QDateTime Timestamp::toDateTime() const {
  // Adding is right before 1970 too, because nanos counts forward: seconds -1 with nanos 999000000
  // gives -1 ms. Anything finer than a millisecond is dropped.
  return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanos / 1000000, Qt::UTC);
}
qint64 Timestamp::toMicros() const { return seconds * 1000000 + nanos / 1000; }

QString Timestamp::toRfc3339() const {
  const QString base = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  if (nanos == 0) return base + 'Z';
  // Padding to nine digits keeps the place value: 5000000 nanos is written as .005000000, not
  // .5000000.
  return base + QStringLiteral(".%1Z").arg(nanos, 9, 10, QChar('0'));
}

namespace {
// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last.
  y -= m <= 2;
  // Rounds down for negative years as well, which keeps yoe within 0 to 399: year -1 gives era -1
  // and yoe 399.
  const qint64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months from March on follow a pattern of 153 days per five months: 1 March gives 0, 1 April 31
  // and 1 January 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, so the
  // latter comes out as 0.
  return era * 146097 + static_cast<qint64>(doe) - 719468;
}
}  // namespace

// Hand-written: a query poll parses one of these per document.
std::optional<Timestamp> Timestamp::parse(const QString& text) {
  const QChar* c = text.constData();
  const qsizetype n = text.size();
  // Reads exactly count ASCII digits and checks the length first, so callers may pass a position
  // near the end of the text. The output is written only on success.
  const auto digits = [&](qsizetype at, int count, int* out) {
    if (at + count > n) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
      const char16_t ch = c[at + i].unicode();
      if (ch < '0' || ch > '9') return false;
      v = v * 10 + (ch - '0');
    }
    *out = v;
    return true;
  };
  int y, mo, d, h, mi, s;
  // Twenty characters is the shortest accepted form, seconds followed by Z. Testing the length
  // first makes the fixed separator positions below valid to index.
  if (n < 20 || !digits(0, 4, &y) || c[4] != '-' || !digits(5, 2, &mo) || c[7] != '-' || !digits(8, 2, &d) ||
      c[10] != 'T' || !digits(11, 2, &h) || c[13] != ':' || !digits(14, 2, &mi) || c[16] != ':' || !digits(17, 2, &s))
    return std::nullopt;
  // Second 60 is let through for leap seconds; the sum below turns 23:59:60 into midnight of the
  // next day.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  qsizetype i = 19;
  int nanos = 0;
  if (i < n && c[i] == '.') {
    int count = 0;
    ++i;
    while (i < n && c[i] >= '0' && c[i] <= '9') {
      // Digits after the ninth are counted but not added, so nanos cannot overflow before the
      // count is rejected below.
      if (count < 9) nanos = nanos * 10 + (c[i].unicode() - '0');
      ++count;
      ++i;
    }
    if (count == 0 || count > 9) return std::nullopt;
    // Scales a short fraction up to nanoseconds: .5 is read as 5 and becomes 500000000.
    for (int k = count; k < 9; ++k) nanos *= 10;
  }
  qint64 offset = 0;
  if (i < n && c[i] == 'Z') {
    ++i;
  } else if (i + 6 == n && (c[i] == '+' || c[i] == '-') && c[i + 3] == ':') {
    int oh, om;
    if (!digits(i + 1, 2, &oh) || !digits(i + 4, 2, &om)) return std::nullopt;
    // The offset is subtracted from the local time below: 12:00:00+02:00 has offset 7200 and means
    // 10:00:00 UTC.
    offset = (oh * 3600 + om * 60) * (c[i] == '+' ? 1 : -1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != n) return std::nullopt;
  const qint64 secs =
      daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s - offset;
  return Timestamp{secs, nanos};
}

QVariant FieldValue::serverTimestamp() { return QVariant::fromValue(ServerTimestampSentinel{}); }
QVariant FieldValue::arrayUnion(const QVariantList& values) { return QVariant::fromValue(ArrayUnionSentinel{values}); }

namespace {
QJsonObject one(const char* key, const QJsonValue& v) {
  QJsonObject o;
  o.insert(QLatin1String(key), v);
  return o;
}
QJsonValue encodeDouble(double d) {
  // JSON numbers cannot express NaN or infinity, so these travel as strings, which decodeValue
  // turns back into doubles.
  if (std::isnan(d)) return QStringLiteral("NaN");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  return d;
}
[[noreturn]] void unreadable(const QString& what) {
  throw FirestoreException(QStringLiteral("internal"), QStringLiteral("Unreadable value in the answer: ") + what);
}
}  // namespace

QJsonObject encodeValue(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      return one("nullValue", QJsonValue::Null);
    case QMetaType::Bool:
      return one("booleanValue", v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      // Integers are sent as decimal strings, since a JSON number read as a double is exact only
      // up to 2^53.
      return one("integerValue", QString::number(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
      return one("doubleValue", encodeDouble(v.toDouble()));
    case QMetaType::QString:
      return one("stringValue", v.toString());
    case QMetaType::QByteArray:
      return one("bytesValue", QString::fromLatin1(v.toByteArray().toBase64()));
    case QMetaType::QDateTime:
      return one("timestampValue", Timestamp::fromDateTime(v.toDateTime()).toRfc3339());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      QJsonArray values;
      for (const QVariant& e : v.toList()) values.append(encodeValue(e));
      // An empty list is written without the "values" key; decodeValue reads a missing key as an
      // empty list.
      return one("arrayValue", values.isEmpty() ? QJsonObject{} : one("values", values));
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
      return one("mapValue", one("fields", encodeFields(v.toMap())));
    default:
      break;
  }
  // The ids of registered types are not compile-time constants like the built-in ones above, so
  // they are compared here instead of in the switch.
  if (v.canConvert<Timestamp>() && v.typeId() == qMetaTypeId<Timestamp>())
    return one("timestampValue", v.value<Timestamp>().toRfc3339());
  // Transforms are rejected at any depth, also inside lists and maps, so a caller must take them
  // out of the data before encoding it.
  if (v.typeId() == qMetaTypeId<ServerTimestampSentinel>() || v.typeId() == qMetaTypeId<ArrayUnionSentinel>())
    throw FirestoreException(QStringLiteral("invalid-argument"),
                             QStringLiteral("A field transform can only stand at a field of a set or update."));
  throw FirestoreException(QStringLiteral("invalid-argument"),
                           QStringLiteral("No document form for values of type ") + QString::fromLatin1(v.typeName()));
}

QJsonObject encodeFields(const QVariantMap& data) {
  QJsonObject out;
  for (auto it = data.begin(); it != data.end(); ++it) out.insert(it.key(), encodeValue(it.value()));
  return out;
}

QVariant decodeValue(const QJsonObject& v) {
  // This check also guards begin() below, which must not be read on an empty object.
  if (v.size() != 1) unreadable(QStringLiteral("a value needs exactly one kind"));
  const QString kind = v.begin().key();
  const QJsonValue x = v.begin().value();
  if (kind == QLatin1String("nullValue")) return QVariant::fromValue(nullptr);
  if (kind == QLatin1String("booleanValue")) {
    if (!x.isBool()) unreadable(kind);
    return x.toBool();
  }
  if (kind == QLatin1String("integerValue")) {
    // ok starts true only for a JSON number; a string sets it by parsing, and any other type
    // leaves it false and is refused.
    bool ok = x.isDouble();
    const qint64 n = x.isString() ? x.toString().toLongLong(&ok) : x.toInteger();
    if (!ok) unreadable(kind);
    return QVariant::fromValue<qint64>(n);
  }
  if (kind == QLatin1String("doubleValue")) {
    if (x.isDouble()) return x.toDouble();
    const QString s = x.toString();
    if (s == QLatin1String("NaN")) return std::nan("");
    if (s == QLatin1String("Infinity")) return HUGE_VAL;
    if (s == QLatin1String("-Infinity")) return -HUGE_VAL;
    unreadable(kind);
  }
  if (kind == QLatin1String("timestampValue")) {
    const auto t = Timestamp::parse(x.toString());
    if (!t) unreadable(kind);
    return QVariant::fromValue(*t);
  }
  if (kind == QLatin1String("stringValue") || kind == QLatin1String("referenceValue")) {
    if (!x.isString()) unreadable(kind);
    return x.toString();
  }
  if (kind == QLatin1String("bytesValue")) {
    const auto decoded = QByteArray::fromBase64Encoding(x.toString().toLatin1());
    // The type test matters because toString() gives an empty string for a non-string, which would
    // decode to empty bytes.
    if (!x.isString() || !decoded) unreadable(kind);
    return *decoded;
  }
  if (kind == QLatin1String("geoPointValue")) {
    const QJsonObject g = x.toObject();
    // Becomes an ordinary map, so encoding the result again gives a mapValue.
    return QVariantMap{{QStringLiteral("latitude"), g.value("latitude").toDouble()},
                       {QStringLiteral("longitude"), g.value("longitude").toDouble()}};
  }
  if (kind == QLatin1String("arrayValue")) {
    if (!x.isObject()) unreadable(kind);
    QVariantList list;
    for (const QJsonValue& e : x.toObject().value("values").toArray()) {
      if (!e.isObject()) unreadable(kind);
      list.append(decodeValue(e.toObject()));
    }
    return list;
  }
  if (kind == QLatin1String("mapValue")) {
    if (!x.isObject()) unreadable(kind);
    return decodeFields(x.toObject().value("fields").toObject());
  }
  unreadable(kind);
}

QVariantMap decodeFields(const QJsonObject& fields) {
  QVariantMap out;
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    // Names the field rather than the kind, since a non-object value has no kind to report.
    if (!it.value().isObject()) unreadable(it.key());
    out.insert(it.key(), decodeValue(it.value().toObject()));
  }
  return out;
}

}  // namespace cloud
