// The compact binary form of embedded objects inside one column: CBOR, an object being an array
// of its property values by number, a list an array of objects, an absent element null. Byte
// lists are CBOR byte strings, so screenshots are stored without re-encoding.
#pragma once

#include "objectdb/schema.h"

#include <QCborArray>
#include <QCborValue>

#include <optional>
#include <vector>

namespace objectdb::embedded {

// Encodes a value that holds one CBOR item (an object or a list) into its column value.
Value encode(const QCborValue& item);

// Decodes a column value; null, a non-blob or malformed bytes give an undefined item.
QCborValue decode(const Value& column);

// Field readers of an embedded object that tolerate missing slots and wrong types.
std::optional<QString> stringAt(const QCborArray& object, qsizetype n);
std::optional<QByteArray> bytesAt(const QCborArray& object, qsizetype n);
std::optional<std::int64_t> integerAt(const QCborArray& object, qsizetype n);

inline QCborValue optionalString(const std::optional<QString>& s) {
  return s ? QCborValue(*s) : QCborValue(QCborValue::Null);
}
inline QCborValue optionalBytes(const std::optional<QByteArray>& b) {
  return b ? QCborValue(*b) : QCborValue(QCborValue::Null);
}

// A list of doubles as a column value, and back (none for null or malformed data).
Value encodeDoubles(const std::vector<double>& values);
std::optional<std::vector<double>> decodeDoubles(const Value& column);

}  // namespace objectdb::embedded
