/*
 * Sends method calls through a messenger and checks the answers, then checks how the plugin
 * registry stores and finds plugins. A MethodChannel encodes a call to bytes, the messenger passes
 * them to the handler set under the channel's name, and the handler's answer travels back as bytes
 * to be decoded into a MethodResponse. Answers arrive from the event loop rather than inside the
 * call, so the tests wait with runTask or waitUntil.
 */
#include "engine/host_view.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <gtest/gtest.h>

#include "test_loop.h"

#include <QThread>

#include <thread>

using namespace engine;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// call() hands errors and missing handlers back as kinds of response, whereas invoke(), used
// further down, throws for them.
MethodResponse callAndWait(const MethodChannel& channel, const std::string& method, EncodableValue args = {}) {
  return runTask(channel.call(method, std::move(args)));
}

// The test loop's waiter never returns when the task throws, so the error is caught inside.
struct Caught {
  std::exception_ptr error;
};
// Owns the task while it runs and turns its exception into a value; the error stays null when the
// task succeeds.
QCoro::Task<Caught> errorOf(QCoro::Task<EncodableValue> task) {
  Caught caught;
  try {
    co_await std::move(task);
  } catch (...) {
    caught.error = std::current_exception();
  }
  co_return caught;
}

}  // namespace

TEST(MethodChannel, CallAndRepliesTravelAsEncodedBytes) {
  BinaryMessenger messenger;
  QByteArray seenCall;
  // A raw handler sees exactly the bytes of the method encoding.
  messenger.setMessageHandler("raw", [&](const QByteArray& message, BinaryReply reply) {
    seenCall = message;
    // The number is little-endian, so the bytes 02000000 stand for 2.
    reply(
        QByteArray::fromHex("00"
                            "0302000000"));  // success, int32 2
  });
  const MethodResponse r = callAndWait(MethodChannel(&messenger, "raw"), "m", true);
  // 07 marks a string, 01 is its length and 6d is the letter m; the final 01 is the argument true.
  EXPECT_EQ(seenCall.toHex(), QByteArray("07016d"
                                         "01"));
  ASSERT_EQ(r.kind, MethodResponse::Kind::Success);
  EXPECT_EQ(r.value, EncodableValue(std::int32_t{2}));
}

TEST(MethodChannel, HandlerAnswersValueErrorOrNotImplemented) {
  BinaryMessenger messenger;
  MethodChannel channel(&messenger, "com.test/echo");
  EncodableMap received;
  channel.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    if (call.method == "echo") {
      result.success(call.arguments);
    } else if (call.method == "fail") {
      result.error("E_CODE", "went wrong", EncodableList{std::int32_t{1}});
    } else if (call.method == "failBare") {
      result.error("E_BARE");
    } else if (call.method == "twice") {
      result.success("first");
      // Only the first answer counts; this one must leave the caller's value at "first".
      result.success("second");
    } else if (call.method == "drop") {
      // Never answered: the dropped result answers not implemented.
    } else {
      result.notImplemented();
    }
  });

  const EncodableValue payload = EncodableMap{{"k", EncodableList{1.5, "x"}}};
  MethodResponse r = callAndWait(channel, "echo", payload);
  ASSERT_EQ(r.kind, MethodResponse::Kind::Success);
  EXPECT_EQ(r.value, payload);

  r = callAndWait(channel, "fail");
  ASSERT_EQ(r.kind, MethodResponse::Kind::Error);
  EXPECT_EQ(r.error.code, "E_CODE");
  EXPECT_EQ(r.error.message, std::optional<std::string>("went wrong"));
  EXPECT_EQ(r.error.details, EncodableValue(EncodableList{std::int32_t{1}}));

  r = callAndWait(channel, "failBare");
  ASSERT_EQ(r.kind, MethodResponse::Kind::Error);
  // A message that was not given comes back as absent, not as an empty string, and missing details
  // come back as null.
  EXPECT_FALSE(r.error.message.has_value());
  EXPECT_TRUE(r.error.details.isNull());

  r = callAndWait(channel, "twice");
  EXPECT_EQ(r.value, EncodableValue("first"));

  EXPECT_EQ(callAndWait(channel, "drop").kind, MethodResponse::Kind::NotImplemented);
  EXPECT_EQ(callAndWait(channel, "other").kind, MethodResponse::Kind::NotImplemented);
  // No handler was set under this name, and the caller sees the same kind as for a method that a
  // handler does not know.
  EXPECT_EQ(callAndWait(MethodChannel(&messenger, "com.test/nobody"), "echo").kind,
            MethodResponse::Kind::NotImplemented);
}

