// The core's dispatcher with operations registered by the test and a post function that
// collects what the core sends to each port.
#include "bridge/codec.h"
#include "bridge/dispatcher.h"
#include "bridge/entry_points.h"
#include "bridge/handles.h"
#include "bridge/host.h"
#include "bridge/interface_table.h"
#include "bridge/operations.h"
#include "interface_ops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>

#include <functional>
#include <utility>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

extern "C" {
// The entry points are declared by hand with C linkage, so the test links to the plain exported
// names.
std::int32_t bridgegen_interface_hash();
void bridgegen_vantrelle_handle_increment_strong_count_PipelineHandle(const void*);
void bridgegen_vantrelle_handle_decrement_strong_count_PipelineHandle(const void*);
}

using Frame = std::vector<std::uint8_t>;
using testing::HasSubstr;
using testing_support::opId;

namespace {

// What the host would receive, per port; ports in `closed` refuse posts.
struct Inbox {
  // Frames may be posted from worker threads while the test thread waits, so the maps are only
  // touched with this mutex held.
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::int64_t, std::vector<Frame>> frames;
  std::set<std::int64_t> closed;
  std::map<std::int64_t, std::size_t> refuseAfter;  // refuse once this many arrived

  // One inbox serves the whole process because post() is handed over as a plain function and has
  // no object to carry. Frames therefore stay from test to test, which is why each test takes new
  // port numbers.
  static Inbox& get() {
    static Inbox inbox;
    return inbox;
  }
  // Returning false is how the host says that nobody listens on a port any more. With a limit of
  // 3, a port that holds 0, 1 or 2 frames accepts one more, and the fourth post is refused and not
  // stored.
  static bool post(std::int64_t port, const bridge_iface::PortMessage* m) {
    auto& in = get();
    std::lock_guard lock(in.mutex);
    auto limit = in.refuseAfter.find(port);
    if (in.closed.count(port) || (limit != in.refuseAfter.end() && in.frames[port].size() >= limit->second))
      return false;
    // The bytes are copied, so the inbox does not depend on how long the sender keeps its buffer.
    in.frames[port].emplace_back(m->data, m->data + m->length);
    in.changed.notify_all();
    return true;
  }
  // Waits at most five seconds and then returns whatever is there, possibly fewer frames than
  // asked for, so callers check the size where it matters. Nothing is taken out: a second call for
  // the same port returns the earlier frames again.
  std::vector<Frame> waitFor(std::int64_t port, std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return frames[port].size() >= count; });
    return frames[port];
  }
};

// Encodes the values from left to right, an order the comma fold guarantees, and thereby builds
// the argument bytes of a call. Without values the frame is empty.
template <typename... Ts>
Frame args(const Ts&... values) {
  core::wire::Writer w;
  (core::wire::encode(w, values), ...);
  return w.take();
}

// Byte 0 is the status and the text follows it. The frame must not be empty, or the size would
// wrap around.
std::string messageOf(const Frame& f) {
  core::wire::Reader r(f.data() + 1, f.size() - 1);
  return core::wire::decode<std::string>(r);
}

class DispatcherTest : public testing::Test {
 protected:
  void SetUp() override { core::bridge::setPostMessage(&Inbox::post); }
  // Static, so numbers are not reused within the process: the first port is 1001, and a frame left
  // by one test cannot be taken for the reply of another.
  static std::int64_t nextPort() {
    static std::int64_t port = 1000;
    return ++port;
  }
  static Frame sync(int id, const Frame& a) { return core::bridge::dispatchSync(id, a.data(), a.size()); }
};

// Implements only what the handle test calls. The size of 4096 is an easily recognised value that
// has to come back in the creation reply.
class TestPipeline : public core::Pipeline {
 public:
  std::string token;
  std::int32_t externalSize() const override { return 4096; }
  void setSessionToken(const std::string& t) override { token = t; }
};

}  // namespace

