// The host's message-posting function, stored once by bridgegen_store_post_message, and the
// helpers every part of the core uses to post a frame to a port.
#pragma once

#include "bridge/wire_format.h"

#include <cstdint>
#include <vector>

namespace core::bridge {

void setPostMessage(bridge_iface::PostMessageFn fn);
// Posts one frame as a byte-array message; false when the port is closed or no host is set.
bool postFrame(std::int64_t port, const std::vector<std::uint8_t>& frame);
bool postMessage(std::int64_t port, const bridge_iface::PortMessage* message);
// Stops every later post (the host runtime is shutting down).
void stopPosting();

}  // namespace core::bridge
