// The phone's connection set-up as the desktop reads it from the account's documents: candidate
// texts and the offer. Any text the phone (or anyone who can write there) sends is read or
// refused, never a crash.
#include "companion/peer.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    try {
      const auto [mline, candidate] = core::companion::decodeCandidate(text);
      (void)core::companion::candidateAddress(candidate);
      // What was read is written back the same.
      const auto again = core::companion::decodeCandidate(core::companion::encodeCandidate(mline, candidate));
      if (again.first != mline || again.second != candidate) __builtin_trap();
    } catch (const std::invalid_argument&) {
    }
  } else {
    (void)core::companion::isSessionDescription(text);
  }
  return 0;
}
