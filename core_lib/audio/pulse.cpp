#include "audio/pulse.h"

#include "audio/pulse_library.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <map>
#include <set>
#include <thread>
#include <utility>

namespace core::audio {
namespace {

using Clock = std::chrono::steady_clock;

// What each capture asks of the sound server: its fragment, which is also the latency the server
// gives the source. Kept short apart from the blocks handed on: a monitor that nothing played
// into drops the first fragment of the next player, so 100 ms fragments cut the first word of a
// line short (enough for the recogniser to hear no turn); 20 ms of it is only the player's lead-in.
constexpr int kServerFragmentMs = 20;

// The process's one sound-server thread, a PulseAudio main loop shared by every connection.
// While captures run it reads what the server sent once per the shortest block they hand on, not
// as each packet arrives (a playing call sends hundreds a second); while somebody waits for an
// answer, and while nothing captures, it answers at once. Calls into the server from other
// threads hold its lock (Lock below), which the thread gives up only while it waits.
class Loop {
 public:
  static std::shared_ptr<Loop> shared() {
    static std::mutex mutex;
    static std::weak_ptr<Loop> current;
    std::lock_guard lock(mutex);
    auto loop = current.lock();
    if (!loop) {
      loop = std::make_shared<Loop>();
      current = loop;
    }
    return loop;
  }

  Loop() {
    loop_ = pulse().pa_mainloop_new();
    if (!loop_) throw AudioError("Could not start the sound-server connection.");
    pulse().pa_mainloop_set_poll_func(loop_, &Loop::poll, this);
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "audio");
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  ~Loop() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    kick();
    thread_.join();  // so a capture must not be destroyed from one of its own callbacks
    pulse().pa_mainloop_free(loop_);
  }

  pa_mainloop_api* api() const { return pulse().pa_mainloop_get_api(loop_); }
  std::recursive_mutex& mutex() { return mutex_; }

  // Waits for signal() (not on the loop's own thread); the caller holds the lock.
  void wait(std::unique_lock<std::recursive_mutex>& lock) {
    ++waiters_;
    kick();
    answered_.wait(lock);
    --waiters_;
  }
  void signal() { answered_.notify_all(); }

  // A running capture hands on blocks of `ms`: the loop reads at least that often.
  void addPace(int ms) {
    std::lock_guard lock(mutex_);
    paces_.insert(ms);
    pace_ = *paces_.begin();
  }
  void removePace(int ms) {
    std::lock_guard lock(mutex_);
    if (auto it = paces_.find(ms); it != paces_.end()) paces_.erase(it);
    pace_ = paces_.empty() ? 0 : *paces_.begin();
  }

  // Ends the loop's sleep early, so that what was just asked of the server goes out now.
  void kick() {
    {
      std::lock_guard lock(kickMutex_);
      kicked_ = true;
    }
    kickWake_.notify_one();
    pulse().pa_mainloop_wakeup(loop_);
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!quit_)
      if (pulse().pa_mainloop_iterate(loop_, 1, nullptr) < 0) break;
  }

  // The loop's wait for the server, entered with the lock held once (by run()).
  static int poll(struct pollfd* fds, unsigned long count, int timeoutMs, void* self) {
    auto* loop = static_cast<Loop*>(self);
    loop->mutex_.unlock();
    const int pace = loop->pace_;
    int ready;
    if (pace <= 0 || loop->waiters_ > 0 || loop->idle_) {
      // A round that found nothing sent (a device in silence the server does not render) is not
      // followed by more rounds: the loop sleeps until the server sends again.
      ready = ::poll(fds, count, timeoutMs);
      loop->idle_ = false;
    } else {
      // Whatever is still waiting to be read from this round goes first; then sleep until the
      // next round, a kick, or a timer of the server's.
      ready = ::poll(fds, count, 0);
      if (ready == 0) {
        const auto now = Clock::now();
        if (loop->nextRound_ <= now) loop->nextRound_ = now + std::chrono::milliseconds(pace);
        auto until = loop->nextRound_;
        if (timeoutMs >= 0) until = std::min(until, now + std::chrono::milliseconds(timeoutMs));
        {
          std::unique_lock lock(loop->kickMutex_);
          loop->kickWake_.wait_until(lock, until, [loop] { return loop->kicked_; });
          loop->kicked_ = false;
        }
        if (Clock::now() >= loop->nextRound_) loop->nextRound_ += std::chrono::milliseconds(pace);
        ready = ::poll(fds, count, 0);
        loop->idle_ = ready == 0;
      }
    }
    loop->mutex_.lock();
    return ready;
  }

