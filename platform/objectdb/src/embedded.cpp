/*
 * Packs nested values into single byte-list columns and reads them back. Structured items travel
 * as CBOR and lists of doubles as raw eight-byte numbers. The readers do not throw on a wrong type
 * or damaged bytes but return an undefined or empty result, which callers must check.
 */
#include "objectdb/embedded.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace objectdb::embedded {

Value encode(const QCborValue& item) { return item.toCbor(); }

// A null column, an empty list and malformed CBOR all give an undefined value, so callers cannot
// tell them apart.
QCborValue decode(const Value& column) {
  const auto* bytes = std::get_if<QByteArray>(&column);
  if (!bytes || bytes->isEmpty()) return QCborValue();
  QCborParserError error;
  QCborValue item = QCborValue::fromCbor(*bytes, &error);
  if (error.error != QCborError::NoError) return QCborValue();
  return item;
}

// An array shorter than expected counts as a missing field, as does an element of another type;
// nothing is converted.
std::optional<QString> stringAt(const QCborArray& object, qsizetype n) {
  if (n >= object.size()) return std::nullopt;
  const QCborValue v = object.at(n);
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

std::optional<QByteArray> bytesAt(const QCborArray& object, qsizetype n) {
  if (n >= object.size()) return std::nullopt;
  const QCborValue v = object.at(n);
  if (!v.isByteArray()) return std::nullopt;
  return v.toByteArray();
}

std::optional<std::int64_t> integerAt(const QCborArray& object, qsizetype n) {
  if (n >= object.size()) return std::nullopt;
  const QCborValue v = object.at(n);
  if (!v.isInteger()) return std::nullopt;
  return v.toInteger();
}

// Little-endian IEEE doubles, eight bytes each: compact and trivially checked.
Value encodeDoubles(const std::vector<double>& values) {
  QByteArray out(static_cast<qsizetype>(values.size() * sizeof(double)), Qt::Uninitialized);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    qToLittleEndian(bits, out.data() + i * sizeof bits);
  }
  return out;
}

std::optional<std::vector<double>> decodeDoubles(const Value& column) {
  const auto* bytes = std::get_if<QByteArray>(&column);
  // Sixteen bytes give two numbers, twelve give nullopt, and an empty list gives an empty vector.
  if (!bytes || bytes->size() % sizeof(double) != 0) return std::nullopt;
  std::vector<double> values(static_cast<std::size_t>(bytes->size()) / sizeof(double));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint64_t bits = qFromLittleEndian<std::uint64_t>(bytes->constData() + i * sizeof(double));
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  return values;
}

}  // namespace objectdb::embedded
