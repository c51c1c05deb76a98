/*
 * Turns a numeric operation id and a buffer of encoded arguments into a call on the core and a
 * result frame. A table built on first use maps ids to entries whose prepare step decodes the
 * arguments on the calling thread and returns a closure that runs the operation. dispatchSync runs
 * that closure in place; dispatchAsync queues it on the worker pool, which posts the frame to the
 * caller's port. Unknown ids, wrong modes and undecodable arguments give a panic frame, while an
 * exception from an operation becomes an error frame or, for a stream, a failure of its sink. An
 * installed interceptor is asked first.
 */
#include "bridge/dispatcher.h"

#include "bridge/codec.h"
#include "bridge/handles.h"
#include "bridge/host.h"
#include "bridge/interface_table.h"
#include "bridge/operations.h"
#include "bridge/worker_pool.h"

#include <array>
#include <atomic>
#include <charconv>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>

// The core's handle and sink types, named as interface.def names them.
namespace bridge_iface::wire {
// These names enter the signatures that top and method compare with the interface description, so
// they must match its spelling.
template <>
struct WireName<std::shared_ptr<core::Pipeline>> {
  static constexpr std::string get() { return handleWireName("PipelineHandle"); }
};
template <>
struct WireName<std::shared_ptr<core::AudioMonitor>> {
  static constexpr std::string get() { return handleWireName("AudioMonitor"); }
};
// Sinks of every item type share one name, so an argument signature does not tell them apart; the
// item type is checked through resultSig instead.
template <typename T>
struct WireName<core::SinkPtr<T>> {
  static constexpr std::string get() { return "sink"; }
};
}  // namespace bridge_iface::wire

namespace core::bridge {

namespace {

using bridge_iface::Mode;
using Frame = std::vector<std::uint8_t>;
using bridge_iface::wire::argsSig;
using bridge_iface::wire::wireName;

// void stands for "not a sink", which StreamItemOf and findSink test for.
template <typename T>
struct SinkItem {
  using type = void;
};
template <typename T>
struct SinkItem<SinkPtr<T>> {
  using type = T;
};
template <typename... Ts>
struct StreamItemOf {
  using type = void;
};
// Takes the item type of the first sink among the parameters: for (std::string, SinkPtr<X>) the
// string yields void, so the recursion moves on and gives X.
template <typename T, typename... Ts>
struct StreamItemOf<T, Ts...> {
  using head = typename SinkItem<std::decay_t<T>>::type;
  using type = std::conditional_t<std::is_void_v<head>, typename StreamItemOf<Ts...>::type, head>;
};

template <typename R, typename... Args>
constexpr std::string resultSig(Mode mode) {
  // A stream's result in the description is its item type, so the C++ return type of a stream
  // operation is not compared.
  if (mode == Mode::St) return wireName<typename StreamItemOf<Args...>::type>();
  return wireName<R>();
}

// ---- argument decoding ----

template <typename T>
struct ArgDecode {
  using Raw = T;
  static Raw get(wire::Reader& r) { return wire::decode<T>(r); }
  static T finish(Raw&& raw) { return std::move(raw); }
};
template <typename H>
struct ArgDecode<std::shared_ptr<H>> {
  using Raw = std::shared_ptr<H>;
  static Raw get(wire::Reader& r) {
    // The argument tuple keeps this shared_ptr, so the object lives at least until the call has
    // run.
    auto object = HandleTable::instance().takeBorrowed<H>(r.get<std::uint64_t>());
    if (!object) throw wire::DecodeError("unknown handle " + wireName<std::shared_ptr<H>>());
    return object;
  }
  static Raw finish(Raw&& raw) { return std::move(raw); }
};
// The sink is made only after every argument decoded, so a bad buffer never ends a stream.
template <typename T>
struct ArgDecode<SinkPtr<T>> {
  using Raw = std::int64_t;
  static Raw get(wire::Reader& r) {
    std::string text = wire::decode<std::string>(r);
    std::int64_t port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The port travels as decimal text and the whole text must be a number that fits 64 bits: "42"
    // gives 42, while "42x" and an empty text are refused.
    if (ec != std::errc() || end != text.data() + text.size()) throw wire::DecodeError("bad stream sink " + text);
    return port;
  }
  static SinkPtr<T> finish(Raw&& port) { return std::make_shared<StreamSink<T>>(port); }
};

// Parameter types are decayed so that the tuple owns its values: a const std::string& parameter
// later refers to the tuple's string, not to the argument buffer, which may be gone by then.
template <typename... Args>
auto decodeArgs(wire::Reader& r) {
  // Braced initialisation decodes left to right, in wire order.
  std::tuple<typename ArgDecode<std::decay_t<Args>>::Raw...> raw{ArgDecode<std::decay_t<Args>>::get(r)...};
  return std::apply(
      [](auto&&... parts) {
        return std::tuple<std::decay_t<Args>...>{ArgDecode<std::decay_t<Args>>::finish(std::move(parts))...};
      },
      std::move(raw));
}

// ---- result encoding ----

template <typename R>
Frame successOf(R&& value) {
  using T = std::decay_t<R>;
  if constexpr (std::is_same_v<T, std::shared_ptr<Pipeline>> || std::is_same_v<T, std::shared_ptr<AudioMonitor>>) {
    // Thrown inside guarded, so the caller gets an error frame rather than a handle to nothing.
    if (!value) throw CoreError("the operation returned no object");
    wire::Writer w(bridge_iface::kSuccess);
    // Read before the next line moves the pointer into the handle table. The frame is 13 bytes:
    // the action byte, the 64-bit handle and this 32-bit size.
    std::int32_t size = value->externalSize();
    w.put<std::uint64_t>(HandleTable::instance().add(std::move(value)));
    w.put<std::int32_t>(size);
    return w.take();
  } else {
    return wire::successFrame(value);
  }
}

// Turns exceptions into frames, so that an operation's throw reaches neither a worker thread nor
// the caller of dispatchSync.
template <typename Fn>
Frame guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    return wire::messageFrame(bridge_iface::kFailure, e.what());
  } catch (...) {
    return wire::messageFrame(bridge_iface::kPanic, "unknown exception in the native core");
  }
}

