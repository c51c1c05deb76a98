#include "audio/pulse.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace core::audio {
namespace {

// A connection on its own thread. Every call into the server happens with the loop locked.
class Connection {
 public:
  Connection() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw AudioError("Could not start the sound-server connection.");
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Vantrelle");
    if (!ctx_) {
      pa_threaded_mainloop_free(loop_);
      throw AudioError("Could not start the sound-server connection.");
    }
    pa_context_set_state_callback(ctx_, &Connection::onState, this);
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      const std::string why = pa_strerror(pa_context_errno(ctx_));
      release();
      throw AudioError("The sound server is not reachable: " + why);
    }
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_unlock(loop_);
      release();
      throw AudioError("Could not start the sound-server thread.");
    }
    while (true) {
      const pa_context_state_t s = pa_context_get_state(ctx_);
      if (s == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(s)) {
        const std::string why = pa_strerror(pa_context_errno(ctx_));
        pa_threaded_mainloop_unlock(loop_);
        shutdown();
        throw AudioError("The sound server is not reachable: " + why);
      }
      pa_threaded_mainloop_wait(loop_);
    }
    pa_threaded_mainloop_unlock(loop_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { shutdown(); }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return ctx_; }

  // Runs an introspection request and waits for its end (the caller holds the lock).
  void waitFor(pa_operation* op) {
    if (!op)
      throw AudioError(std::string("The sound server refused a request: ") + pa_strerror(pa_context_errno(ctx_)));
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_))) break;
      pa_threaded_mainloop_wait(loop_);
    }
    pa_operation_unref(op);
  }

  void setOnLost(std::function<void()> fn) { onLost_ = std::move(fn); }

 private:
  static void onState(pa_context* c, void* self) {
    auto* conn = static_cast<Connection*>(self);
    const pa_context_state_t s = pa_context_get_state(c);
    if ((s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) && conn->onLost_) conn->onLost_();
    pa_threaded_mainloop_signal(conn->loop_, 0);
  }
  void shutdown() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    onLost_ = nullptr;
    if (ctx_) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    release();
  }
  void release() {
    if (ctx_) pa_context_unref(ctx_);
    ctx_ = nullptr;
    if (loop_) pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  std::function<void()> onLost_;
};

struct Listing {
  Connection* conn;
  std::vector<Device> devices;
  std::vector<std::string> monitors;  // monitor source of each output, same order
  std::string defaultSource, defaultSink;
};

struct Lock {
  explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
  ~Lock() { pa_threaded_mainloop_unlock(loop); }
  pa_threaded_mainloop* loop;
};

Listing list(Connection& conn, Kind kind) {
  Listing out{&conn, {}, {}, {}, {}};
  Lock lock(conn.loop());
  conn.waitFor(pa_context_get_server_info(
      conn.context(),
      [](pa_context*, const pa_server_info* info, void* p) {
        auto* l = static_cast<Listing*>(p);
        if (info) {
          if (info->default_source_name) l->defaultSource = info->default_source_name;
          if (info->default_sink_name) l->defaultSink = info->default_sink_name;
        }
        pa_threaded_mainloop_signal(l->conn->loop(), 0);
      },
      &out));
  if (kind == Kind::microphone) {
    conn.waitFor(pa_context_get_source_info_list(
        conn.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* p) {
          auto* l = static_cast<Listing*>(p);
          // Monitors of outputs are system audio, not microphones.
          if (!eol && info && info->monitor_of_sink == PA_INVALID_INDEX)
            l->devices.push_back({info->name, info->description ? info->description : info->name, false});
          if (eol) pa_threaded_mainloop_signal(l->conn->loop(), 0);
        },
        &out));
    for (auto& d : out.devices) d.isDefault = d.id == out.defaultSource;
  } else {
    conn.waitFor(pa_context_get_sink_info_list(
        conn.context(),
        [](pa_context*, const pa_sink_info* info, int eol, void* p) {
          auto* l = static_cast<Listing*>(p);
          if (!eol && info) {
            l->devices.push_back({info->name, info->description ? info->description : info->name, false});
            l->monitors.push_back(info->monitor_source_name ? info->monitor_source_name : "");
          }
          if (eol) pa_threaded_mainloop_signal(l->conn->loop(), 0);
        },
        &out));
    for (auto& d : out.devices) d.isDefault = d.id == out.defaultSink;
  }
  return out;
}

std::string resolveWith(Connection& conn, Kind kind, const std::optional<std::string>& deviceId) {
  const Listing l = list(conn, kind);
  auto pick = [&](const std::string& id) -> std::optional<std::string> {
    for (std::size_t i = 0; i < l.devices.size(); ++i)
      if (l.devices[i].id == id) return kind == Kind::microphone ? l.devices[i].id : l.monitors[i];
    return std::nullopt;
  };
  if (deviceId && !deviceId->empty())
    if (auto s = pick(*deviceId)) return *s;
  if (auto s = pick(kind == Kind::microphone ? l.defaultSource : l.defaultSink)) return *s;
  if (!l.devices.empty()) return kind == Kind::microphone ? l.devices.front().id : l.monitors.front();
  throw AudioError(kind == Kind::microphone ? "No microphone is available."
                                            : "No audio output is available to capture.");
}

