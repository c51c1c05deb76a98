// The standard message encoding of the call channels.
//
// Layout: one type byte, then the payload, little-endian throughout.
//   0 null | 1 true | 2 false | 3 int32 (4 bytes) | 4 int64 (8 bytes)
//   6 float64 (padded to a multiple of 8 from the message start, then 8 bytes)
//   7 string (size, UTF-8 bytes) | 8 bytes (size, bytes)
//   12 list (size, values) | 13 map (size, key/value pairs)
// A size below 254 is one byte; 254 is followed by a uint16, 255 by a uint32.
#pragma once

#include "engine/encodable_value.h"

#include <QByteArray>

#include <stdexcept>
#include <string>

namespace engine {

// A message that is not a well-formed encoding (truncated, unknown type, trailing bytes, too deep).
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StandardMessageCodec {
 public:
  static const StandardMessageCodec& instance();

  QByteArray encode(const EncodableValue& value) const;
  // Throws CodecError on malformed input; the whole message must be consumed.
  EncodableValue decode(const QByteArray& message) const;

  // Building blocks for the method encoding, which puts several values in one message.
  void writeValue(QByteArray& out, const EncodableValue& value) const;
  EncodableValue readValue(const QByteArray& in, qsizetype& pos) const;

  static constexpr int kMaxDepth = 256;
};

}  // namespace engine