// The returned pointer is borrowed from the tuple and is null when no argument is a sink.
template <typename... Args>
SinkBase* findSink(std::tuple<Args...>& args) {
  SinkBase* found = nullptr;
  std::apply(
      [&](auto&... a) {
        (([&] {
           // The immediately called lambda is there because if constexpr is a statement and cannot
           // stand directly in a fold expression.
           if constexpr (!std::is_void_v<typename SinkItem<std::decay_t<decltype(a)>>::type>) found = a.get();
         }()),
         ...);
      },
      args);
  return found;
}

// Runs a call in its mode: S and A produce the result frame; St runs the operation with its sink
// and produces the empty success of the call itself.
template <typename Tuple, typename Invoke>
Frame runCall(Mode mode, Tuple& args, Invoke&& invoke) {
  if (mode != Mode::St)
    return guarded([&] {
      using R = decltype(invoke(args));
      if constexpr (std::is_void_v<R>) {
        invoke(args);
        return wire::emptySuccessFrame();
      } else {
        return successOf(invoke(args));
      }
    });
  SinkBase* sink = findSink(args);
  Frame failed = guarded([&] {
    invoke(args);
    return wire::emptySuccessFrame();
  });
  if (sink && failed[0] != bridge_iface::kSuccess) {
    // An error frame is one action byte followed by the encoded message, so reading from offset 1
    // gives the text back for the sink.
    wire::Reader r(failed.data() + 1, failed.size() - 1);
    sink->fail(wire::decode<std::string>(r));
  }
  // Success here even if the operation threw; the sink has already carried the failure.
  return wire::emptySuccessFrame();
}

// A default Entry has an empty prepare, which marks an id as unused.
struct Entry {
  std::string name;
  Mode mode = Mode::S;
  // Decodes the arguments on the calling thread and returns the call, ready to run.
  std::function<std::function<Frame()>(wire::Reader&)> prepare;
};

std::string fullName(const bridge_iface::OpInfo& info) {
  return info.owner == "Top" ? std::string(info.name) : std::string(info.owner) + "." + std::string(info.name);
}