TEST_F(DispatcherTest, ReportsTheInterfaceHashOfTheDescription) {
  // The same hash computed apart from the C++ side, from the description file itself.
  QProcess script;
  script.start("python3", {qEnvironmentVariable("VANTRELLE_INTERFACE_HASH_SCRIPT"),
                           qEnvironmentVariable("VANTRELLE_INTERFACE_DEF")});
  ASSERT_TRUE(script.waitForFinished(60000));  // a loaded machine starts Python slowly
  ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().constData();
  bool ok = false;
  const std::int32_t described = script.readAllStandardOutput().trimmed().toInt(&ok);
  ASSERT_TRUE(ok);
  // The compiled constant and the exported function are both compared, since either could differ
  // from the description on its own.
  EXPECT_EQ(bridge_iface::kInterfaceHash, described);
  EXPECT_EQ(bridgegen_interface_hash(), described);
}

TEST_F(DispatcherTest, UnregisteredOperationsFailAsNotAvailableInTheirMode) {
  // One operation of each mode with its entry taken out of the table for the test.
  auto& ops = core::operations();
  // exchange() empties the entry and returns the old one in a single step, so the operation looks
  // as if it had never been registered.
  auto savedPath = std::exchange(ops.voiceModelPath, nullptr);
  auto savedEnroll = std::exchange(ops.enrollVoiceProfile, nullptr);
  auto savedDownload = std::exchange(ops.downloadVoiceModel, nullptr);
  // The table is shared by the process, and a failed ASSERT returns early. Restoring in a
  // destructor puts the entries back on that path too.
  struct Restore {
    std::function<void()> fn;
    ~Restore() { fn(); }
  } restore{[&] {
    ops.voiceModelPath = savedPath;
    ops.enrollVoiceProfile = savedEnroll;
    ops.downloadVoiceModel = savedDownload;
  }};
  // A synchronous call has no port, so its failure is the returned frame itself.
  Frame s = sync(opId("voiceModelPath"), {});
  ASSERT_EQ(s[0], bridge_iface::kFailure);
  EXPECT_EQ(messageOf(s), "voiceModelPath is not available in this build");

  std::int64_t reply = nextPort();
  core::bridge::dispatchAsync(opId("enrollVoiceProfile"), reply,
                              args(std::string("m"), std::optional<std::string>{}, std::uint32_t(6)));
  auto a = Inbox::get().waitFor(reply, 1);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0][0], bridge_iface::kFailure);
  EXPECT_EQ(messageOf(a[0]), "enrollVoiceProfile is not available in this build");

  // A stream call uses two ports: one for the items, whose number travels as text among the
  // arguments, and one for the reply to the call. The failure goes to the items, where the
  // listener is, while the call itself is answered with an empty success.
  std::int64_t items = nextPort(), streamReply = nextPort();
  core::bridge::dispatchAsync(opId("downloadVoiceModel"), streamReply, args(std::to_string(items)));
  auto st = Inbox::get().waitFor(items, 1);
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(messageOf(st[0]), "downloadVoiceModel is not available in this build");
  EXPECT_EQ(Inbox::get().waitFor(streamReply, 1)[0], core::wire::emptySuccessFrame());
}

TEST_F(DispatcherTest, RegisteredOperationsGetTheirArgumentsInWireOrder) {
  // The real entry is put back directly after the call and before the checks, so a failed
  // expectation cannot leave the test's lambda behind with a reference to a dead local.
  auto saved = core::operations().setHotRect;
  std::vector<std::int64_t> seen;
  core::operations().setHotRect = [&](std::uint32_t i, std::int32_t x, std::int32_t y, std::uint32_t w,
                                      std::uint32_t h) {
    seen = {i, x, y, w, h};
  };
  // x and y arrive as the bytes of uint32 and are read signed.
  Frame s = sync(opId("setHotRect"), args(std::uint32_t(3), std::uint32_t(0xFFFFF880u), std::uint32_t(0xFFFFFFF6u),
                                          std::uint32_t(1920), std::uint32_t(1080)));
  core::operations().setHotRect = saved;
  EXPECT_EQ(s, core::wire::emptySuccessFrame());
  // Read as signed, 0xFFFFF880 is -1920, because it lies 0x780 below 2^32, and 0xFFFFFFF6 is -10.
  // Five different values also reveal any two arguments that were swapped.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{3, -1920, -10, 1920, 1080}));

  core::operations().summarizeText = [](const std::string& token, const std::string& text, const std::string& kind) {
    if (token.empty()) throw core::CoreError("no token");
    return kind + ":" + text;
  };
  // Separate ports tell the two replies apart whichever of them finishes first.
  std::int64_t ok = nextPort(), bad = nextPort();
  core::bridge::dispatchAsync(opId("summarizeText"), ok,
                              args(std::string("t"), std::string("héllo"), std::string("job")));
  core::bridge::dispatchAsync(opId("summarizeText"), bad, args(std::string(""), std::string("x"), std::string("job")));
  // The é takes two bytes in UTF-8, so this also shows that text length is handled in bytes on the
  // way in and out.
  EXPECT_EQ(Inbox::get().waitFor(ok, 1)[0], core::wire::successFrame(std::string("job:héllo")));
  auto failed = Inbox::get().waitFor(bad, 1)[0];
  EXPECT_EQ(failed[0], bridge_iface::kFailure);
  EXPECT_EQ(messageOf(failed), "no token");
  core::operations().summarizeText = nullptr;
}

