// Decodes arbitrary bytes as a message; whatever decodes must encode back to the same bytes'
// value, and nothing may read out of bounds or recurse without limit.
#include "engine/standard_message_codec.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& codec = engine::StandardMessageCodec::instance();
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  engine::EncodableValue value;
  try {
    value = codec.decode(input);
  } catch (const engine::CodecError&) {
    return 0;
  }
  const engine::EncodableValue again = codec.decode(codec.encode(value));
  // NaN never equals itself, so compare the encodings instead of the values.
  if (codec.encode(again) != codec.encode(value)) std::abort();
  return 0;
}
