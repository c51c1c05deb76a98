/*
 * Answers bridge calls from a script that a test fills in. An interceptor, installed when the
 * library loads, sees each call first, records it and picks a queued response or the default for
 * that operation; without either, the call goes on to the normal dispatcher. Synchronous calls are
 * answered on the calling thread, others from the worker pool. Script state is shared under one
 * mutex, and a generation number separates work begun before a reset from the test that follows
 * it.
 */
#include "fake/fake_core.h"

#include "bridge/codec.h"
#include "bridge/dispatcher.h"
#include "bridge/handles.h"
#include "bridge/host.h"
#include "bridge/interface_table.h"
#include "bridge/operations.h"
#include "bridge/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using core::bridge::HandleTable;
using Frame = std::vector<std::uint8_t>;

// One scripted action. It owns its bytes, so the test may free its buffers once the script call
// returns.
struct Step {
  int delayMs = 0;
  int kind = kVtFakeFrame;
  Frame data;
};
using Response = std::vector<Step>;

// The mutex guards every field but lastHandle, which is atomic because materialise() writes it
// without the lock. Pushed responses are used once, in order; a default is used again and again.
struct Script {
  std::mutex mutex;
  std::map<int, std::deque<Response>> pushed;
  std::map<int, Response> defaults;
  std::map<int, int> calls;
  std::map<int, Frame> lastArgs;
  // Counted under the mutex for the script generation the call was made in: a post that the UI
  // has already seen may be counted only after the test moved on and reset the script.
  std::uint64_t generation = 0;
  std::int64_t refused = 0, accepted = 0;
  bool gateOpen = false;  // for this generation; a reset also lets older responses go on
  std::condition_variable gateChanged;
  std::atomic<std::uint64_t> lastHandle{0};
};
// The object is never deleted, so pool threads still running at process exit can go on using it.
Script& script() {
  static Script* s = new Script;
  return *s;
}

// A native object for scripted handles: every method fails as not available.
class FakePipeline : public core::Pipeline {};
class FakeAudioMonitor : public core::AudioMonitor {};

// Walks the argument bytes by the call's signature, far enough to give back borrowed handle
// counts and find the stream sink's port. Records are never needed before either.
struct ArgWalk {
  std::int64_t sinkPort = -1;
  std::vector<std::pair<std::string, std::uint64_t>> handles;
};

// Consumes exactly one value of type t. A wrong width here would shift every later argument and
// corrupt the handles and port read after it.
void skipType(core::wire::Reader& r, std::string_view t, ArgWalk& out) {
  // Cuts the prefix and the closing bracket: "opt<list<str>>" with the prefix "opt<" leaves
  // "list<str>".
  auto inner = [&](std::string_view prefix) { return t.substr(prefix.size(), t.size() - prefix.size() - 1); };
  if (t == "bool") {
    r.get<std::uint8_t>();
  } else if (t == "i32" || t == "u32" || t.starts_with("enum<")) {
    r.get<std::uint32_t>();
  } else if (t == "i64" || t == "u64" || t == "f64") {
    r.get<std::uint64_t>();
  } else if (t == "str" || t == "bytes") {
    r.take(r.count());
  } else if (t == "f32list") {
    r.take(r.count() * 4);
  } else if (t == "sink") {
    // The port travels as decimal text. Text that is not a number throws, which ends the walk.
    auto text = core::wire::decode<std::string>(r);
    out.sinkPort = std::stoll(text);
  } else if (t.starts_with("handle<")) {
    out.handles.emplace_back(std::string(inner("handle<")), r.get<std::uint64_t>());
  } else if (t.starts_with("opt<")) {
    // One flag byte, followed by the value only when the flag is not zero.
    if (r.get<std::uint8_t>()) skipType(r, inner("opt<"), out);
  } else if (t.starts_with("list<")) {
    std::size_t n = r.count();
    for (std::size_t i = 0; i < n; ++i) skipType(r, inner("list<"), out);
  } else {
    // Leaves all nested calls at once; walk() catches it and keeps what was found so far.
    throw std::runtime_error("stop");  // a record: nothing the fake needs lies beyond
  }
}