// Id is a template parameter so that its description can be read and compared with the C++ types
// as a constant.
template <int Id, typename R, typename... Args>
Entry top(std::function<R(Args...)> Operations::*member) {
  constexpr const auto& info = bridge_iface::op(Id);
  BRIDGE_SIGNATURE_CHECK(argsSig<Args...>() == info.args, "arguments differ from the interface description");
  BRIDGE_SIGNATURE_CHECK(resultSig<R, Args...>(info.mode) == info.result,
                         "result differs from the interface description");
  Entry e{fullName(info), info.mode, {}};
  std::string name = e.name;
  Mode mode = info.mode;
  e.prepare = [member, name, mode](wire::Reader& r) -> std::function<Frame()> {
    // Held by shared_ptr because std::function needs a copyable closure; copies of the closure
    // then share one set of arguments.
    auto args = std::make_shared<std::tuple<std::decay_t<Args>...>>(decodeArgs<Args...>(r));
    return [member, name, mode, args] {
      return runCall(mode, *args, [&](auto& a) -> R {
        // Looked up at each call, not when the table is built, so an operation filled in later is
        // found and an empty one gives an error frame.
        auto& fn = operations().*member;
        if (!fn) throw CoreError(notAvailableMessage(name));
        return std::apply(fn, a);
      });
    };
  };
  return e;
}

// The object's handle is the first argument on the wire, hence the extra shared_ptr<H> in front of
// the method's own parameters.
template <int Id, typename H, typename R, typename... Args>
Entry method(R (H::*m)(Args...)) {
  constexpr const auto& info = bridge_iface::op(Id);
  BRIDGE_SIGNATURE_CHECK(argsSig<std::shared_ptr<H>, Args...>() == info.args,
                         "arguments differ from the interface description");
  BRIDGE_SIGNATURE_CHECK(resultSig<R, Args...>(info.mode) == info.result,
                         "result differs from the interface description");
  Entry e{fullName(info), info.mode, {}};
  Mode mode = info.mode;
  e.prepare = [m, mode](wire::Reader& r) -> std::function<Frame()> {
    auto args = std::make_shared<std::tuple<std::shared_ptr<H>, std::decay_t<Args>...>>(
        decodeArgs<std::shared_ptr<H>, Args...>(r));
    return [m, mode, args] {
      return runCall(mode, *args, [&](auto& a) -> R {
        return std::apply([&](auto& self, auto&... rest) -> R { return ((*self).*m)(rest...); }, a);
      });
    };
  };
  return e;
}

using Table = std::array<Entry, 64>;

// Each id is given twice: the index decides which calls reach the entry, the template argument
// which description it is checked against, so both must agree. Ids left out, such as 0, 22, 25 and
// 39, keep a default Entry. New ids must stay below the array's 64.
const Table& table() {
  static const Table t = [] {
    Table t;
    auto put = [&t](int id, Entry e) { t[id] = std::move(e); };
    put(1, method<1>(&AudioMonitor::levels));
    put(2, top<2>(&Operations::audioMonitorNew));
    put(3, method<3>(&AudioMonitor::stop));
    put(4, method<4>(&Pipeline::companionAddIce));
    put(5, method<5>(&Pipeline::companionAnswer));
    put(6, method<6>(&Pipeline::companionClose));
    put(7, method<7>(&Pipeline::companionEvents));
    put(8, method<8>(&Pipeline::companionLocalIce));
    put(9, top<9>(&Operations::pipelineHandleNew));
    put(10, method<10>(&Pipeline::remoteAudioStatus));
    put(11, method<11>(&Pipeline::watchSessionEnd));
    put(12, method<12>(&Pipeline::sendRemoteNotice));
    put(13, method<13>(&Pipeline::setRemoteControls));
    put(14, method<14>(&Pipeline::setSessionToken));
    put(15, method<15>(&Pipeline::start));
    put(16, method<16>(&Pipeline::startMicOnly));
    put(17, method<17>(&Pipeline::startRemoteMic));
    put(18, method<18>(&Pipeline::stop));
    put(19, top<19>(&Operations::buildDocxExport));
    put(20, top<20>(&Operations::captureScreenshot));
    put(21, top<21>(&Operations::checkUpdate));
    put(23, top<23>(&Operations::currentMonitorMetrics));
    put(24, top<24>(&Operations::deleteResumeFile));
    put(26, top<26>(&Operations::downloadVoiceModel));
    put(27, top<27>(&Operations::enableCaptureProtection));
    put(28, top<28>(&Operations::enrollVoiceProfile));
    put(29, top<29>(&Operations::extractDocumentText));
    put(30, top<30>(&Operations::listAudioDevices));
    put(31, top<31>(&Operations::llmStreamPrompt));
    put(32, top<32>(&Operations::maskMenuKey));
    put(33, top<33>(&Operations::mintAsrCredential));
    put(34, top<34>(&Operations::mintAsrSession));
    put(35, top<35>(&Operations::parseMermaid));
    put(36, top<36>(&Operations::previewResume));
    put(37, top<37>(&Operations::proxyExchangeSession));
    put(38, top<38>(&Operations::renderResumePdf));
    put(40, top<40>(&Operations::setClickThroughMode));
    put(41, top<41>(&Operations::setHotRect));
    put(42, top<42>(&Operations::setTaskbarHidden));
    put(43, top<43>(&Operations::submitFeedback));
    put(44, top<44>(&Operations::summarizeDocument));
    put(45, top<45>(&Operations::summarizeText));
    put(46, top<46>(&Operations::syncResumeFile));
    put(47, top<47>(&Operations::syncSessionImage));
    put(48, top<48>(&Operations::tailorResume));
    put(49, top<49>(&Operations::voiceModelDownloadBytes));
    put(50, top<50>(&Operations::voiceModelIsInstalled));
    put(51, top<51>(&Operations::voiceModelPath));
    put(52, top<52>(&Operations::parseMermaid));  // the same layout, run on a worker
    return t;
  }();
  return t;
}

