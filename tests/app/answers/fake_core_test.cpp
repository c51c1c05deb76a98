// The answer service through the real bridge, against the scripted fake core: what crosses the
// bridge for each call, stream items and failures, and cancelling.
#include "core/core_stream.h"
#include "core/llm_service.h"
#include "native/core_lib.h"

#include "fake/fake_core_client.h"
#include "interface_ops.h"
#include "test_loop.h"

#include <gtest/gtest.h>

using Frame = FakeCore::Frame;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// The operation numbers are looked up by name at compile time, so the tests hold no numbers of
// their own to keep in step with the interface.
constexpr int kLlmStreamPrompt = testing_support::opId("llmStreamPrompt");
constexpr int kSummarizeText = testing_support::opId("summarizeText");

// Encodes one value with the bridge's wire writer, so that expected arguments can be compared as
// bytes.
template <typename T>
Frame enc(const T& v) {
  core::wire::Writer w;
  core::wire::encode(w, v);
  return w.take();
}

Frame concat(std::initializer_list<Frame> parts) {
  Frame out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Scripts one stream item. Even an error text travels inside a success frame here, which sets it
// apart from the failure and panic frames that replace the item altogether.
FakeCore::Step chunk(const std::string& delta, std::optional<std::string> error = {}, int delayMs = 0) {
  return FakeCore::frame(FakeCore::success(core::ChatChunk{delta, std::move(error)}), delayMs);
}

// Runs the real service and bridge against the fake core. The library instance is shared by the
// whole process, so it is initialised only if that has not been done, while the fake is reset
// before each test.
class AnswersOverBridge : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!native::CoreLib::instance().isInitialised()) runTask(native::CoreLib::instance().init());
  }
  void SetUp() override { fake().reset(); }
  static FakeCore& fake() { return FakeCore::get(); }

  // The service asks for the token through a lambda that reads this member, so a test can clear it
  // after the service was built.
  std::optional<QString> token = QStringLiteral("tok");
  answers::LlmService service{answers::LlmService::nativeCalls(), [this] { return token; }};
};

struct Received {
  QStringList pieces;
  QString error;
  bool done = false;
};

// Like a plain listener, but errors are stored as failureText gives them, so an item's error shows
// as its bare text without a type name.
std::shared_ptr<Received> listen(engine::Stream<QString> s, engine::Subscription* keep = nullptr) {
  auto r = std::make_shared<Received>();
  auto sub = s.listen([r](QString p) { r->pieces << p; },
                      [r](std::exception_ptr e) { r->error = answers::failureText(e); }, [r] { r->done = true; });
  if (keep)
    *keep = std::move(sub);
  else
    sub.detach();
  return r;
}

TEST_F(AnswersOverBridge, AnswerRequestCrossesTheBridgeAndStreamsBack) {
  fake().push(kLlmStreamPrompt,
              {chunk("Use "), chunk(""), chunk("a queue \u2014 then"), FakeCore::frame(FakeCore::end())});
  LaunchConfig config("t", InterviewType::behavioral);
  answers::ResponseOptions options;
  options.images = {"data:image/jpeg;base64,AA=="};
  auto got = listen(service.streamResponse(config, "h", ResponseMode::answer, "r", options));
  ASSERT_TRUE(waitUntil([&] { return got->done || !got->error.isEmpty(); }));
  EXPECT_EQ(got->pieces, QStringList({"Use ", "a queue, then"}));
  EXPECT_TRUE(got->error.isEmpty()) << got->error.toStdString();

  const std::string json =
      answers::LlmService::answerRequestJson(config, "h", ResponseMode::answer, "r", options).toStdString();
  // The arguments in wire order: token, request JSON, image list and a single zero byte for the
  // absent model.
  const Frame expected = concat(
      {enc(std::string("tok")), enc(json), enc(std::vector<std::string>{"data:image/jpeg;base64,AA=="}), Frame{0}});
  const Frame args = fake().lastArgs(kLlmStreamPrompt);
  ASSERT_GT(args.size(), expected.size());  // the stream sink follows
  // Only the leading bytes are compared, because the sink's own bytes follow. The size check above
  // keeps this range inside args.
  EXPECT_EQ(Frame(args.begin(), args.begin() + std::ptrdiff_t(expected.size())), expected);
}

