// What a collection looks like to the database: its properties by number, their stored types and
// indexes, and the values that travel between a record and its stored row.
#pragma once

#include "objectdb/ids.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <variant>
#include <vector>

namespace objectdb {

// The property number that stands for the record id in queries and projections.
inline constexpr int kIdProperty = -1;

// One stored slot. monostate is the engine's null (an absent value).
using Value = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;

// A record as stored: one value per property, by property number. A row read from a record
// written before a property existed is shorter, or holds null there.
using Row = std::vector<Value>;

enum class PropertyType {
  Bool,        // integer 0/1, null for absent
  Byte,        // integer 0-255
  Long,        // 64-bit integer
  Double,      // 64-bit floating point (a stored not-a-number reads back as null)
  String,      // UTF-8 text
  Date,        // microseconds since 1970-01-01 UTC
  Object,      // an embedded object, encoded by embedded.h
  ObjectList,  // a list of embedded objects, encoded by embedded.h
  Bytes,       // a byte list
  DoubleList,  // a list of doubles, encoded by embedded.h
};

enum class IndexKind {
  None,
  Value,          // ordered, not unique: for sorting and range reads
  UniqueReplace,  // storing a record with a taken value removes the record holding it
  UniqueRefuse,   // storing a record with a taken value fails with UniqueViolation
};

struct PropertySchema {
  QString name;
  PropertyType type;
  IndexKind index = IndexKind::None;
};

struct CollectionSchema {
  QString name;
  std::vector<PropertySchema> properties;  // position = property number
  // Ordered indexes over several properties: the first sorts, the others let a listing of just
  // those properties read the index alone.
  std::vector<std::vector<int>> orderedIndexes = {};
};

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A store would give a unique index a value that another record holds.
class UniqueViolation : public DbError {
 public:
  using DbError::DbError;
};

// Specialised by the owner of each record type T:
//   static const CollectionSchema& schema();
//   static Id id(const T&);
//   static void setId(T&, Id);
//   static Row serialize(const T&);
//   static T deserialize(Id id, const Row& row);
template <typename T>
struct Adapter;

// Reads of a slot that tolerate a missing or differently typed value.
inline const Value& slot(const Row& row, std::size_t n) {
  static const Value null;
  return n < row.size() ? row[n] : null;
}

}  // namespace objectdb