TEST_F(DispatcherTest, DiagramLayoutRunsOnAWorkerInItsAsynchronousForm) {
  auto& ops = core::operations();
  // Kept so that the wrapper can call the real layout and the entry can be restored afterwards.
  const auto real = ops.parseMermaid;
  ASSERT_TRUE(real);
  std::thread::id ranOn;
  ops.parseMermaid = [&](const std::string& source) {
    // Written on the worker and read by the test only after the reply has passed through the
    // inbox's mutex, which orders the two accesses.
    ranOn = std::this_thread::get_id();
    return real(source);
  };
  struct Restore {
    std::function<void()> fn;
    ~Restore() { fn(); }
  } restore{[&] { ops.parseMermaid = real; }};
  const std::string source = "graph TD\n  a --> b";
  std::int64_t ok = nextPort(), bad = nextPort();
  core::bridge::dispatchAsync(opId("parseMermaidAsync"), ok, args(source));
  const Frame laid = Inbox::get().waitFor(ok, 1)[0];
  // Must come before the synchronous call below, which runs the same wrapper on this thread and
  // overwrites ranOn.
  EXPECT_NE(ranOn, std::this_thread::get_id());
  // The same layout, in the same bytes, as the synchronous form gives.
  EXPECT_EQ(laid, sync(opId("parseMermaid"), args(source)));
  EXPECT_EQ(laid[0], bridge_iface::kSuccess);
  core::bridge::dispatchAsync(opId("parseMermaidAsync"), bad, args(std::string("hello there")));
  const Frame refused = Inbox::get().waitFor(bad, 1)[0];
  EXPECT_EQ(refused[0], bridge_iface::kFailure);
  EXPECT_THAT(messageOf(refused), HasSubstr("is not a mermaid flowchart"));
}

