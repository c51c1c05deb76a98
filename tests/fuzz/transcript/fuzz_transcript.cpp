// A stored transcript column is read from disk: any bytes must decode without fault, and what
// decodes must survive a store and a read unchanged.
#include "model/schema.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto transcript = stored::toTranscript(objectdb::Value{bytes});
  if (!transcript) return 0;
  const auto again = stored::toTranscript(stored::fromTranscript(transcript));
  if (!again || !(*again == *transcript)) std::abort();
  return 0;
}
