// The native core's end of a stream: items, a failure or the end, posted to the UI's item port.
#pragma once

#include "bridge/codec.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace core {

// Thread-safe. After fail() or close() further posts are dropped. When the last reference goes
// without either, the stream ends normally. The UI side never says it stopped listening: a post it
// refuses marks the sink cancelled and runs the on-cancel hook once, on the posting thread.
class SinkBase {
 public:
  explicit SinkBase(std::int64_t port) : port_(port) {}
  SinkBase(const SinkBase&) = delete;
  SinkBase& operator=(const SinkBase&) = delete;
  virtual ~SinkBase();

  void fail(const std::string& message);
  void close();
  bool cancelled() const { return cancelled_.load(); }
  bool closed() const { return done_.load(); }
  void setOnCancel(std::function<void()> hook);
  std::int64_t port() const { return port_; }

 protected:
  bool postItem(std::vector<std::uint8_t> frame);

 private:
  bool postTerminal(std::vector<std::uint8_t> frame);

  std::int64_t port_;
  std::mutex mutex_;  // keeps one sink's frames in order across threads
  std::atomic<bool> done_{false};
  std::atomic<bool> cancelled_{false};
  std::function<void()> onCancel_;
};

template <typename T>
class StreamSink : public SinkBase {
 public:
  using SinkBase::SinkBase;
  // False once the stream is closed or the UI side stopped listening.
  bool add(const T& item) { return postItem(wire::successFrame(item)); }
  // The items in one post: the UI side receives them in this order, as if added one by one.
  bool addAll(const std::vector<T>& items) { return items.empty() || postItem(wire::itemsFrame(items)); }
};

template <typename T>
using SinkPtr = std::shared_ptr<StreamSink<T>>;

}  // namespace core
