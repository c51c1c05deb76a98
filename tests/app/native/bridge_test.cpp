// The UI side of the bridge against the scripted fake core: argument bytes, result decoding,
// replies, streams and handle counts.
#include "native/api.h"
#include "native/bridge_generated.h"
#include "native/core_lib.h"

#include "fake/fake_core_client.h"
#include "interface_ops.h"
#include "test_loop.h"

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <thread>
#include <cstring>
#include <QCoreApplication>
#include <QEvent>

using namespace native;
using testing::HasSubstr;
using Frame = FakeCore::Frame;
using testing_support::opId;

namespace {

class BridgeTest : public testing::Test {
 protected:
  // The library instance is shared by the whole process and may already be initialised by another
  // suite, so it is started only when needed.
  static void SetUpTestSuite() {
    if (!CoreLib::instance().isInitialised()) testing_support::runTask(CoreLib::instance().init());
  }
  // The fake is one shared object, and tests compare its counters with exact numbers. Without the
  // reset, calls and leftover scripts of an earlier test would count too.
  void SetUp() override { fake().reset(); }
  static FakeCore& fake() { return FakeCore::get(); }

  // Scripts call `id` to answer once with `frame`.
  static void answer(int id, Frame frame, int delayMs = 0) {
    fake().push(id, {FakeCore::frame(std::move(frame), delayMs)});
  }
};

Frame concat(std::initializer_list<Frame> parts) {
  Frame out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Encodes with the core's own wire code. Comparing its output with what the UI side sent shows
// that both sides agree on the format, without spelling out each byte.
template <typename T>
Frame enc(const T& v) {
  core::wire::Writer w;
  core::wire::encode(w, v);
  return w.take();
}

}  // namespace

TEST_F(BridgeTest, LoadsTheFakeFromTheDeveloperLocation) {
  EXPECT_EQ(CoreLib::instance().loadedPath().toStdString(), FakeCore::libraryPath());
}

// ---- arguments: exact bytes in wire order ----

TEST_F(BridgeTest, SetHotRectWritesFiveNumbersInOrderAndGrowsTheBuffer) {
  fake().setDefault(opId("setHotRect"), {FakeCore::frame(FakeCore::empty())});
  setHotRect(5, 10, 20, 30, 40);
  // Each number takes four bytes, lowest byte first, so the five arguments make 20 bytes.
  EXPECT_EQ(fake().lastArgs(opId("setHotRect")),
            (Frame{5, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0}));
  // 8 -> 16 at the write that ends at 8, -> 32 at the write that ends at 16.
  EXPECT_EQ(fake().stats().lastBufferLength, 32);
  // The data length is separate from the buffer length: 20 bytes are used of the 32 allocated, and
  // the core must read no further than the 20.
  EXPECT_EQ(fake().stats().lastDataLength, 20);

  setHotRect(0, -1920, -4, 1, 1);  // a monitor left of and above the origin
  Frame args = fake().lastArgs(opId("setHotRect"));
  // Skips the four bytes of the first argument. In two's complement -1920 is 0xFFFFF880, sent as
  // 80 F8 FF FF, and -4 is sent as FC FF FF FF.
  EXPECT_EQ(Frame(args.begin() + 4, args.begin() + 12), (Frame{0x80, 0xF8, 0xFF, 0xFF, 0xFC, 0xFF, 0xFF, 0xFF}));
}

TEST_F(BridgeTest, OperationsSupplyTheirFixedValuesAndWireOrder) {
  answer(opId("summarizeDocument"), FakeCore::success(std::string("summary")));
  EXPECT_EQ(testing_support::runTask(summarizeDocument("/cv.pdf", "tok")), "summary");
  // The caller gives the path first and the token second, but the token goes first on the wire.
  // The trailing "resume" is added by the UI function, not by the caller.
  EXPECT_EQ(fake().lastArgs(opId("summarizeDocument")),
            concat({enc(std::string("tok")), enc(std::string("/cv.pdf")), enc(std::string("resume"))}));

  answer(opId("checkUpdate"), FakeCore::success(std::optional<core::UpdateInfo>{}));
  EXPECT_FALSE(testing_support::runTask(checkUpdate()).has_value());
  // The call takes no parameters, so the string it sends comes from the UI side and has to match
  // this value.
  EXPECT_EQ(fake().lastArgs(opId("checkUpdate")), enc(std::string("1.0.45")));

  answer(opId("mintAsrCredential"), FakeCore::success(core::AsrStreamCredential{"soniox", "k", "s1"}));
  auto credential = testing_support::runTask(mintAsrCredential("tok"));
  EXPECT_EQ(credential.sessionId, "s1");
  EXPECT_EQ(fake().lastArgs(opId("mintAsrCredential")), concat({enc(std::string("tok")), enc(std::string("soniox"))}));
}

TEST_F(BridgeTest, CodecEdgeCasesOfArguments) {
  answer(opId("extractDocumentText"), FakeCore::success(std::string("")));
  testing_support::runTask(extractDocumentText(""));
  EXPECT_EQ(fake().lastArgs(opId("extractDocumentText")), (Frame{0, 0, 0, 0}));  // empty string: four zero bytes

  answer(opId("enrollVoiceProfile"), FakeCore::success(std::vector<float>{}));
  testing_support::runTask(enrollVoiceProfile("m", std::nullopt, 6));
  // An absent optional is a single 0 byte. The present but empty string below is a 1 followed by a
  // four-byte length of zero, so the core can tell the two apart. The number 6 follows as four
  // bytes in both cases.
  EXPECT_EQ(fake().lastArgs(opId("enrollVoiceProfile")), concat({enc(std::string("m")), Frame{0}, Frame{6, 0, 0, 0}}));

  answer(opId("enrollVoiceProfile"), FakeCore::success(std::vector<float>{}));
  testing_support::runTask(enrollVoiceProfile("m", QString(), 6));  // present, empty
  EXPECT_EQ(fake().lastArgs(opId("enrollVoiceProfile")),
            concat({enc(std::string("m")), Frame{1, 0, 0, 0, 0}, Frame{6, 0, 0, 0}}));
}

TEST_F(BridgeTest, ArgumentsBeyondTheCallLimitAreRefusedBeforeTheCoreSeesThem) {
  // RTLD_NOLOAD gives a handle only if the library is already loaded, so the functions looked up
  // are those of the copy in use. The handle still adds a reference, which the dlclose further
  // down gives back.
  void* lib = dlopen(FakeCore::libraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(lib);
  auto bufferNew = reinterpret_cast<bridge_iface::BufferNewFn>(dlsym(lib, "bridgegen_buffer_new"));
  auto bufferResize = reinterpret_cast<bridge_iface::BufferResizeFn>(dlsym(lib, "bridgegen_buffer_resize"));
  ASSERT_TRUE(bufferNew && bufferResize);
  // Shorter than the length claimed in the wrap-around case, so that write has to be refused
  // before any byte is copied.
  const char bytes[100] = {};
  struct Case {
    const char* what;
    std::function<void(bridge::ArgWriter&)> write;
  };
  const Case cases[] = {
      {"one write over the limit", [&](bridge::ArgWriter& w) { w.putRaw(bytes, 65); }},
      {"many small writes",
       [&](bridge::ArgWriter& w) {
         // Twenty numbers need 80 bytes. Sixteen of them fill the limit of 64 exactly, so the
         // seventeenth write is the one refused.
         for (int i = 0; i < 20; ++i) w.put<std::int32_t>(i);
       }},
      {"a length that wraps around",
       [&](bridge::ArgWriter& w) {
         w.put<std::int32_t>(1);
         // Four bytes are already written. Adding this length overflows to 1, so a check on the
         // plain sum would let the write through.
         w.putRaw(bytes, std::numeric_limits<std::size_t>::max() - 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bridge::ArgWriter w(bufferNew, bufferResize, 64);
    try {
      c.write(w);
      ADD_FAILURE() << "no refusal";
    } catch (const BridgeError& e) {
      EXPECT_THAT(e.what(), HasSubstr("a call may carry"));
    }
    // Growth must stop at the limit as well: even after a refusal the buffer may not have been
    // enlarged past 64.
    EXPECT_LE(w.capacity(), 64);
  }
  bridge::ArgWriter fits(bufferNew, bufferResize, 64);
  // The limit is inclusive, so a single write of exactly 64 bytes is accepted.
  fits.putRaw(bytes, 64);
  EXPECT_EQ(fits.length(), 64);
  // The core refuses buffers over the limit itself too.
  EXPECT_EQ(bufferNew(bridge_iface::kMaxCallArgumentBytes + 1), nullptr);
  // The size parameter is signed, so a negative request has to be refused and not taken for a huge
  // one.
  EXPECT_EQ(bufferNew(-8), nullptr);
  dlclose(lib);

  // A real call: a screenshot over the limit is a clear error and sends nothing.
  const int before = fake().calls(opId("syncSessionImage"));
  try {
    // 257 shifted left by 20 is 257 MiB, one more than a call may carry. The call count afterwards
    // shows that the refusal came before anything was sent.
    testing_support::runTask(syncSessionImage("tok", "s1", "0", Bytes(QByteArray((257 << 20), 'a'))));
    ADD_FAILURE() << "no refusal";
  } catch (const BridgeError& e) {
    EXPECT_THAT(e.what(), HasSubstr("larger than the 256 MiB a call may carry"));
  }
  EXPECT_EQ(fake().calls(opId("syncSessionImage")), before);
}

TEST_F(BridgeTest, PipelineNewWithoutSessionIdWritesOnlyTheAbsentFlag) {
  // The scripted reply is a new handle instead of a byte frame, because creating a pipeline
  // returns an object of the core.
  fake().push(opId("PipelineHandle", "new"), {{0, kVtFakeNewPipeline, {}}});
  AsrSource system{AsrModelType::soniox,        QString("key"), false, std::nullopt,
                   List<float>{0.5f, 1.f, 2.f}, QString("en")};
  AsrSource mic{AsrModelType::deepgram, std::nullopt, true, QString("/m"), std::nullopt, std::nullopt};
  auto handle = PipelineHandle::create(
      {.system = system, .mic = mic, .token = QString("t"), .micDeviceId = QString("d"), .phoneMic = true});
  ASSERT_TRUE(handle);
  core::AsrSource coreSystem{core::AsrModelType::soniox,         "key", false, std::nullopt,
                             std::vector<float>{0.5f, 1.f, 2.f}, "en"};
  core::AsrSource coreMic{core::AsrModelType::deepgram, std::nullopt, true, "/m", std::nullopt, std::nullopt};
  // The order is both sources, the token, two fields left unset, the microphone id and the phone
  // flag. Each unset field takes one zero byte and nothing more.
  Frame expected = concat({enc(coreSystem), enc(coreMic), enc(std::optional<std::string>("t")), Frame{0}, Frame{0},
                           enc(std::optional<std::string>("d")), Frame{1}});
  EXPECT_EQ(fake().lastArgs(opId("PipelineHandle", "new")), expected);
  // The float list inside: count 3, then 12 bytes with nothing between.
  Frame list = enc(std::vector<float>{0.5f, 1.f, 2.f});
  EXPECT_EQ(list.size(), 16u);
}

TEST_F(BridgeTest, HandleArgumentsComeAfterAnIncrementAndSinksWhereTheTableSays) {
  fake().push(opId("PipelineHandle", "new"), {{0, kVtFakeNewPipeline, {}}});
  auto handle = PipelineHandle::create({});
  std::uint64_t address = fake().stats().lastHandle;
  ASSERT_NE(address, 0u);
  EXPECT_EQ(fake().handle(address).count, 1);

  fake().setDefault(opId("PipelineHandle", "setSessionToken"), {FakeCore::frame(FakeCore::empty())});
  handle->setSessionToken("a");
  handle->setSessionToken("b");
  // The UI side adds a reference before each call that passes the handle, and the core releases it
  // after use. Two calls give 1 + 2 - 2 = 1, while the decrement counter stays at 0 because it
  // counts what the UI side gives back.
  EXPECT_EQ(fake().handle(address).increments, 2);
  EXPECT_EQ(fake().handle(address).count, 1);  // the core gave both back
  EXPECT_EQ(fake().handle(address).decrements, 0);

  // An empty script posts nothing, so the stream stays open until it is cancelled below.
  fake().push(opId("PipelineHandle", "startRemoteMic"), {});
  auto stream = handle->startRemoteMic(true);
  ASSERT_TRUE(testing_support::waitUntil([&] { return fake().calls(opId("PipelineHandle", "startRemoteMic")) == 1; }));
  Frame args = fake().lastArgs(opId("PipelineHandle", "startRemoteMic"));
  // Reads the arguments back in wire order: the handle as eight bytes, the stream's sink as a
  // string of decimal digits, then the flag. Nothing may remain after that.
  core::wire::Reader r(args.data(), args.size());
  EXPECT_EQ(r.get<std::uint64_t>(), address);
  std::string sink = core::wire::decode<std::string>(r);
  EXPECT_FALSE(sink.empty());
  EXPECT_TRUE(std::all_of(sink.begin(), sink.end(), ::isdigit)) << sink;
  EXPECT_EQ(r.get<std::uint8_t>(), 1);
  EXPECT_EQ(r.remaining(), 0u);
  stream.cancel();

  handle.reset();
  EXPECT_EQ(fake().handle(address).decrements, 1);
  // One decrement is enough to reach zero, which also shows that the reference added for
  // startRemoteMic has been given back.
  EXPECT_EQ(fake().handle(address).count, 0);
}

TEST_F(BridgeTest, NothingReachesTheCoreBeforeInit) {
  // A separate instance is needed, since the shared one was initialised before the first test of
  // this suite.
  CoreLib fresh;
  auto before = fake().stats().buffersAllocated;
  try {
    fresh.api().coreApiSetHotRect(0, 0, 0, 0, 0);
    FAIL() << "expected a state error";
  } catch (const BridgeStateError& e) {
    EXPECT_THAT(e.what(), HasSubstr("not been initialised"));
    EXPECT_THAT(e.what(), HasSubstr("init()"));
  }
  // Not even an argument buffer may be requested: the state check has to come before the arguments
  // are written, as the buffer functions belong to the library too.
  EXPECT_EQ(fake().stats().buffersAllocated, before);
  EXPECT_EQ(fake().calls(opId("setHotRect")), 0);
}

// ---- results ----

TEST_F(BridgeTest, SyncResultsDecodeExactlyAndAreAlwaysFreed) {
  // The leading 0 marks success and the 2 is the value.
  answer(opId("voiceModelIsInstalled"), Frame{0, 2});
  EXPECT_TRUE(voiceModelIsInstalled());  // any non-zero byte is true

  // The largest 64-bit value would come out wrong if it passed through a signed or floating-point
  // type on the way.
  answer(opId("voiceModelDownloadBytes"), FakeCore::success(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(voiceModelDownloadBytes(), 18446744073709551615ull);

  answer(opId("currentMonitorMetrics"), FakeCore::success(core::MonitorMetrics{-1920, -10, 1920, 1080, 144}));
  auto m = currentMonitorMetrics();
  EXPECT_EQ(m.x, -1920);
  EXPECT_EQ(m.y, -10);
  EXPECT_EQ(m.dpi, 144u);

  struct Case {
    int id;
    Frame frame;
    std::string message;
  };
  // The ids follow the branch below: 51 is voiceModelPath and 35 is parseMermaid. A failure frame
  // is itself an error for 51, which has no decoder for one. In the third row 0xC3 opens a
  // two-byte character that 0x28 cannot finish; in the fourth the length says 9 but one byte
  // follows.
  const std::vector<Case> failing = {
      {51, Frame{9}, "Unsupported message (action=9)"},
      {51, FakeCore::failure("nope"), "no failure decoder"},
      {51, Frame{0, 2, 0, 0, 0, 0xC3, 0x28}, "FormatException"},  // malformed UTF-8
      {51, Frame{0, 9, 0, 0, 0, 'a'}, "RangeError"},              // count beyond the frame
      {35, concat({Frame{0}, Frame{3, 0, 0, 0}}), "RangeError"},  // DiagramKind index 3
      {51, Frame{}, "RangeError"},
  };
  for (const auto& c : failing) {
    answer(c.id, c.frame);
    try {
      if (c.id == 51)
        voiceModelPath();
      else
        parseMermaid("x");
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const BridgeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    // The result buffer belongs to the core and must be handed back even when decoding throws, so
    // this is checked after each failure.
    EXPECT_EQ(fake().stats().syncResultsOutstanding, 0) << c.message;
  }
}

TEST_F(BridgeTest, FailureAndPanicFramesBecomeTheirTypes) {
  answer(opId("parseMermaid"), FakeCore::failure("line 3: expected a node"));
  try {
    parseMermaid("graph TD\nA-->");
    FAIL();
  } catch (const CoreException& e) {
    EXPECT_EQ(e.toString(), "CoreException(line 3: expected a node)");
    EXPECT_EQ(e.message(), "line 3: expected a node");
  }
  // A panic is a different type from a refusal, so callers that handle CoreException do not
  // swallow it. The CoreException handler comes first here to report such a mix-up by name.
  answer(opId("voiceModelPath"), FakeCore::panic("boom"));
  try {
    voiceModelPath();
    FAIL();
  } catch (const CoreException&) {
    FAIL() << "a panic was taken for a refusal";
  } catch (const CoreFailure& e) {
    EXPECT_EQ(e.toString(), "CorePanicError(boom)");
    EXPECT_EQ(e.message(), "boom");
  }
}

TEST_F(BridgeTest, RecordEqualityFollowsValueAndListIdentityRules) {
  AudioDevice a{"id", "Mic", true}, b{"id", "Mic", true}, c{"id", "Mic", false};
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  EXPECT_NE(a, c);

  // NaN differs from itself, so two records holding it are unequal. The same object still equals
  // itself, which means that identity is accepted before the fields are compared.
  ValueChunk n1{std::nan(""), std::nullopt}, n2{std::nan(""), std::nullopt};
  EXPECT_NE(n1, n2);
  EXPECT_TRUE(n1 == n1);

  core::DiagramLayout layout;
  layout.kind = core::DiagramKind::class_;
  layout.nodes.push_back({"A", core::NodeShape::diamond, 1, 2, 3, 4, {{"+x", false}}});
  // Each scripted answer serves one call, so the two parses below need two.
  answer(opId("parseMermaid"), FakeCore::success(layout));
  answer(opId("parseMermaid"), FakeCore::success(layout));
  DiagramLayout first = parseMermaid("x"), second = parseMermaid("x");
  EXPECT_EQ(first.kind, DiagramKind::class_);
  EXPECT_EQ(toString(first.kind), "DiagramKind.class_");
  ASSERT_EQ(first.nodes.size(), 1u);
  EXPECT_EQ(first.nodes[0].shape, NodeShape::diamond);
  EXPECT_EQ(first.nodes[0].members[0].text, "+x");
  EXPECT_NE(first, second);  // lists of two decodes are different lists
  // Copying the record keeps the same list, so the copy is equal although a second decode of the
  // same bytes is not.
  DiagramLayout copy = first;
  EXPECT_EQ(copy, first);
}

// ---- asynchronous calls ----

TEST_F(BridgeTest, AsyncCallsCompleteWithTheirReply) {
  // The reply is delayed by 20 ms, so it arrives well after the call has been sent and the task
  // really has to wait for it.
  answer(opId("listAudioDevices"),
         FakeCore::success(std::vector<core::AudioDevice>{{"a", "A", false}, {"b", "B", true}}), 20);
  auto devices = testing_support::runTask(listAudioDevices(AudioStreamKind::systemAudio));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[1].name, "B");
  EXPECT_TRUE(devices[1].isDefault);
  // The enum travels as its index in four bytes; systemAudio is 1.
  EXPECT_EQ(fake().lastArgs(opId("listAudioDevices")), (Frame{1, 0, 0, 0}));

  answer(opId("enrollVoiceProfile"), FakeCore::success(std::vector<float>{1.5f, -2.f, 0.25f}));
  auto profile = testing_support::runTask(enrollVoiceProfile("m", std::nullopt, 15));
  EXPECT_EQ(profile.items(), (std::vector<float>{1.5f, -2.f, 0.25f}));

  answer(opId("submitFeedback"), FakeCore::failure("offline"));
  // A refusal sent as an asynchronous reply is thrown from the awaited task with the same type as
  // in a synchronous call.
  EXPECT_THROW(testing_support::runTask(submitFeedback("t", "m")), CoreException);

  // The diagram layout on the core's workers: the source out, the layout or the core's message back.
  core::DiagramLayout layout;
  layout.nodes.push_back({"A", core::NodeShape::rect, 1, 2, 3, 4, {}});
  answer(opId("parseMermaidAsync"), FakeCore::success(layout));
  const DiagramLayout laid = testing_support::runTask(parseMermaidAsync("g"));
  ASSERT_EQ(laid.nodes.size(), 1u);
  EXPECT_EQ(laid.nodes[0].label, "A");
  EXPECT_EQ(fake().lastArgs(opId("parseMermaidAsync")), enc(std::string("g")));
  answer(opId("parseMermaidAsync"), FakeCore::failure("line 3: expected a node"));
  try {
    testing_support::runTask(parseMermaidAsync("graph TD\nA-->"));
    FAIL();
  } catch (const CoreException& e) {
    EXPECT_EQ(e.toString(), "CoreException(line 3: expected a node)");
  }

  // The reply has a type that is not a byte frame. It must become a BridgeError, since there is
  // nothing to decode.
  fake().push(opId("captureScreenshot"), {{0, kVtFakeNotBytes, {}}});
  EXPECT_THROW(testing_support::runTask(captureScreenshot()), BridgeError);

  // Without a script the core has no implementation.
  try {
    testing_support::runTask(proxyExchangeSession("id"));
    FAIL();
  } catch (const CoreException& e) {
    EXPECT_EQ(e.toString(), "CoreException(proxyExchangeSession is not available in this build)");
  }
}

// ---- streams ----

TEST_F(BridgeTest, StreamItemsPostedBeforeListeningArriveInOrder) {
  fake().push(opId("llmStreamPrompt"),
              {FakeCore::frame(FakeCore::success(core::ChatChunk{"a", std::nullopt})),
               FakeCore::frame(FakeCore::success(core::ChatChunk{"b", std::nullopt})),
               FakeCore::frame(FakeCore::success(core::ChatChunk{"", std::string("late error")})),
               FakeCore::frame(FakeCore::end())});
  auto stream = llmStreamPrompt("t", "{}", {"data:image/png;base64,AA"});
  // Three items and the end make four posts. All of them are accepted before anyone listens.
  ASSERT_TRUE(testing_support::waitUntil([&] { return fake().stats().acceptedPosts == 4; }));
  testing_support::spin(20);  // the items wait in the stream's buffer
  std::vector<QString> deltas;
  std::optional<QString> error;
  bool done = false;
  auto sub = stream.listen(
      [&](ChatChunk c) {
        deltas.push_back(c.delta);
        // The error text is a field of an ordinary item. It does not end the stream or reach the
        // error callback, which is left empty here.
        if (c.error) error = c.error;
      },
      {}, [&] { done = true; });
  ASSERT_TRUE(testing_support::waitUntil([&] { return done; }));
  EXPECT_EQ(deltas, (std::vector<QString>{"a", "b", ""}));
  EXPECT_EQ(error, "late error");
  // The end of the stream closes its port without a cancel from the listener.
  EXPECT_EQ(bridge::Ports::openCount(), 0u);
}

// The core may post several items in one frame (the levels of one read, say): the listener gets
// each of them, in order, between single items, up to the end.
TEST_F(BridgeTest, ItemsPostedTogetherArriveOneByOneInOrder) {
  using core::ChatChunk;
  fake().push(opId("llmStreamPrompt"),
              {FakeCore::frame(core::wire::itemsFrame(std::vector<ChatChunk>{
                   {"a", std::nullopt}, {"b", std::string("held")}, {"", std::nullopt}})),
               FakeCore::frame(FakeCore::success(ChatChunk{"d", std::nullopt})),
               FakeCore::frame(core::wire::itemsFrame(std::vector<ChatChunk>{{"e", std::nullopt}})),
               FakeCore::frame(FakeCore::end())});
  std::vector<QString> deltas, errors;
  bool done = false;
  // The stream is a temporary that is gone after this statement, so the subscription alone has to
  // keep delivery going.
  auto sub = llmStreamPrompt("t", "{}", {}).listen(
      [&](native::ChatChunk c) {
        deltas.push_back(c.delta);
        // A missing error is recorded as "-", which keeps both lists the same length and shows
        // which item carried the text.
        errors.push_back(c.error.value_or(QStringLiteral("-")));
      },
      {}, [&] { done = true; });
  ASSERT_TRUE(testing_support::waitUntil([&] { return done; }));
  EXPECT_EQ(deltas, (std::vector<QString>{"a", "b", "", "d", "e"}));
  EXPECT_EQ(errors, (std::vector<QString>{"-", "held", "-", "-", "-"}));
}

// The core answers from its own thread at once, often before the caller has listened, and the
// port lets go of the stream when it ends. A caller that keeps only its subscription (as every
// stream adapter does) must still get every item and the end. Half the rounds wait, without
// running the loop, until the core has posted everything: the worst order, every time.
TEST_F(BridgeTest, ItemsPostedAtOnceReachAListenerThatKeepsOnlyItsSubscription) {
  const std::vector<FakeCore::Step> steps = {FakeCore::frame(FakeCore::success(core::ChatChunk{"a", std::nullopt})),
                                             FakeCore::frame(FakeCore::success(core::ChatChunk{"b", std::nullopt})),
                                             FakeCore::frame(FakeCore::success(core::ChatChunk{"c", std::nullopt})),
                                             FakeCore::frame(FakeCore::end())};
  // The outcome depends on how two threads interleave, so the exchange is repeated many times.
  // Even rounds fix the worst order, odd rounds leave it to chance.
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    fake().reset();
    fake().push(opId("llmStreamPrompt"), steps);
    auto stream = llmStreamPrompt("t", "{}", {});
    if (round % 2 == 0) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // Sleeps instead of calling waitUntil, because that would run the loop and deliver the
      // items. The deadline turns a stuck core into a failed assertion rather than a hang.
      while (fake().stats().acceptedPosts < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      ASSERT_EQ(fake().stats().acceptedPosts, 4);
    }
    QStringList deltas;
    bool done = false;
    // The exchange moves the stream into a temporary and leaves an empty one behind, so after this
    // line nothing but the subscription refers to it.
    auto sub = std::exchange(stream, {}).listen([&](ChatChunk c) { deltas << c.delta; }, {}, [&] { done = true; });
    ASSERT_TRUE(testing_support::waitUntil([&] { return done; })) << deltas.join('|').toStdString();
    ASSERT_EQ(deltas, QStringList({"a", "b", "c"}));
    EXPECT_EQ(bridge::Ports::openCount(), 0u);
  }
}

TEST_F(BridgeTest, StreamEndsAtItsFirstFailureOrPanic) {
  struct Case {
    Frame terminal;
    std::string text;
  };
  // Covers a refusal, a panic and a frame with an unknown leading byte. Each must end the stream
  // in the same way and differ only in the reported text.
  for (const Case& c : {Case{FakeCore::failure("lost"), "CoreException(lost)"},
                        Case{FakeCore::panic("crashed"), "CorePanicError(crashed)"},
                        Case{Frame{7}, "Unsupported message (action=7)"}}) {
    fake().reset();
    fake().push(opId("PipelineHandle", "new"), {{0, kVtFakeNewPipeline, {}}});
    auto handle = PipelineHandle::create({});
    // The gate holds back the last item until the test has seen the error, so that item is certain
    // to be posted after the stream has ended.
    fake().push(opId("PipelineHandle", "start"),
                {FakeCore::frame(FakeCore::success(core::AudioTurnChunk{core::AudioTurn{"Candidate", "hi", true}, {}})),
                 FakeCore::frame(c.terminal), FakeCore::gate(),
                 FakeCore::frame(FakeCore::success(core::AudioTurnChunk{core::AudioTurn{"Other", "late", true}, {}}))});
    int items = 0, errors = 0;
    bool done = false;
    QString text;
    auto sub = handle->start().listen([&](AudioTurnChunk) { ++items; },
                                      [&](std::exception_ptr e) {
                                        ++errors;
                                        // An exception_ptr cannot be inspected directly, so it is
                                        // rethrown to find its type. The bridge's own errors offer
                                        // toString; others fall through to what().
                                        try {
                                          std::rethrow_exception(e);
                                        } catch (const CoreFailure& x) {
                                          text = x.toString();
                                        } catch (const std::exception& x) {
                                          text = x.what();
                                        }
                                      },
                                      [&] { done = true; });
    ASSERT_TRUE(testing_support::waitUntil([&] { return errors == 1; })) << c.text;
    // The item the core posts after the failure is refused: its port is closed.
    fake().openGate();
    ASSERT_TRUE(testing_support::waitUntil([&] { return fake().stats().refusedPosts == 1; })) << c.text;
    // Keeps the loop running a little longer, so that a wrongly delivered item or second error
    // would show up in the counts below.
    testing_support::spin(20);
    EXPECT_EQ(items, 1) << c.text;
    EXPECT_EQ(errors, 1) << c.text;
    // A stream that fails reports the error alone; the done callback is kept for a normal end.
    EXPECT_FALSE(done);
    EXPECT_THAT(text.toStdString(), HasSubstr(c.text));
  }
}

TEST_F(BridgeTest, CancellingClosesTheItemPort) {
  fake().push(opId("downloadVoiceModel"),
              {FakeCore::frame(FakeCore::success(core::ValueChunk{0.1, {}})), FakeCore::gate(),
               FakeCore::frame(FakeCore::success(core::ValueChunk{0.2, {}})),
               FakeCore::frame(FakeCore::success(core::ValueChunk{0.3, {}}))});
  std::vector<double> seen;
  auto stream = downloadVoiceModel();
  auto sub = stream.listen([&](ValueChunk c) { seen.push_back(*c.value); });
  ASSERT_TRUE(testing_support::waitUntil([&] { return !seen.empty(); }));
  // The cancel comes while the core is held at the gate. Both remaining items are therefore posted
  // to a closed port, which gives the two refusals awaited below.
  sub.cancel();
  fake().openGate();
  ASSERT_TRUE(testing_support::waitUntil([&] { return fake().stats().refusedPosts == 2; }));
  testing_support::spin(50);
  EXPECT_EQ(seen, std::vector<double>{0.1});
  // The core learns of the cancel through the refused posts: one item was accepted before it and
  // none after.
  EXPECT_EQ(fake().stats().acceptedPosts, 1);
  EXPECT_EQ(bridge::Ports::openCount(), 0u);
}

namespace {
// Counts the queued calls the application receives: each is a turn of the UI thread.
struct QueuedCalls : QObject {
  int count = 0;
  // Returning false passes the event on, so the filter counts deliveries without holding them
  // back.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MetaCall) ++count;
    return false;
  }
};
}  // namespace

// What the core posts in a burst from its threads reaches the UI thread in one turn, in the order
// it was posted, across ports; a closed port's messages are dropped.
TEST(BridgePorts, ABurstOfPostsIsDeliveredInOneTurnInOrder) {
  std::vector<std::pair<int, QByteArray>> got;
  const std::int64_t a = bridge::Ports::open([&](const bridge::PortMessage& m) { got.emplace_back(1, m.bytes); });
  const std::int64_t b = bridge::Ports::open([&](const bridge::PortMessage& m) { got.emplace_back(2, m.bytes); });
  const std::int64_t closed = bridge::Ports::open([&](const bridge::PortMessage&) { ADD_FAILURE() << "closed port"; });
  // The message struct lives on the posting thread's stack and is gone when this returns, while
  // the handler runs later on the UI thread. Delivery therefore cannot depend on the struct.
  const auto post = [](std::int64_t port, const char* text) {
    const bridge_iface::PortMessage m{bridge_iface::kBytes, reinterpret_cast<const std::uint8_t*>(text),
                                      static_cast<std::int64_t>(std::strlen(text))};
    return bridge::Ports::post(port, &m);
  };
  QueuedCalls calls;
  QCoreApplication::instance()->installEventFilter(&calls);
  std::thread core([&] {
    EXPECT_TRUE(post(a, "a1"));
    EXPECT_TRUE(post(b, "b1"));
    EXPECT_TRUE(post(closed, "x"));
    EXPECT_TRUE(post(a, "a2"));
  });
  // Joining without running the loop makes sure that all four posts are waiting before the UI
  // thread takes its first turn.
  core.join();
  // The post to this port was accepted while it was still open. Closing it now means the message
  // has to be dropped at delivery, not at posting.
  bridge::Ports::close(closed);
  testing_support::spin(50);
  QCoreApplication::instance()->removeEventFilter(&calls);
  EXPECT_EQ(got, (std::vector<std::pair<int, QByteArray>>{{1, "a1"}, {2, "b1"}, {1, "a2"}}));
  // Four posts to three ports must share one queued call. One call per message would make the
  // count 4.
  EXPECT_EQ(calls.count, 1) << "a turn of the UI thread per message";
  bridge::Ports::close(a);
  bridge::Ports::close(b);
}