  pa_mainloop* loop_ = nullptr;
  std::thread thread_;
  std::recursive_mutex mutex_;
  std::condition_variable_any answered_;
  std::atomic<int> waiters_{0};
  std::multiset<int> paces_;  // guarded by mutex_
  std::atomic<int> pace_{0};
  bool quit_ = false;  // guarded by mutex_
  Clock::time_point nextRound_{};  // touched only on the loop's thread
  bool idle_ = false;              // the last round found nothing; touched only on the loop's thread
  std::mutex kickMutex_;
  std::condition_variable kickWake_;
  bool kicked_ = false;  // guarded by kickMutex_
};

// Holds the loop's lock for calls into the server; letting go wakes the loop to send them.
class Lock {
 public:
  explicit Lock(Loop& loop) : loop_(loop), lock_(loop.mutex()) {}
  ~Lock() {
    lock_.unlock();
    loop_.kick();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void wait() { loop_.wait(lock_); }

 private:
  Loop& loop_;
  std::unique_lock<std::recursive_mutex> lock_;
};

// One client connection to the server, on the shared loop.
class Connection {
 public:
  // The connection every capture of the process shares while it is good: one socket and one
  // channel to the server, read in one go each round, rather than one of each per capture.
  static std::shared_ptr<Connection> shared() {
    static std::mutex mutex;
    static std::weak_ptr<Connection> current;
    std::lock_guard lock(mutex);
    auto conn = current.lock();
    if (!conn || !conn->good()) {
      conn = std::make_shared<Connection>();
      current = conn;
    }
    return conn;
  }

  Connection() : loop_(Loop::shared()) {
    Lock lock(*loop_);
    ctx_ = pulse().pa_context_new(loop_->api(), "Vantrelle");
    if (!ctx_) throw AudioError("Could not start the sound-server connection.");
    pulse().pa_context_set_state_callback(ctx_, &Connection::onState, this);
    if (pulse().pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      const std::string why = pulse().pa_strerror(pulse().pa_context_errno(ctx_));
      release();
      throw AudioError("The sound server is not reachable: " + why);
    }
    while (true) {
      const pa_context_state_t s = pulse().pa_context_get_state(ctx_);
      if (s == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(s)) {
        const std::string why = pulse().pa_strerror(pulse().pa_context_errno(ctx_));
        release();
        throw AudioError("The sound server is not reachable: " + why);
      }
      lock.wait();
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    Lock lock(*loop_);
    release();
  }

  Loop& loop() const { return *loop_; }
  pa_context* context() const { return ctx_; }

  // Runs an introspection request and waits for its end (the caller holds `lock`).
  void waitFor(Lock& lock, pa_operation* op) {
    if (!op)
      throw AudioError(std::string("The sound server refused a request: ") +
                       pulse().pa_strerror(pulse().pa_context_errno(ctx_)));
    while (pulse().pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (!PA_CONTEXT_IS_GOOD(pulse().pa_context_get_state(ctx_))) break;
      lock.wait();
    }
    pulse().pa_operation_unref(op);
  }

  bool good() {
    Lock lock(*loop_);
    return ctx_ && PA_CONTEXT_IS_GOOD(pulse().pa_context_get_state(ctx_));
  }

  // What `owner` wants done when the connection is lost; null forgets it. Called with the loop's
  // lock held.
  void setOnLost(const void* owner, std::function<void()> fn) {
    if (fn)
      onLost_[owner] = std::move(fn);
    else
      onLost_.erase(owner);
  }

 private:
  static void onState(pa_context* c, void* self) {
    auto* conn = static_cast<Connection*>(self);
    const pa_context_state_t s = pulse().pa_context_get_state(c);
    if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) {
      const auto listeners = conn->onLost_;  // a listener may forget itself
      for (const auto& [owner, fn] : listeners) fn();
    }
    conn->loop_->signal();
  }
  // The caller holds the loop's lock.
  void release() {
    onLost_.clear();
    if (!ctx_) return;
    pulse().pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pulse().pa_context_disconnect(ctx_);
    pulse().pa_context_unref(ctx_);
    ctx_ = nullptr;
  }