const Entry* entry(std::int32_t id) {
  // The range tests come first so that the index is valid: -1 and 64 stop there, 22 stops at its
  // empty prepare.
  if (id < 0 || id >= static_cast<std::int32_t>(table().size()) || !table()[id].prepare) return nullptr;
  return &table()[id];
}

// Atomic because it may be swapped while other threads dispatch; a dispatch loads it once and uses
// that copy for both the test and the call.
std::atomic<CallInterceptor> g_interceptor{nullptr};

Frame panic(const std::string& message) { return wire::messageFrame(bridge_iface::kPanic, message); }

}  // namespace

void setCallInterceptor(CallInterceptor interceptor) { g_interceptor.store(interceptor); }
CallInterceptor callInterceptor() { return g_interceptor.load(); }

std::vector<std::uint8_t> dispatchSync(std::int32_t id, const std::uint8_t* args, std::size_t length) {
  if (auto intercept = g_interceptor.load()) {
    Frame frame;
    // A synchronous call passes port 0 and a frame to fill; an asynchronous one passes its port
    // and a null frame. Returning false lets the normal dispatch go on.
    if (intercept(id, 0, Frame(args, args + length), &frame)) return frame;
  }
  const Entry* e = entry(id);
  if (!e) return panic("unknown function id " + std::to_string(id));
  if (e->mode != Mode::S) return panic(e->name + " is not a synchronous call");
  std::function<Frame()> run;
  // Only decoding needs this try, since run turns the operation's own exceptions into frames.
  try {
    wire::Reader r(args, length);
    run = e->prepare(r);
  } catch (const std::exception& ex) {
    return panic("bad arguments for " + e->name + ": " + ex.what());
  }
  return run();
}

// Unless the interceptor takes the call, the port gets its answer from here: a panic frame at once
// or the result from a worker.
void dispatchAsync(std::int32_t id, std::int64_t port, std::vector<std::uint8_t> args) {
  if (auto intercept = g_interceptor.load())
    if (intercept(id, port, args, nullptr)) return;
  const Entry* e = entry(id);
  if (!e) {
    postFrame(port, panic("unknown function id " + std::to_string(id)));
    return;
  }
  if (e->mode == Mode::S) {
    postFrame(port, panic(e->name + " is a synchronous call"));
    return;
  }
  std::function<Frame()> run;
  try {
    wire::Reader r(args.data(), args.size());
    // Decoded before queuing because the reader points into args, which ends with this function.
    // Handles are resolved here too, so the queued closure holds the object itself.
    run = e->prepare(r);
  } catch (const std::exception& ex) {
    postFrame(port, panic("bad arguments for " + e->name + ": " + ex.what()));
    return;
  }
  WorkerPool::instance().post([port, run = std::move(run)] { postFrame(port, run()); });
}

}  // namespace core::bridge