ArgWalk walk(std::string_view sig, const Frame& args) {
  ArgWalk out;
  core::wire::Reader r(args.data(), args.size());
  try {
    int depth = 0;
    std::size_t start = 0;
    // Splits at commas outside angle brackets. The loop runs one step past the end so that the
    // last type is handled too: "str,list<i32>,sink" gives three types.
    for (std::size_t i = 0; i <= sig.size(); ++i) {
      if (i == sig.size() || (sig[i] == ',' && depth == 0)) {
        if (i > start) skipType(r, sig.substr(start, i - start), out);
        start = i + 1;
      } else if (sig[i] == '<') {
        ++depth;
      } else if (sig[i] == '>') {
        --depth;
      }
    }
  } catch (...) {
  }
  return out;
}

// A scripted handle is created when its step is reached, not when it is scripted, so a default
// response yields a new object on each call.
Frame materialise(const Step& step) {
  if (step.kind == kVtFakeNewPipeline || step.kind == kVtFakeNewAudioMonitor) {
    std::uint64_t address = step.kind == kVtFakeNewPipeline
                                ? HandleTable::instance().add<core::Pipeline>(std::make_shared<FakePipeline>())
                                : HandleTable::instance().add<core::AudioMonitor>(std::make_shared<FakeAudioMonitor>());
    script().lastHandle.store(address);
    core::wire::Writer w(bridge_iface::kSuccess);
    w.put<std::uint64_t>(address);
    w.put<std::int32_t>(64);
    return w.take();
  }
  return step.data;
}

// Posts without holding the script mutex and takes it only to count the result.
void post(std::int64_t port, const Step& step, std::uint64_t generation) {
  bool ok;
  if (step.kind == kVtFakeNotBytes) {
    bridge_iface::PortMessage m{bridge_iface::kNull, nullptr, 0};
    ok = core::bridge::postMessage(port, &m);
  } else {
    ok = core::bridge::postFrame(port, materialise(step));
  }
  std::lock_guard lock(script().mutex);
  if (generation == script().generation) ++(ok ? script().accepted : script().refused);
}

