#include "native/ports.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace native::bridge {

namespace {
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::int64_t, std::shared_ptr<PortHandler>> ports;
  std::int64_t next = 1;
  bool shutDown = false;
  // Messages not yet delivered, in the order they were posted, and whether a turn of the UI
  // thread is already asked to deliver them.
  std::vector<std::pair<std::int64_t, PortMessage>> queued;
  bool drainAsked = false;
};
Registry& registry() {
  static Registry* r = new Registry;  // the core may post during static destruction
  return *r;
}

void deliver(std::int64_t port, const PortMessage& message) {
  std::shared_ptr<PortHandler> handler;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().ports.find(port);
    if (it == registry().ports.end()) return;
    handler = it->second;
  }
  (*handler)(message);
}

// Delivers everything posted so far in one turn of the UI thread.
void drain() {
  std::vector<std::pair<std::int64_t, PortMessage>> batch;
  {
    std::lock_guard lock(registry().mutex);
    batch.swap(registry().queued);
    registry().drainAsked = false;
  }
  for (const auto& [port, message] : batch) deliver(port, message);
}
}  // namespace

std::int64_t Ports::open(PortHandler handler) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::int64_t id = r.next++;
  r.ports.emplace(id, std::make_shared<PortHandler>(std::move(handler)));
  return id;
}

void Ports::close(std::int64_t port) {
  std::shared_ptr<PortHandler> gone;  // destroyed outside the lock
  std::lock_guard lock(registry().mutex);
  auto it = registry().ports.find(port);
  if (it == registry().ports.end()) return;
  gone = std::move(it->second);
  registry().ports.erase(it);
}

bool Ports::isOpen(std::int64_t port) {
  std::lock_guard lock(registry().mutex);
  return registry().ports.count(port) != 0;
}

std::size_t Ports::openCount() {
  std::lock_guard lock(registry().mutex);
  return registry().ports.size();
}

bool Ports::post(std::int64_t port, const bridge_iface::PortMessage* message) {
  PortMessage copy;
  if (!message || message->type != bridge_iface::kBytes) {
    copy.isBytes = false;
  } else if (message->length > 0) {
    copy.bytes = QByteArray(reinterpret_cast<const char*>(message->data), static_cast<qsizetype>(message->length));
  }
  std::lock_guard lock(registry().mutex);
  auto* app = QCoreApplication::instance();
  if (registry().shutDown || !app || registry().ports.count(port) == 0) return false;
  // Queued under the lock so that shutdown cannot slip in between the check and the post. What
  // the core posts in a burst (both level meters of one round of the sound server, a transcript
  // and its level) is delivered in the one turn the first of them asked for: a wake-up of the UI
  // thread costs more than the messages it carries.
  registry().queued.emplace_back(port, std::move(copy));
  if (!std::exchange(registry().drainAsked, true)) QMetaObject::invokeMethod(app, &drain, Qt::QueuedConnection);
  return true;
}

void Ports::shutdown() {
  std::lock_guard lock(registry().mutex);
  registry().shutDown = true;
  registry().ports.clear();
  registry().queued.clear();
}

bool hostPostMessage(std::int64_t port, const bridge_iface::PortMessage* message) { return Ports::post(port, message); }

}  // namespace native::bridge