// Three ways for the core to fail: an error text inside an item, a failure frame and a panic
// frame. Pieces that came before the failure are kept, and the last two show the native error's
// type in their text.
TEST_F(AnswersOverBridge, ItemErrorsAndFailureFramesEndTheAnswer) {
  struct Case {
    const char* name;
    std::vector<FakeCore::Step> steps;
    QStringList pieces;
    QString error;
  } cases[] = {
      {"error text in an item",
       {chunk("a"), chunk("ignored", "model overloaded"), chunk("never")},
       {"a"},
       "model overloaded"},
      {"failure frame",
       {chunk("a"), FakeCore::frame(FakeCore::failure("relay gone"))},
       {"a"},
       "CoreException(relay gone)"},
      {"panic frame", {FakeCore::frame(FakeCore::panic("core bug"))}, {}, "CorePanicError(core bug)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().push(kLlmStreamPrompt, c.steps);
    auto got =
        listen(service.streamResponse(LaunchConfig("t", InterviewType::technical), "", ResponseMode::clarify, ""));
    ASSERT_TRUE(waitUntil([&] { return !got->error.isEmpty() || got->done; }, 2000))
        << got->pieces.join('|').toStdString();
    EXPECT_EQ(got->pieces, c.pieces);
    EXPECT_EQ(got->error, c.error);
  }
}

// The two calls treat a missing token differently: the answer throws from the call itself, before
// there is a stream, while screen text quietly gives an empty result.
TEST_F(AnswersOverBridge, NoTokenMeansNoNativeCall) {
  token.reset();
  EXPECT_THROW(service.streamResponse(LaunchConfig("t", InterviewType::technical), "", ResponseMode::answer, ""),
               answers::StateError);
  EXPECT_EQ(runTask(service.extractScreenText({"data:image/jpeg;base64,AA=="})), "");
  EXPECT_EQ(fake().calls(kLlmStreamPrompt), 0);
}

TEST_F(AnswersOverBridge, CancellingTheAnswerClosesTheNativeStream) {
  // Only "first" is due before the cancel; the other two are delayed so that the core posts them
  // afterwards.
  fake().push(kLlmStreamPrompt, {chunk("first"), chunk("late", std::nullopt, 300), chunk("later", std::nullopt, 50)});
  engine::Subscription sub;
  auto got =
      listen(service.streamResponse(LaunchConfig("t", InterviewType::technical), "", ResponseMode::answer, ""), &sub);
  ASSERT_TRUE(waitUntil([&] { return got->pieces.size() == 1; }));
  // The counter is compared with this starting value, and the two refusals waited for below are
  // "late" and "later".
  const auto refusedBefore = fake().stats().refusedPosts;
  sub.cancel();
  // The core's later posts find the item port closed.
  EXPECT_TRUE(waitUntil([&] { return fake().stats().refusedPosts >= refusedBefore + 2; }, 3000));
  EXPECT_EQ(got->pieces, QStringList{"first"});
}

TEST_F(AnswersOverBridge, ScreenTextAsksForTheVisionModel) {
  // The pieces are joined and the whole is trimmed, so " x = 1 " and "\n" give "x = 1".
  fake().push(kLlmStreamPrompt, {chunk(" x = 1 "), chunk("\n"), FakeCore::frame(FakeCore::end())});
  EXPECT_EQ(runTask(service.extractScreenText({"data:image/jpeg;base64,AA=="})), "x = 1");
  // The last argument is a present optional holding the model name, where an answer request sends
  // only the zero byte.
  const Frame expected = concat({enc(std::string("tok")), enc(std::string(R"({"kind":"screenExtract"})")),
                                 enc(std::vector<std::string>{"data:image/jpeg;base64,AA=="}),
                                 enc(std::optional<std::string>("mistral"))});
  const Frame args = fake().lastArgs(kLlmStreamPrompt);
  // The min keeps the range valid if fewer bytes arrive than expected; the comparison then fails
  // instead of reading past the end.
  EXPECT_EQ(Frame(args.begin(), args.begin() + std::ptrdiff_t(std::min(args.size(), expected.size()))), expected);

  // A failure after the first piece discards "half" as well, since a partial reading is not
  // returned.
  fake().push(kLlmStreamPrompt, {chunk("half"), FakeCore::frame(FakeCore::failure("vision down"))});
  EXPECT_EQ(runTask(service.extractScreenText({"data:image/jpeg;base64,AA=="})), "");
}

TEST_F(AnswersOverBridge, SummaryResultsAndFailures) {
  // The core returns a space and 700 letters; trimming leaves 700 and the limit cuts them to 600.
  // The input is trimmed too, so " the JD " crosses as "the JD", and on the wire the text comes
  // before the kind, the reverse of the service's parameters.
  fake().push(kSummarizeText, {FakeCore::frame(FakeCore::success(std::string(" ") + std::string(700, 's')))});
  EXPECT_EQ(runTask(service.summarizeText("job description", 600, " the JD ")), QString(600, 's'));
  EXPECT_EQ(fake().lastArgs(kSummarizeText),
            concat({enc(std::string("tok")), enc(std::string("the JD")), enc(std::string("job description"))}));

  // This failure text is recognised and replaced by a message for the user; an unknown one such as
  // "quota" below is shown inside a general message.
  fake().push(kSummarizeText, {FakeCore::frame(FakeCore::failure("Invalid or expired session"))});
  try {
    runTask(service.summarizeText("resume", 1500, "text"));
    FAIL() << "expected a failure";
  } catch (const answers::SummarizeException& e) {
    EXPECT_EQ(e.message(), "Your session expired. Please sign in again.");
  }
  fake().push(kSummarizeText, {FakeCore::frame(FakeCore::failure("quota"))});
  try {
    runTask(service.summarizeText("resume", 1500, "text"));
    FAIL() << "expected a failure";
  } catch (const answers::SummarizeException& e) {
    EXPECT_EQ(e.message(), "Summarization failed: CoreException(quota)");
  }
}

}  // namespace