  std::shared_ptr<Loop> loop_;
  pa_context* ctx_ = nullptr;
  std::map<const void*, std::function<void()>> onLost_;
};

struct Listing {
  Connection* conn;
  std::vector<Device> devices;
  std::vector<std::string> monitors;  // monitor source of each output, same order
  std::string defaultSource, defaultSink;
};

Listing list(Connection& conn, Kind kind) {
  Listing out{&conn, {}, {}, {}, {}};
  Lock lock(conn.loop());
  conn.waitFor(lock, pulse().pa_context_get_server_info(
      conn.context(),
      [](pa_context*, const pa_server_info* info, void* p) {
        auto* l = static_cast<Listing*>(p);
        if (info) {
          if (info->default_source_name) l->defaultSource = info->default_source_name;
          if (info->default_sink_name) l->defaultSink = info->default_sink_name;
        }
        l->conn->loop().signal();
      },
      &out));
  if (kind == Kind::microphone) {
    conn.waitFor(lock, pulse().pa_context_get_source_info_list(
        conn.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* p) {
          auto* l = static_cast<Listing*>(p);
          // Monitors of outputs are system audio, not microphones.
          if (!eol && info && info->monitor_of_sink == PA_INVALID_INDEX)
            l->devices.push_back({info->name, info->description ? info->description : info->name, false});
          if (eol) l->conn->loop().signal();
        },
        &out));
    for (auto& d : out.devices) d.isDefault = d.id == out.defaultSource;
  } else {
    conn.waitFor(lock, pulse().pa_context_get_sink_info_list(
        conn.context(),
        [](pa_context*, const pa_sink_info* info, int eol, void* p) {
          auto* l = static_cast<Listing*>(p);
          if (!eol && info) {
            l->devices.push_back({info->name, info->description ? info->description : info->name, false});
            l->monitors.push_back(info->monitor_source_name ? info->monitor_source_name : "");
          }
          if (eol) l->conn->loop().signal();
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

// What a record stream reads: 16 kHz mono 16-bit samples for the recogniser, or the server's own
// peak of each 40 ms as one float (25 a second) for a level meter.
struct Format {
  pa_sample_format_t sample = PA_SAMPLE_S16LE;
  int rate = kSampleRate;
  bool peaks = false;
  std::size_t bytesPerFrame() const { return sample == PA_SAMPLE_FLOAT32LE ? 4 : 2; }
};

// One record stream on the shared connection, handing on whole blocks of frames.
class RecordStream {
 public:
  using OnFrames = std::function<void(const void* frames, std::size_t count)>;

  // fragmentMs: what the server is asked for (see kServerFragmentMs), at most the block.
  RecordStream(Kind kind, const std::optional<std::string>& deviceId, Format format, OnFrames onData,
               Capture::OnFail onFail, int blockMs, int fragmentMs = kServerFragmentMs)
      : conn_(Connection::shared()),
        format_(format),
        onData_(std::move(onData)),
        onFail_(std::move(onFail)),
        blockMs_(std::max(5, blockMs)) {
    source_ = resolveWith(*conn_, kind, deviceId);
    Lock lock(conn_->loop());
    conn_->setOnLost(this, [this] { fail("The sound server went away."); });
    const pa_sample_spec spec{format_.sample, static_cast<std::uint32_t>(format_.rate), 1};
    stream_ = pulse().pa_stream_new(conn_->context(), format_.peaks ? "Vantrelle level" : "Vantrelle capture", &spec,
                                    nullptr);
    if (!stream_) {
      conn_->setOnLost(this, nullptr);
      throw AudioError("The sound server refused the capture stream.");
    }
    pulse().pa_stream_set_read_callback(stream_, &RecordStream::onRead, this);
    pulse().pa_stream_set_state_callback(stream_, &RecordStream::onStreamState, this);
    const std::size_t frame = format_.bytesPerFrame();
    blockBytes_ = std::max<std::size_t>(1, std::size_t(format_.rate) * blockMs_ / 1000) * frame;
    pending_.reserve(2 * blockBytes_);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, std::size_t(format_.rate) * std::clamp(fragmentMs, 5, blockMs_) / 1000) * frame);
    const auto flags =
        pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | (format_.peaks ? PA_STREAM_PEAK_DETECT : PA_STREAM_NOFLAGS));
    try {
      if (pulse().pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0)
        throw AudioError(std::string("Could not capture from ") + source_ + ": " +
                         pulse().pa_strerror(pulse().pa_context_errno(conn_->context())));
      while (true) {
        const pa_stream_state_t s = pulse().pa_stream_get_state(stream_);
        if (s == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(s)) {
          const std::string why = pulse().pa_strerror(pulse().pa_context_errno(conn_->context()));
          throw AudioError("Could not capture from " + source_ + ": " + why);
        }
        lock.wait();
      }
    } catch (...) {
      release();
      throw;
    }
    conn_->loop().addPace(blockMs_);
    paced_ = true;
  }
  ~RecordStream() { stop(); }
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // Idempotent; once it returns, no callback runs again.
  void stop() {
    Lock lock(conn_->loop());
    stopped_ = true;
    release();
    if (std::exchange(paced_, false)) conn_->loop().removePace(blockMs_);
  }
  std::string source() const { return source_; }

 private:
  // Runs for each piece the server sends, a few ms of sound each while a call plays. Every call
  // into the library costs a system call (its check for a fork), so the stream is read only once
  // a whole block waits, and then in one go, each piece peeked and dropped once.
  static void onRead(pa_stream* s, std::size_t readable, void* self) {
    auto* c = static_cast<RecordStream*>(self);
    if (readable + c->pending_.size() < c->blockBytes_) return;
    const bool take = !c->stopped_ && c->onData_;
    while (readable > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pulse().pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
      // A hole (data == nullptr) is dropped; the stream goes on after it.
      if (data && take) c->gather(static_cast<const char*>(data), bytes, bytes >= readable);
      pulse().pa_stream_drop(s);
      readable -= std::min(readable, bytes);
    }
    if (take && c->pending_.size() >= c->blockBytes_) {
      c->onData_(c->pending_.data(), c->pending_.size() / c->format_.bytesPerFrame());
      c->pending_.clear();
    }
  }
  // Keeps what was read for the block it belongs to; a last piece that is a whole block by itself
  // goes on as it is.
  void gather(const char* data, std::size_t bytes, bool last) {
    if (last && pending_.empty() && bytes >= blockBytes_) {
      onData_(data, bytes / format_.bytesPerFrame());
      return;
    }
    pending_.insert(pending_.end(), data, data + bytes);
  }
  static void onStreamState(pa_stream* s, void* self) {
    auto* c = static_cast<RecordStream*>(self);
    const pa_stream_state_t st = pulse().pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
      c->fail("The capture stream of " + c->source_ + " ended.");
    c->conn_->loop().signal();
  }
  void fail(const std::string& message) {
    if (stopped_ || failed_.exchange(true)) return;
    if (onFail_) onFail_(message);
  }
  // The caller holds the loop's lock.
  void release() {
    conn_->setOnLost(this, nullptr);
    if (!stream_) return;
    pulse().pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pulse().pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pulse().pa_stream_disconnect(stream_);
    pulse().pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  std::shared_ptr<Connection> conn_;
  Format format_;
  std::string source_;
  pa_stream* stream_ = nullptr;
  OnFrames onData_;
  Capture::OnFail onFail_;
  int blockMs_;
  std::size_t blockBytes_ = 0;
  std::vector<char> pending_;  // touched only on the server's thread
  bool stopped_ = false;
  bool paced_ = false;
  std::atomic<bool> failed_{false};
};

class PulseCapture final : public Capture {
 public:
  PulseCapture(Kind kind, const std::optional<std::string>& deviceId, OnData onData, OnFail onFail, int blockMs)
      : stream_(kind, deviceId, Format{}, samplesOf(std::move(onData)), std::move(onFail), blockMs) {}
  void stop() override { stream_.stop(); }
  std::string source() const override { return stream_.source(); }

 private:
  static RecordStream::OnFrames samplesOf(OnData onData) {
    if (!onData) return nullptr;
    return [onData = std::move(onData)](const void* frames, std::size_t count) {
      onData(static_cast<const std::int16_t*>(frames), count);
    };
  }
  RecordStream stream_;
};

// The levels of a level meter as the server measures them: the peak of each 40 ms, 25 floats a
// second, read three at a time. The server works them out from the sound it has anyway, so the
// process reads 25 values a second instead of every piece of 16 kHz sound, which a call or a
// video sends in a few ms each.
class PeakCapture final : public Capture {
 public:
  static constexpr int kPeaksPerSecond = 25;
  static constexpr int kBlockMs = 120;

  PeakCapture(Kind kind, const std::optional<std::string>& deviceId, LevelMeter::OnLevels onPeaks, OnFail onFail)
      : stream_(
            kind, deviceId, Format{PA_SAMPLE_FLOAT32LE, kPeaksPerSecond, true},
            [onPeaks = std::move(onPeaks), levels = std::vector<double>()](const void* frames,
                                                                           std::size_t count) mutable {
              const auto* peaks = static_cast<const float*>(frames);
              levels.clear();
              for (std::size_t i = 0; i < count; ++i)
                levels.push_back(std::clamp(double(std::fabs(peaks[i])), 0.0, 1.0));
              onPeaks(levels);
            },
            std::move(onFail), kBlockMs, kBlockMs) {}
  void stop() override { stream_.stop(); }
  std::string source() const override { return stream_.source(); }

 private:
  RecordStream stream_;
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
                                       OnFail onFail, int blockMs) {
  return std::make_unique<PulseCapture>(kind, deviceId, std::move(onData), std::move(onFail), blockMs);
}

struct LevelMeter::State {
  std::mutex mutex;
  OnLevels onLevels;
};

LevelMeter::LevelMeter(Kind kind, const std::optional<std::string>& deviceId, OnLevels onLevels,
                       Capture::OnFail onFail)
    : state_(std::make_shared<State>()) {
  state_->onLevels = std::move(onLevels);
  // 25 levels a second, handed on three at a time: the sound-server thread and the view that
  // shows them wake 8 times a second, each wake-up costing more than the levels it carries.
  auto state = state_;
  capture_ = std::make_unique<PeakCapture>(
      kind, deviceId,
      [state](const std::vector<double>& peaks) {
        std::lock_guard lock(state->mutex);
        if (state->onLevels) state->onLevels(peaks);
      },
      std::move(onFail));
}

LevelMeter::~LevelMeter() { stop(); }

void LevelMeter::stop() {
  if (capture_) capture_->stop();
  std::lock_guard lock(state_->mutex);
  state_->onLevels = nullptr;
}

}  // namespace core::audio