TEST(MethodChannel, InvokeThrowsForErrorAndMissingHandler) {
  BinaryMessenger messenger;
  MethodChannel channel(&messenger, "c");
  channel.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
    if (call.method == "ok") {
      result.success(std::int64_t{5});
    } else if (call.method == "bad") {
      result.error("CODE", "msg");
    } else {
      result.notImplemented();
    }
  });
  // The integer width is part of the value: an int32 5 would not be equal to this int64 5.
  EXPECT_EQ(runTask(channel.invoke("ok")), EncodableValue(std::int64_t{5}));
  try {
    std::rethrow_exception(runTask(errorOf(channel.invoke("bad"))).error);
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.error().code, "CODE");
    EXPECT_EQ(e.error().message, std::optional<std::string>("msg"));
  }
  // invoke() turns a not-implemented answer into this exception type, distinct from the
  // PlatformException of a reported error.
  EXPECT_THROW(std::rethrow_exception(runTask(errorOf(channel.invoke("unknown"))).error), MissingPluginException);
}

TEST(MethodChannel, MalformedBytesAreReportedNotTrusted) {
  BinaryMessenger messenger;
  bool handlerRan = false;
  // The handler is set through a temporary channel and still takes part in the send below, so the
  // registration belongs to the messenger and not to the channel object.
  MethodChannel(&messenger, "c").setMethodCallHandler([&](const MethodCall&, MethodResult r) {
    handlerRan = true;
    r.success();
  });
  QByteArray reply;
  bool replied = false;
  // Announces a string of five characters as the method name and then ends. The call cannot be
  // decoded, so an error reply goes out without the handler being run.
  messenger.send("c", QByteArray::fromHex("0705"), [&](const QByteArray& bytes) {
    reply = bytes;
    replied = true;
  });
  ASSERT_TRUE(waitUntil([&] { return replied; }));
  EXPECT_FALSE(handlerRan);
  // The refusal is itself a well-formed reply, so the ordinary codec can read it.
  const MethodResponse r = StandardMethodCodec::instance().decodeResponse(reply);
  EXPECT_EQ(r.kind, MethodResponse::Kind::Error);
  EXPECT_EQ(r.error.code, "malformed_call");

  // A success reply starts with 00, as in the raw handler test. This lone 07 is no valid reply,
  // and the caller gets an error response instead of an exception.
  messenger.setMessageHandler("garbage", [](const QByteArray&, BinaryReply rep) { rep(QByteArray::fromHex("07")); });
  const MethodResponse g = callAndWait(MethodChannel(&messenger, "garbage"), "m");
  EXPECT_EQ(g.kind, MethodResponse::Kind::Error);
  EXPECT_EQ(g.error.code, "malformed_reply");
}

TEST(MethodChannel, ReplyFromAnotherThreadArrivesOnTheMessengerThread) {
  BinaryMessenger messenger;
  MethodChannel channel(&messenger, "c");
  std::thread worker;
  channel.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
    // The thread holds its own copy of the result, so it can answer after the handler has
    // returned.
    worker = std::thread([result] { result.success("from worker"); });
  });
  QThread* replyThread = nullptr;
  bool done = false;
  channel.invokeMethod("m", {}, [&](MethodResponse r) {
    // Records where the callback runs, to be compared with the test's own thread at the end.
    replyThread = QThread::currentThread();
    EXPECT_EQ(r.value, EncodableValue("from worker"));
    done = true;
  });
  EXPECT_FALSE(done) << "a reply is never delivered inside the call";
  ASSERT_TRUE(waitUntil([&] { return done; }));
  worker.join();
  EXPECT_EQ(replyThread, QThread::currentThread());
}

namespace {
// Carries a name so that the test can tell which of several plugins of the same type was found.
struct NamedPlugin : Plugin {
  explicit NamedPlugin(std::string n) : name(std::move(n)) {}
  std::string name;
};
struct OtherPlugin : Plugin {};
}  // namespace

TEST(PluginRegistry, FindsByNameAndTypeInRegistrationOrder) {
  HostView view;
  PluginRegistry& registry = view.registry();
  // The names are deliberately not in alphabetical order, so a registry that sorted them would
  // fail the check of names() below.
  for (const char* name : {"b", "a", "c"}) {
    PluginRegistrar& r = registry.registrarFor(name);
    EXPECT_EQ(r.messenger(), view.messenger());
    EXPECT_EQ(r.view(), &view);
    r.addPlugin(std::make_unique<NamedPlugin>(name));
  }
  registry.registrarFor("other").addPlugin(std::make_unique<OtherPlugin>());
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"b", "a", "c", "other"}));
  ASSERT_NE(registry.find<NamedPlugin>("a"), nullptr);
  EXPECT_EQ(registry.find<NamedPlugin>("a")->name, "a");
  // The entry exists but holds an OtherPlugin, so both name and type have to match.
  EXPECT_EQ(registry.find<NamedPlugin>("other"), nullptr) << "wrong type is not found";
  EXPECT_EQ(registry.find<NamedPlugin>("missing"), nullptr);
  // A name can be claimed only once; asking again for a registrar under "a" is a logic error, not
  // a lookup.
  EXPECT_THROW(registry.registrarFor("a"), std::logic_error);
}
