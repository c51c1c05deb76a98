// The C entry points of the native core, as the UI program binds them by name.
#pragma once

#include "bridge/wire_format.h"

#include <cstdint>

namespace bridge_iface {

using InterfaceHashFn = std::int32_t (*)();
using StorePostMessageFn = void (*)(PostMessageFn);
using InitMessagingFn = std::intptr_t (*)(const MessagingTable*);
using CreateShutdownCallbackFn = ShutdownFn (*)();
// Buffer lengths are 64-bit. A length outside 1..kMaxCallArgumentBytes gets no buffer (null).
using BufferNewFn = std::uint8_t* (*)(std::int64_t length);
using BufferResizeFn = std::uint8_t* (*)(std::uint8_t* buffer, std::int64_t oldLength, std::int64_t newLength);
// The core refuses (with a panic frame) a data length that is negative or beyond the buffer's.
using DispatchAsyncFn = void (*)(std::int32_t id, std::int64_t port, std::uint8_t* buffer, std::int64_t length,
                                 std::int64_t dataLength);
using DispatchSyncFn = SyncResult (*)(std::int32_t id, std::uint8_t* buffer, std::int64_t length,
                                      std::int64_t dataLength);
using FreeSyncResultFn = void (*)(SyncResult);
using HandleCountFn = void (*)(const void* handle);

inline constexpr const char* kHandleIncrementPrefix = "bridgegen_vantrelle_handle_increment_strong_count_";
inline constexpr const char* kHandleDecrementPrefix = "bridgegen_vantrelle_handle_decrement_strong_count_";

}  // namespace bridge_iface