class PulseCapture final : public Capture {
 public:
  PulseCapture(Kind kind, const std::optional<std::string>& deviceId, OnData onData, OnFail onFail, int fragmentMs)
      : onData_(std::move(onData)), onFail_(std::move(onFail)) {
    source_ = resolveWith(conn_, kind, deviceId);
    conn_.setOnLost([this] { fail("The sound server went away."); });
    Lock lock(conn_.loop());
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(kSampleRate), 1};
    stream_ = pa_stream_new(conn_.context(), "Vantrelle capture", &spec, nullptr);
    if (!stream_) throw AudioError("The sound server refused the capture stream.");
    pa_stream_set_read_callback(stream_, &PulseCapture::onRead, this);
    pa_stream_set_state_callback(stream_, &PulseCapture::onStreamState, this);
    blockSamples_ = static_cast<std::size_t>(kSampleRate * std::max(5, fragmentMs) / 1000);
    pending_.reserve(2 * blockSamples_);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(blockSamples_ * 2);
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
      throw AudioError(std::string("Could not capture from ") + source_ + ": " +
                       pa_strerror(pa_context_errno(conn_.context())));
    while (true) {
      const pa_stream_state_t s = pa_stream_get_state(stream_);
      if (s == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(s)) {
        const std::string why = pa_strerror(pa_context_errno(conn_.context()));
        throw AudioError("Could not capture from " + source_ + ": " + why);
      }
      pa_threaded_mainloop_wait(conn_.loop());
    }
  }
  ~PulseCapture() override { stop(); }

  void stop() override {
    Lock lock(conn_.loop());
    stopped_ = true;
    conn_.setOnLost(nullptr);
    if (stream_) {
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
  }
  std::string source() const override { return source_; }

 private:
  static void onRead(pa_stream* s, std::size_t, void* self) {
    auto* c = static_cast<PulseCapture*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0) {
      if (pa_stream_peek(s, &data, &bytes) < 0) return;
      if (bytes == 0) break;
      if (data && !c->stopped_ && c->onData_) {
        // A hole (data == nullptr) is dropped; the stream goes on after it.
        c->deliver(static_cast<const std::int16_t*>(data), bytes / 2);
      }
      pa_stream_drop(s);
    }
  }
  // Hands whole blocks on: a piece the server gave early waits for the rest of its block.
  void deliver(const std::int16_t* samples, std::size_t count) {
    if (pending_.empty() && count >= blockSamples_) {
      onData_(samples, count);
      return;
    }
    pending_.insert(pending_.end(), samples, samples + count);
    if (pending_.size() < blockSamples_) return;
    onData_(pending_.data(), pending_.size());
    pending_.clear();
  }
  static void onStreamState(pa_stream* s, void* self) {
    auto* c = static_cast<PulseCapture*>(self);
    const pa_stream_state_t st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
      c->fail("The capture stream of " + c->source_ + " ended.");
    pa_threaded_mainloop_signal(c->conn_.loop(), 0);
  }
  void fail(const std::string& message) {
    if (stopped_ || failed_.exchange(true)) return;
    if (onFail_) onFail_(message);
  }

  Connection conn_;
  std::string source_;
  pa_stream* stream_ = nullptr;
  OnData onData_;
  OnFail onFail_;
  std::size_t blockSamples_ = 0;
  std::vector<std::int16_t> pending_;  // touched only on the server's thread
  bool stopped_ = false;
  std::atomic<bool> failed_{false};
};

}  // namespace

std::vector<Device> listDevices(Kind kind) {
  Connection conn;
  return list(conn, kind).devices;
}

std::string resolveSource(Kind kind, const std::optional<std::string>& deviceId) {
  Connection conn;
  return resolveWith(conn, kind, deviceId);
}

double peakLevel(const std::int16_t* samples, std::size_t count) {
  int peak = 0;
  for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  return std::min(1.0, peak / 32768.0);
}

std::unique_ptr<Capture> Capture::open(Kind kind, const std::optional<std::string>& deviceId, OnData onData,
                                       OnFail onFail, int fragmentMs) {
  return std::make_unique<PulseCapture>(kind, deviceId, std::move(onData), std::move(onFail), fragmentMs);
}

struct LevelMeter::State {
  std::mutex mutex;
  OnLevel onLevel;
  double peak = 0;
  std::size_t frames = 0;
};

LevelMeter::LevelMeter(Kind kind, const std::optional<std::string>& deviceId, OnLevel onLevel, Capture::OnFail onFail)
    : state_(std::make_shared<State>()) {
  state_->onLevel = std::move(onLevel);
  constexpr std::size_t kWindow = kSampleRate * 40 / 1000;  // 25 levels a second
  auto state = state_;
  capture_ = Capture::open(
      kind, deviceId,
      [state](const std::int16_t* s, std::size_t n) {
        std::lock_guard lock(state->mutex);
        while (n > 0) {
          const std::size_t take = std::min(n, kWindow - state->frames);
          state->peak = std::max(state->peak, peakLevel(s, take));
          state->frames += take;
          s += take;
          n -= take;
          if (state->frames == kWindow) {
            if (state->onLevel) state->onLevel(state->peak);
            state->peak = 0;
            state->frames = 0;
          }
        }
      },
      std::move(onFail), 20);
}

LevelMeter::~LevelMeter() { stop(); }

void LevelMeter::stop() {
  if (capture_) capture_->stop();
  std::lock_guard lock(state_->mutex);
  state_->onLevel = nullptr;
}

}  // namespace core::audio
