/*
 * Carries frames from the core to the host's ports through one stored function pointer, and
 * implements the stream end built on it. While no function is stored, each post returns false. For
 * a sink, a refused item sets both done_ and cancelled_ under mutex_, so later items and terminals
 * are dropped.
 */
#include "bridge/host.h"

#include "bridge/stream_sink.h"

#include <atomic>

namespace core::bridge {

namespace {
std::atomic<bridge_iface::PostMessageFn> g_post{nullptr};
}

void setPostMessage(bridge_iface::PostMessageFn fn) { g_post.store(fn); }

void stopPosting() { g_post.store(nullptr); }

bool postMessage(std::int64_t port, const bridge_iface::PortMessage* message) {
  // Loaded once, so stopPosting can't null the pointer between the test and the call.
  auto post = g_post.load();
  return post && post(port, message);
}

bool postFrame(std::int64_t port, const std::vector<std::uint8_t>& frame) {
  bridge_iface::PortMessage message{bridge_iface::kBytes, frame.data(), static_cast<std::int64_t>(frame.size())};
  return postMessage(port, &message);
}

}  // namespace core::bridge

namespace core {

SinkBase::~SinkBase() {
  if (!done_.load()) bridge::postFrame(port_, {bridge_iface::kEndOfStream});
}

void SinkBase::setOnCancel(std::function<void()> hook) {
  bool runNow = false;
  {
    std::lock_guard lock(mutex_);
    // postItem cancels under the same mutex, so a hook is either stored before that or run here,
    // and isn't lost.
    if (cancelled_.load())
      runNow = true;
    else
      onCancel_ = std::move(hook);
  }
  if (runNow && hook) hook();
}

bool SinkBase::postItem(std::vector<std::uint8_t> frame) {
  std::unique_lock lock(mutex_);
  if (done_.load() || cancelled_.load()) return false;
  if (bridge::postFrame(port_, frame)) return true;
  done_.store(true);
  cancelled_.store(true);
  auto hook = std::move(onCancel_);
  onCancel_ = nullptr;
  // The hook may call setOnCancel, which would deadlock on a held mutex_.
  lock.unlock();
  if (hook) hook();
  return false;
}

bool SinkBase::postTerminal(std::vector<std::uint8_t> frame) {
  std::unique_lock lock(mutex_);
  if (done_.exchange(true) || cancelled_.load()) return false;
  return bridge::postFrame(port_, frame);
}

void SinkBase::fail(const std::string& message) { postTerminal(wire::messageFrame(bridge_iface::kFailure, message)); }

void SinkBase::close() { postTerminal({bridge_iface::kEndOfStream}); }

}  // namespace core