TEST_F(DispatcherTest, StreamSinksEndOnTheirOwnAndNoticeWhenTheListenerLeft) {
  std::atomic<int> cancels{0};
  std::atomic<bool> producerDone{false};
  // The producer stops by itself: once a post is refused, add() returns false and the loop ends
  // long before its 1000 items. The thread holds its own copy of the sink, which keeps the stream
  // open after the operation has returned.
  core::operations().downloadVoiceModel = [&](core::SinkPtr<core::ValueChunk> sink) {
    sink->setOnCancel([&] { ++cancels; });
    std::thread([sink, &producerDone] {
      for (int i = 0; i < 1000 && sink->add({i / 1000.0, std::nullopt}); ++i) {
      }
      producerDone = true;
    }).detach();
  };
  std::int64_t items = nextPort();
  {
    std::lock_guard lock(Inbox::get().mutex);
    // Set before the dispatch, as the producer may start posting at once. The lock is released at
    // the end of the block because post() needs it.
    Inbox::get().refuseAfter[items] = 3;
  }
  core::bridge::dispatchAsync(opId("downloadVoiceModel"), nextPort(), args(std::to_string(items)));
  // Polls for about a second at the least before giving up: 500 rounds of 2 ms.
  for (int i = 0; i < 500 && !producerDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(producerDone);
  // The refusal is reported to the cancel callback exactly once.
  EXPECT_EQ(cancels.load(), 1);
  EXPECT_EQ(Inbox::get().waitFor(items, 3).size(), 3u);

  // A sink the operation drops without closing ends the stream; a throw fails it.
  core::operations().downloadVoiceModel = [](core::SinkPtr<core::ValueChunk> sink) { sink->add({0.5, std::nullopt}); };
  std::int64_t dropped = nextPort();
  core::bridge::dispatchAsync(opId("downloadVoiceModel"), nextPort(), args(std::to_string(dropped)));
  auto got = Inbox::get().waitFor(dropped, 2);
  // One frame for the value and one for the end of the stream, which is sent once the last
  // reference to the sink is gone.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], Frame{bridge_iface::kEndOfStream});

  core::operations().downloadVoiceModel = [](core::SinkPtr<core::ValueChunk>) {
    throw std::runtime_error("disk full");
  };
  std::int64_t failing = nextPort();
  core::bridge::dispatchAsync(opId("downloadVoiceModel"), nextPort(), args(std::to_string(failing)));
  got = Inbox::get().waitFor(failing, 1);
  // Leaves time for an unwanted end-of-stream frame to arrive. The frames are then read again,
  // because the first wait returned as soon as there was one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  got = Inbox::get().waitFor(failing, 1);
  ASSERT_EQ(got.size(), 1u) << "nothing after the failure";
  EXPECT_EQ(messageOf(got[0]), "disk full");
  core::operations().downloadVoiceModel = nullptr;
}

TEST_F(DispatcherTest, HandlesCarryCountsAndResolveOnlyForTheirType) {
  std::weak_ptr<TestPipeline> weak;
  core::operations().pipelineHandleNew = [&](const core::AsrSource&, const core::AsrSource&, const core::OptString&,
                                             const core::OptString& sessionId, const core::OptString&,
                                             const core::OptString&, bool) -> std::shared_ptr<core::Pipeline> {
    // The token t is sent directly before an empty session id. If the two were read in the wrong
    // order, the creation would fail here.
    if (sessionId) throw core::CoreError("unexpected session");
    auto p = std::make_shared<TestPipeline>();
    // A weak reference lets the test see the object's end without keeping it alive.
    weak = p;
    return p;
  };
  core::AsrSource source{core::AsrModelType::assemblyAi, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt};
  Frame created = sync(opId("PipelineHandle", "new"),
                       args(source, source, std::optional<std::string>("t"), std::optional<std::string>{},
                            std::optional<std::string>{}, std::optional<std::string>{}, true));
  ASSERT_EQ(created[0], bridge_iface::kSuccess);
  // One status byte, eight for the handle's address and four for the external size make 13 bytes.
  ASSERT_EQ(created.size(), 1u + 8 + 4);
  core::wire::Reader r(created.data() + 1, created.size() - 1);
  std::uint64_t address = r.get<std::uint64_t>();
  EXPECT_EQ(r.get<std::int32_t>(), 4096);
  // The address serves only as a key for the table and the counting functions; the test does not
  // read through it.
  auto* cell = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address));
  auto& table = core::bridge::HandleTable::instance();
  EXPECT_EQ(table.count(cell), 1);

  // A call uses up one count of the handle it is given, so the host adds one beforehand. Here the
  // count goes from 1 to 2 and is back at 1 after the call.
  bridgegen_vantrelle_handle_increment_strong_count_PipelineHandle(cell);
  EXPECT_EQ(sync(opId("PipelineHandle", "setSessionToken"), args(address, std::string("fresh"))),
            core::wire::emptySuccessFrame());
  EXPECT_EQ(weak.lock()->token, "fresh");
  EXPECT_EQ(table.count(cell), 1);  // the borrowed count was given back

  // Not a live handle of that type: the call is refused, nothing is touched.
  Frame wrong = sync(opId("AudioMonitor", "stop"), args(address));  // AudioMonitor.stop with a pipeline
  EXPECT_EQ(wrong[0], bridge_iface::kPanic);
  // Eight bytes past a live handle lies no handle of the table, so the lookup fails before any
  // object is touched.
  Frame unknown = sync(opId("PipelineHandle", "setSessionToken"), args(address + 8, std::string("x")));
  EXPECT_EQ(unknown[0], bridge_iface::kPanic);
  EXPECT_THAT(messageOf(unknown), HasSubstr("unknown handle"));
  EXPECT_EQ(table.count(cell), 1);

  // Unimplemented methods of a live object fail as not available.
  Frame stop = sync(opId("PipelineHandle", "stop"), args(address));
  EXPECT_EQ(messageOf(stop), "PipelineHandle.stop is not available in this build");
  bridgegen_vantrelle_handle_increment_strong_count_PipelineHandle(cell);  // for the call above
  bridgegen_vantrelle_handle_decrement_strong_count_PipelineHandle(cell);

  bridgegen_vantrelle_handle_decrement_strong_count_PipelineHandle(cell);
  EXPECT_EQ(table.count(cell), 0);
  // The count belongs to the table. The expired reference shows that the C++ object was destroyed
  // as well.
  EXPECT_TRUE(weak.expired());
  core::operations().pipelineHandleNew = nullptr;
}

