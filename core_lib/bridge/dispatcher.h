// The core's side of a call: decodes the argument buffer into core types (checked at compile time
// against the interface description), runs the registered implementation in the call's mode and
// encodes its result into a frame.
#pragma once

#include "bridge/wire_format.h"

#include <cstdint>
#include <vector>

namespace core::bridge {

// A synchronous call: returns its result frame.
std::vector<std::uint8_t> dispatchSync(std::int32_t id, const std::uint8_t* args, std::size_t length);
// An asynchronous or streaming call: answers on the reply port (and the item port) later.
void dispatchAsync(std::int32_t id, std::int64_t port, std::vector<std::uint8_t> args);

// Replaces the registered operations for a test build of the core. Returns true when it took the
// call; a synchronous call then sets *syncFrame.
using CallInterceptor = bool (*)(std::int32_t id, std::int64_t port, const std::vector<std::uint8_t>& args,
                                 std::vector<std::uint8_t>* syncFrame);
void setCallInterceptor(CallInterceptor interceptor);
CallInterceptor callInterceptor();

// What the entry points saw, for test builds of the core.
struct EntryStats {
  std::int64_t buffersAllocated;
  std::int64_t syncResultsOutstanding;
  std::int64_t lastBufferLength;
  std::int64_t lastDataLength;
};
EntryStats entryStats();
void resetEntryStats();
// A test build may report another interface hash (0: the real one).
void setInterfaceHashOverride(std::int32_t hash);

}  // namespace core::bridge
