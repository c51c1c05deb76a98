// What crosses the boundary besides the call table: frame actions, the sync result, the message
// the core posts to a port, and the byte-level primitives of the codec. Header-only, both sides.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace bridge_iface {

enum Action : std::uint8_t { kSuccess = 0, kFailure = 1, kEndOfStream = 2, kPanic = 3 };

// Returned by value from bridgegen_dispatch_sync: 8-byte address, 32-bit length, 4 unused bytes.
struct SyncResult {
  std::uint8_t* ptr;
  std::int32_t len;
  std::int32_t unused;
};
static_assert(sizeof(SyncResult) == 16);

// One message posted to a port. Only kBytes is a frame; anything else is a decoding failure.
enum MessageType : std::int32_t { kBytes = 0, kNull = 1 };
struct PortMessage {
  std::int32_t type;
  const std::uint8_t* data;
  std::int64_t length;
};

// Thread-safe; false when the port is closed (the receiver stopped listening).
using PostMessageFn = bool (*)(std::int64_t port, const PortMessage* message);

// The host's messaging table handed to bridgegen_init_messaging.
struct MessagingTable {
  std::int32_t version;
  PostMessageFn post;
};

using ShutdownFn = void (*)(void*);

// The most one call's arguments may take: a larger call is refused with a clear error.
inline constexpr std::int64_t kMaxCallArgumentBytes = std::int64_t{256} << 20;

// Little-endian loads and stores, unaligned.
template <typename T>
inline void storeLE(std::uint8_t* p, T v) {
  static_assert(sizeof(T) <= 8);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <typename T>
inline T loadLE(const std::uint8_t* p) {
  static_assert(sizeof(T) <= 8);
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= std::uint64_t(p[i]) << (8 * i);
  T v;
  std::memcpy(&v, &bits, sizeof(T));
  return v;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool validUtf8(const std::uint8_t* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace bridge_iface
