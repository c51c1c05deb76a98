// Reply and item ports on the UI event loop, and the host's message-posting function that the
// native core calls from its own threads.
#pragma once

#include "bridge/wire_format.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace native::bridge {

struct PortMessage {
  bool isBytes = true;  // anything else is a decoding failure for the receiver
  QByteArray bytes;
};
using PortHandler = std::function<void(const PortMessage&)>;

class Ports {
 public:
  // UI thread. The handler runs on the UI loop, once per message, in posting order.
  static std::int64_t open(PortHandler handler);
  // UI thread. Messages posted later, or still queued, are dropped.
  static void close(std::int64_t port);
  static bool isOpen(std::int64_t port);
  static std::size_t openCount();
  // Any thread: copies the message and queues it on the UI loop; false when the port is closed.
  static bool post(std::int64_t port, const bridge_iface::PortMessage* message);
  // The runtime is going away: every later post is refused.
  static void shutdown();
};

// Matches bridge_iface::PostMessageFn.
bool hostPostMessage(std::int64_t port, const bridge_iface::PortMessage* message);

}  // namespace native::bridge