TEST_F(DispatcherTest, MalformedArgumentsArePanicsNotCrashes) {
  // Operations are given as raw numbers because the bytes on the wire are what matters. In the
  // second case the count is 2, but C3 opens a two-byte character that 28 cannot continue. In the
  // third, the count claims 2147483647 bytes and none follow.
  const std::vector<std::pair<int, Frame>> cases = {
      {41, Frame{1, 0, 0}},                           // too short
      {35, Frame{2, 0, 0, 0, 0xC3, 0x28}},            // malformed UTF-8
      {35, Frame{0xFF, 0xFF, 0xFF, 0x7F}},            // count beyond the buffer
      {22, Frame{}},                                  // an id that is not in the table
      {30, args(core::AudioStreamKind::microphone)},  // an asynchronous call dispatched as synchronous
  };
  for (const auto& [id, a] : cases) {
    Frame f = sync(id, a);
    // An assertion, since the next line reads the first byte.
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0], bridge_iface::kPanic) << id;
  }
  std::int64_t reply = nextPort();
  // Arguments are decoded before the operation runs, and in the asynchronous form the panic goes
  // to the reply port like any other answer.
  core::bridge::dispatchAsync(opId("listAudioDevices"), reply, Frame{9, 0, 0, 0});  // enumeration index out of range
  auto got = Inbox::get().waitFor(reply, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][0], bridge_iface::kPanic);
}

TEST_F(DispatcherTest, WindowCallsWithoutAnXDisplayDoNothingAndNeverFail) {
  unsetenv("DISPLAY");  // before anything of the X11 layer connects
  // The list includes a repeated call and a setting switched on and off again, so doing nothing
  // has to work in any state. Success is expected from all of them, as a window call that has no
  // effect is no error for the host.
  const std::vector<std::pair<int, Frame>> calls = {
      {23, {}},
      {27, {}},
      {27, {}},
      {32, {}},
      {40, args(true)},
      {40, args(false)},
      {42, args(true)},
      {41, args(std::uint32_t(2), std::int32_t(-5), std::int32_t(7), std::uint32_t(10), std::uint32_t(10))},
      {41, args(std::uint32_t(24), std::int32_t(0), std::int32_t(0), std::uint32_t(1), std::uint32_t(1))}};
  for (const auto& [id, a] : calls) {
    Frame f = sync(id, a);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0], bridge_iface::kSuccess) << "call " << id;
  }
  std::int64_t reply = nextPort();
  core::bridge::dispatchAsync(opId("captureScreenshot"), reply, {});
  auto got = Inbox::get().waitFor(reply, 1);
  ASSERT_EQ(got.size(), 1u);
  // A screenshot has a result to deliver and cannot quietly do nothing, so it fails. It is an
  // ordinary failure with a readable message, not the panic reserved for malformed calls.
  EXPECT_EQ(got[0][0], bridge_iface::kFailure);
  EXPECT_THAT(messageOf(got[0]), HasSubstr("no X display"));
}