void sleepFor(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void waitAtGate(std::uint64_t generation) {
  std::unique_lock lock(script().mutex);
  // Returns at once if the gate is already open. The generation test frees waiters after a reset,
  // even though that closes the gate again.
  script().gateChanged.wait(lock, [&] { return script().gateOpen || script().generation != generation; });
}

// Returns false to let the normal dispatcher run the call. A non-null syncFrame marks a
// synchronous call, whose answer is written there. The call is counted and its arguments kept even
// when nothing is scripted.
bool intercept(std::int32_t id, std::int64_t port, const Frame& args, Frame* syncFrame) {
  Response response;
  std::uint64_t generation;
  {
    std::lock_guard lock(script().mutex);
    generation = script().generation;
    ++script().calls[id];
    script().lastArgs[id] = args;
    auto& queue = script().pushed[id];
    if (!queue.empty()) {
      // A queued response is moved out and gone; the default below is copied, so it stays for the
      // next call.
      response = std::move(queue.front());
      queue.pop_front();
    } else if (auto it = script().defaults.find(id); it != script().defaults.end()) {
      response = it->second;
    } else {
      return false;
    }
  }
  const auto* info = bridge_iface::findOp(id);
  ArgWalk found = info ? walk(info->args, args) : ArgWalk{};
  // Every handle type except PipelineHandle is treated as an audio monitor, so a third type would
  // need its own branch.
  for (const auto& [type, address] : found.handles) {
    // Give back the count the UI added for this call, as the real dispatcher does.
    if (type == "PipelineHandle")
      HandleTable::instance().takeBorrowed<core::Pipeline>(address);
    else
      HandleTable::instance().takeBorrowed<core::AudioMonitor>(address);
  }
  if (syncFrame) {
    // The first step that yields a frame is the answer, and later steps are ignored. Delays of
    // skipped steps still count and block the caller.
    for (const auto& step : response) {
      sleepFor(step.delayMs);
      if (step.kind != kVtFakeNotBytes && step.kind != kVtFakeGate) {
        *syncFrame = materialise(step);
        return true;
      }
    }
    *syncFrame = core::wire::messageFrame(bridge_iface::kPanic, "the fake core has no sync frame scripted");
    // A response made only of gates and non-byte steps ends here with a panic frame, so the caller
    // still gets an answer.
    return true;
  }
  // A streaming call uses two ports: the reply port gets an empty success first, then the steps go
  // to the sink port found in the arguments.
  bool streaming = info && info->mode == bridge_iface::Mode::St;
  std::int64_t target = streaming ? found.sinkPort : port;
  core::bridge::WorkerPool::instance().post([port, target, streaming, generation, response = std::move(response)] {
    if (streaming) core::bridge::postFrame(port, core::wire::emptySuccessFrame());
    for (const auto& step : response) {
      // Delays add up: steps of 10 ms and 20 ms post the second one after at least 30 ms.
      sleepFor(step.delayMs);
      if (step.kind == kVtFakeGate)
        waitAtGate(generation);
      else
        post(target, step, generation);
    }
  });
  return true;
}

// Copies the steps. A null data pointer gives an empty frame whatever its length says.
Response toResponse(const VtFakeStep* steps, std::int32_t count) {
  Response r;
  for (std::int32_t i = 0; i < count; ++i)
    r.push_back(Step{steps[i].delayMs, steps[i].kind,
                     Frame(steps[i].data, steps[i].data + (steps[i].data ? steps[i].length : 0))});
  return r;
}

// Runs during static initialisation, so the interceptor and the handle counters are in place once
// the library has loaded.
const bool g_installed = [] {
  core::bridge::setCallInterceptor(&intercept);
  HandleTable::instance().enableStats();
  return true;
}();

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void vt_fake_reset() {
  std::lock_guard lock(script().mutex);
  script().pushed.clear();
  script().defaults.clear();
  script().calls.clear();
  script().lastArgs.clear();
  // Changed under the lock and before the notify below, so workers waiting at a gate wake, see a
  // new generation and go on. Their remaining posts are still sent but no longer counted.
  // lastHandle keeps its value.
  ++script().generation;
  script().refused = 0;
  script().accepted = 0;
  script().gateOpen = false;
  script().gateChanged.notify_all();
  core::bridge::resetEntryStats();
  core::bridge::setInterfaceHashOverride(0);
}

FAKE_EXPORT void vt_fake_set_interface_hash(std::int32_t hash) { core::bridge::setInterfaceHashOverride(hash); }

FAKE_EXPORT void vt_fake_push(std::int32_t id, const VtFakeStep* steps, std::int32_t count) {
  std::lock_guard lock(script().mutex);
  script().pushed[id].push_back(toResponse(steps, count));
}

FAKE_EXPORT void vt_fake_open_gate() {
  std::lock_guard lock(script().mutex);
  // Stays open, so gates reached later in this generation do not wait either.
  script().gateOpen = true;
  script().gateChanged.notify_all();
}

FAKE_EXPORT void vt_fake_set_default(std::int32_t id, const VtFakeStep* steps, std::int32_t count) {
  std::lock_guard lock(script().mutex);
  script().defaults[id] = toResponse(steps, count);
}

FAKE_EXPORT std::int32_t vt_fake_calls(std::int32_t id) {
  std::lock_guard lock(script().mutex);
  auto it = script().calls.find(id);
  return it == script().calls.end() ? 0 : it->second;
}

FAKE_EXPORT std::int32_t vt_fake_last_args(std::int32_t id, std::uint8_t* out, std::int32_t capacity) {
  std::lock_guard lock(script().mutex);
  auto it = script().lastArgs.find(id);
  if (it == script().lastArgs.end()) return -1;
  // Copies what fits but returns the full length: 40 bytes of arguments with a capacity of 16 copy
  // 16 and return 40. A capacity of zero or less copies nothing, which lets a caller ask for the
  // size first.
  std::size_t n = std::min<std::size_t>(it->second.size(), capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
  if (n) std::memcpy(out, it->second.data(), n);
  return static_cast<std::int32_t>(it->second.size());
}

FAKE_EXPORT void vt_fake_stats(VtFakeStats* out) {
  // Read before the lock is taken, so these counters and the script's own are not from one
  // instant.
  auto e = core::bridge::entryStats();
  std::lock_guard lock(script().mutex);
  *out = VtFakeStats{e.buffersAllocated, e.syncResultsOutstanding, e.lastBufferLength,        e.lastDataLength,
                     script().refused,   script().accepted,        script().lastHandle.load()};
}

FAKE_EXPORT void vt_fake_handle_stats(std::uint64_t address, VtFakeHandleStats* out) {
  // The address serves as a lookup key and is not dereferenced here.
  auto* cell = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address));
  auto s = HandleTable::instance().stats(cell);
  *out = VtFakeHandleStats{HandleTable::instance().count(cell), s.increments, s.decrements};
}
