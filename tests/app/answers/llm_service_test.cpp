// The answer service against scripted native calls: the request JSON byte for byte, the token
// rule, streaming, screen-text extraction and the summaries.
#include "core/core_stream.h"
#include "core/llm_service.h"
#include "core/ordered_json.h"

#include <engine/task.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "test_loop.h"

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// One recorded prompt together with the test's end of its stream: chunks added here are what the
// service receives. Tests reach it by its index in the order of the calls.
struct PromptCall {
  QString token, json;
  QStringList images;
  std::optional<QString> model;
  engine::StreamController<native::ChatChunk> chunks;
  bool cancelled = false;
};

// Native calls that record what they were given and answer as the test scripts them.
struct FakeNative {
  // Read again at each call through the lambda given to the service, so a test may clear or
  // restore it later.
  std::optional<QString> token = QStringLiteral("proxy-token");
  QList<std::shared_ptr<PromptCall>> prompts;
  bool promptThrows = false;
  QStringList summaryCalls;
  // Runs inside the fake summary calls; a function that throws plays a failing core.
  std::function<QString()> summaryResult = [] { return QString("summary"); };

  // The lambdas capture this, so the fake must outlive the service and must not be moved while it
  // is in use.
  answers::LlmService service() {
    answers::LlmService::NativeCalls calls;
    calls.llmStreamPrompt = [this](const QString& token, const QString& json, const QStringList& images,
                                   const std::optional<QString>& model) {
      // Thrown before anything is recorded, as a native call that fails at once and never returns
      // a stream.
      if (promptThrows) throw native::BridgeStateError("not initialised");
      auto call = std::make_shared<PromptCall>();
      call->token = token;
      call->json = json;
      call->images = images;
      call->model = model;
      // The handler takes a raw pointer because a shared one would make the call own itself
      // through its own controller. The prompts list keeps the call alive.
      call->chunks.setOnCancel([c = call.get()] { c->cancelled = true; });
      prompts << call;
      return call->chunks.stream();
    };
    calls.summarizeText = [this](const QString& token, const QString& text,
                                 const QString& kind) -> QCoro::Task<QString> {
      summaryCalls << token + "|" + kind + "|" + text;
      // Copied into the coroutine's frame before the first suspension. The captured this belongs
      // to the lambda object and not to the frame, so nothing after the co_await may go through
      // it.
      auto result = summaryResult;
      // Makes the result, or the failure, arrive only after a suspension, as it would from a real
      // call.
      co_await engine::delay(1);
      co_return result();
    };
    calls.summarizeDocument = [this](const QString& path, const QString& token) -> QCoro::Task<QString> {
      // Recorded before the suspension, while the reference parameters are sure to be valid.
      summaryCalls << token + "|" + path;
      auto result = summaryResult;
      co_await engine::delay(1);
      co_return result();
    };
    return answers::LlmService(std::move(calls), [this] { return token; });
  }
};

// Sets each field to a distinct value so that a swapped key shows up in the JSON. The title and
// the company domain are set as well, although the expected request contains neither.
LaunchConfig fullConfig() {
  LaunchConfig c("Not sent", InterviewType::systemDesign);
  c.extraInstructions = "Be \"brief\"";
  c.resumeSummary = "Ten years of C++";
  c.projects = "Search engine";
  c.jdSummary = "Backend role";
  c.companyName = "Acme";
  c.companyDomain = "acme.example";
  c.answerFormat = AnswerFormat::points;
  c.answerLength = AnswerLength::detailed;
  c.language = "de";
  return c;
}

LaunchConfig plainConfig() { return LaunchConfig("t", InterviewType::defaultInterview); }

// Compares whole texts, so the order of keys counts. Unset values are written in three ways:
// projects and speakersGuessed are left out, the company name, diagram, code and problem statement
// become null, and the instructions and summaries become empty strings.
TEST(AnswerRequest, JsonHasItsKeysInOrderByteForByte) {
  answers::ResponseOptions design;
  design.currentCode = "```\nx\n```";
  design.currentDiagram = "graph TD";
  design.statement = "Design a cache";
  design.isDesign = true;
  design.speakersGuessed = true;

  struct Case {
    const char* name;
    LaunchConfig config;
    ResponseMode mode;
    QString history, recent;
    answers::ResponseOptions options;
    QString expected;
  } cases[] = {
      {"every key", fullConfig(), ResponseMode::architect, "Interviewer: hi\n", "Interviewer: go", design,
       R"({"kind":"answer","interviewType":"systemDesign","mode":"architect","isDesign":true,"answerFormat":"points",)"
       R"("answerLength":"detailed","extraInstructions":"Be \"brief\"","resumeSummary":"Ten years of C++",)"
       R"("projects":"Search engine","jdSummary":"Backend role","companyName":"Acme","language":"de",)"
       R"("history":"Interviewer: hi\n","recent":"Interviewer: go","currentDiagram":"graph TD",)"
       R"("currentCode":"```\nx\n```","problemStatement":"Design a cache","speakersGuessed":true})"},
      {"defaults: no projects, nulls, no speakersGuessed",
       plainConfig(),
       ResponseMode::answer,
       "",
       "",
       {},
       R"({"kind":"answer","interviewType":"defaultInterview","mode":"answer","isDesign":false,"answerFormat":"prose",)"
       R"("answerLength":"concise","extraInstructions":"","resumeSummary":"","jdSummary":"","companyName":null,)"
       R"("language":"en","history":"","recent":"","currentDiagram":null,"currentCode":null,"problemStatement":null})"},
      {"escapes and non-ASCII text",
       plainConfig(),
       ResponseMode::clarify,
       QString::fromUtf8("tab\there \\ back\r\nctl\x01 \u2014 \U0001F600"),
       "/",
       {},
       QString::fromUtf8(R"({"kind":"answer","interviewType":"defaultInterview","mode":"clarify","isDesign":false,)"
                         R"("answerFormat":"prose","answerLength":"concise","extraInstructions":"","resumeSummary":"",)"
                         R"("jdSummary":"","companyName":null,"language":"en",)"
                         "\"history\":\"tab\\there \\\\ back\\r\\nctl\\u0001 \u2014 \U0001F600\",") +
           R"("recent":"/","currentDiagram":null,"currentCode":null,"problemStatement":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answers::LlmService::answerRequestJson(c.config, c.history, c.mode, c.recent, c.options), c.expected);
  }
}

// The string writer scans in blocks; an escape at every offset of a block and in the tail must
// come out as JSON that reads back to the same text.
TEST(AnswerRequest, StringsReadBackWhereverTheirEscapesFall) {
  // The quote, the backslash, characters with a short escape, and 0x01 and 0x1f from the two ends
  // of the control range that need the long one.
  const QString specials[] = {"\"", "\\", "\n", QString(QChar(0x01)), QString(QChar(0x1f)), "\t"};
  // The lengths lie just below, at and above 8 and 16, with 1 and 40 for a lone character and a
  // longer run.
  for (int length : {1, 7, 8, 9, 15, 16, 17, 40}) {
    for (int at = 0; at < length; ++at) {
      for (const QString& special : specials) {
        QString text(length, QChar(u'a'));
        // The low byte of 0x2014 is 0x14, which would count as a control character if the scan
        // looked at bytes instead of whole 16-bit units.
        text[length / 2] = QChar(0x2014);  // a unit just past the control range
        // Swaps one unit for one, so the length holds. Where at is the middle, the dash is
        // overwritten, as always happens for length 1.
        text.replace(at, 1, special);
        // Wrapped in an array because the parser used below expects an array or an object at the
        // top.
        QString json = "[";
        answers::appendJsonString(json, text);
        json += "]";
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        ASSERT_TRUE(doc.isArray()) << json.toStdString();
        ASSERT_EQ(doc.array().at(0).toString(), text) << "length " << length << " at " << at;
      }
    }
  }
  // Long enough that the block counters are added up more than once on the way.
  const QString many = QString(300001, QChar(u'"')) + QChar(0x02);
  QString json = "[";
  answers::appendJsonString(json, many);
  EXPECT_EQ(json.size(), 1 + 2 + 2 * 300001 + 6);
  EXPECT_EQ(QJsonDocument::fromJson((json + "]").toUtf8()).array().at(0).toString(), many);
}

TEST(AnswerService, StreamResponseSendsTheRequestAndYieldsSpeakablePieces) {
  FakeNative fake;
  answers::LlmService service = fake.service();
  answers::ResponseOptions options;
  // The six bytes FF D8 "jpeg" fill two base64 groups exactly, which gives "/9hqcGVn" without
  // padding.
  options.images = answers::LlmService::encodeImages({QByteArray("\xff\xd8jpeg")});
  engine::Stream<QString> answer =
      service.streamResponse(fullConfig(), "history", ResponseMode::answer, "recent", options);
  // The native call is made by streamResponse itself and does not wait for a listener, which is
  // attached further down.
  ASSERT_EQ(fake.prompts.size(), 1);
  const PromptCall& call = *fake.prompts[0];
  EXPECT_EQ(call.token, "proxy-token");
  // Compared with the service's own builder, as its exact text is checked in the request tests;
  // here it matters that the same arguments get through.
  EXPECT_EQ(call.json,
            answers::LlmService::answerRequestJson(fullConfig(), "history", ResponseMode::answer, "recent", options));
  EXPECT_EQ(call.images, QStringList{"data:image/jpeg;base64,/9hqcGVn"});
  EXPECT_EQ(call.model, std::nullopt);

  QStringList pieces;
  QString error;
  auto sub =
      answer.listen([&](QString p) { pieces << p; }, [&](std::exception_ptr e) { error = answers::failureText(e); });
  // The spaced dash becomes a comma, the empty piece is skipped and the non-breaking hyphen U+2011
  // becomes a plain one. The last chunk's error text ends the stream and is reported bare.
  fake.prompts[0]->chunks.add({QString::fromUtf8("Cache \u2014 then"), std::nullopt});
  fake.prompts[0]->chunks.add({"", std::nullopt});
  fake.prompts[0]->chunks.add({QString::fromUtf8("read\u2011through"), std::nullopt});
  fake.prompts[0]->chunks.add({"", QString("upstream 502")});
  ASSERT_TRUE(waitUntil([&] { return !error.isEmpty(); }));
  EXPECT_EQ(pieces, QStringList({"Cache, then", "read-through"}));
  EXPECT_EQ(error, "upstream 502");
}

TEST(AnswerService, WithoutTokenStreamResponseThrowsBeforeAnyNativeCall) {
  FakeNative fake;
  fake.token.reset();
  answers::LlmService service = fake.service();
  // Caught by hand so that the message can be checked too. The error comes from the call itself
  // and not through the returned stream.
  try {
    service.streamResponse(fullConfig(), "", ResponseMode::answer, "");
    FAIL() << "expected a state error";
  } catch (const answers::StateError& e) {
    EXPECT_STREQ(e.what(), "Not signed in to the proxy, cannot reach the LLM.");
  }
  EXPECT_TRUE(fake.prompts.isEmpty());
}

TEST(AnswerService, CancellingTheAnswerReachesTheNativeStream) {
  FakeNative fake;
  answers::LlmService service = fake.service();
  engine::Subscription sub = service.streamResponse(fullConfig(), "", ResponseMode::answer, "").listen([](QString) {});
  fake.prompts[0]->chunks.add({"first", std::nullopt});
  // Lets the loop run so that the stream is under way when it is cancelled.
  testing_support::spin(10);
  sub.cancel();
  EXPECT_TRUE(waitUntil([&] { return fake.prompts[0]->cancelled; }));
}

// Each way to fail must end in an empty text: no image, no token, an error in the stream and a
// native call that throws.
TEST(AnswerService, ExtractScreenTextNeverFails) {
  FakeNative fake;
  answers::LlmService service = fake.service();
  const QStringList shot = {"data:image/jpeg;base64,AA=="};

  fake.token.reset();
  EXPECT_EQ(runTask(service.extractScreenText({})), "");
  EXPECT_EQ(runTask(service.extractScreenText(shot)), "");
  EXPECT_TRUE(fake.prompts.isEmpty());
  fake.token = "proxy-token";

  // Pieces are joined as they come (no speakable) and the whole is trimmed.
  auto task = service.extractScreenText(shot);
  // The task has already made its native call, so chunks can be added before anything waits for
  // the result.
  ASSERT_EQ(fake.prompts.size(), 1);
  EXPECT_EQ(fake.prompts[0]->json, R"({"kind":"screenExtract"})");
  EXPECT_EQ(fake.prompts[0]->model, "mistral");
  EXPECT_EQ(fake.prompts[0]->images, shot);
  fake.prompts[0]->chunks.add({QString::fromUtf8("  def f() \u2014"), std::nullopt});
  fake.prompts[0]->chunks.add({"", std::nullopt});
  fake.prompts[0]->chunks.add({" pass \n", std::nullopt});
  fake.prompts[0]->chunks.close();
  EXPECT_EQ(runTask(std::move(task)), QString::fromUtf8("def f() \u2014 pass"));

  // A failure halfway discards what was read.
  auto failing = service.extractScreenText(shot);
  // The second extraction is the second recorded prompt, hence index 1.
  fake.prompts[1]->chunks.add({"partial", std::nullopt});
  fake.prompts[1]->chunks.add({"", QString("vision model down")});
  EXPECT_EQ(runTask(std::move(failing)), "");

  // Here the exception comes from starting the call and not from the stream, and must be absorbed
  // as well.
  fake.promptThrows = true;
  EXPECT_EQ(runTask(service.extractScreenText(shot)), "");
}

// One, two and three bytes give two, one and no padding signs. An empty image still yields an
// entry with only the prefix, so the result lines up with the input by index.
TEST(AnswerService, EncodeImagesMakesPaddedDataUrlsInOrder) {
  EXPECT_EQ(answers::LlmService::encodeImages({QByteArray("a"), QByteArray("ab"), QByteArray("abc"), QByteArray()}),
            QStringList({"data:image/jpeg;base64,YQ==", "data:image/jpeg;base64,YWI=", "data:image/jpeg;base64,YWJj",
                         "data:image/jpeg;base64,"}));
}

// The task's failure as a value: waiting on a task that fails would never return.
struct Outcome {
  // Null when the task succeeded.
  std::exception_ptr failure;
};

// Catches whatever the task throws and returns it, so the outer task always completes normally.
// The task is taken by value so that this coroutine's frame owns it until it is done.
QCoro::Task<Outcome> failureOf(QCoro::Task<QString> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    co_return Outcome{std::current_exception()};
  }
  co_return Outcome{};
}

// Reduces an outcome to one text for comparison. The two fallback texts match none of the expected
// messages, so a missing or wrongly typed error fails the check and says which it was.
QString summaryError(QCoro::Task<QString> task) {
  std::exception_ptr failure = runTask(failureOf(std::move(task))).failure;
  if (!failure) return "no error";
  try {
    std::rethrow_exception(failure);
  } catch (const answers::SummarizeException& e) {
    return e.message();
  } catch (...) {
    return "not a SummarizeException";
  }
}

TEST(Summaries, TrimCutAndTokenRules) {
  FakeNative fake;
  answers::LlmService service = fake.service();

  fake.token.reset();
  // Blank text is answered before the token is looked at, so it gives an empty summary even when
  // signed out; real text fails for want of a token.
  EXPECT_EQ(runTask(service.summarizeText("job description", 600, " \n\t ")), "");
  EXPECT_EQ(summaryError(service.summarizeText("job description", 600, "text")),
            "Not signed in. Please sign in again.");
  EXPECT_EQ(summaryError(service.summarizeDocumentFile("/tmp/cv.pdf")), "Not signed in. Please sign in again.");
  // Neither the blank text nor the two refused calls may have reached the native side.
  EXPECT_TRUE(fake.summaryCalls.isEmpty());
  fake.token = "proxy-token";

  // Trimming comes before the cut: the 1604 characters become 1600 and then 1500. Cutting first
  // would leave only 1498 letters.
  fake.summaryResult = [] { return "  " + QString(1600, 'x') + "  "; };
  EXPECT_EQ(runTask(service.summarizeText("resume", 1500, "  my resume  ")), QString(1500, 'x'));
  EXPECT_EQ(fake.summaryCalls.last(), "proxy-token|resume|my resume");
  // A document summary of 1500 characters must come through whole.
  fake.summaryResult = [] { return QString(1500, 'y'); };
  EXPECT_EQ(runTask(service.summarizeDocumentFile("/tmp/cv file.pdf")), QString(1500, 'y'));
  EXPECT_EQ(fake.summaryCalls.last(), "proxy-token|/tmp/cv file.pdf");
}

// Failures are recognised by parts of their text, with the expired session tested first, and case
// counts: "Too Long" falls through to the general message. Text and document summaries must give
// the same message for the same failure.
TEST(Summaries, FailuresAreMappedToShowableMessages) {
  struct Case {
    const char* name;
    std::function<QString()> failure;
    QString expected;
  } cases[] = {
      {"expired session wins over too long",
       [] {
         // The return after the throw is never reached, but it gives the lambda its QString
         // result; without it the type would be void and would not fit the std::function.
         throw native::CoreException("Invalid or expired session; text too long");
         return QString();
       },
       "Your session expired. Please sign in again."},
      {"too long",
       [] {
         throw native::CoreException("input too long");
         return QString();
       },
       "That text is too long to summarize. Try a shorter one."},
      {"too large",
       [] {
         // A panic carries its text in another exception type, and the match has to work for it
         // too.
         throw native::CorePanicError("file too large");
         return QString();
       },
       "That file is too large. Try a smaller one."},
      {"case matters",
       [] {
         throw native::CoreException("Too Long");
         return QString();
       },
       "Summarization failed: CoreException(Too Long)"},
      {"anything else",
       [] {
         // An exception from outside the core is shown by its plain what() text, with no type name
         // around it.
         throw std::runtime_error("socket closed");
         return QString();
       },
       "Summarization failed: socket closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNative fake;
    fake.summaryResult = c.failure;
    answers::LlmService service = fake.service();
    EXPECT_EQ(summaryError(service.summarizeText("resume", 1500, "text")), c.expected);
    EXPECT_EQ(summaryError(service.summarizeDocumentFile("/tmp/a.pdf")), c.expected);
  }

  // A call that throws before it starts is mapped the same way.
  answers::LlmService::NativeCalls calls;
  // Without a co_await or co_return this lambda is no coroutine, so it throws when called and not
  // when its task is awaited.
  calls.summarizeText = [](const QString&, const QString&, const QString&) -> QCoro::Task<QString> {
    throw native::BridgeStateError("bridge not initialised");
  };
  // Only summarizeText is filled in, so no other call may be made on this service.
  answers::LlmService service(calls, [] { return QString("t"); });
  EXPECT_EQ(summaryError(service.summarizeText("resume", 10, "text")), "Summarization failed: bridge not initialised");
}

// The emoji takes two UTF-16 units. For "ab", emoji, "c", a limit of 3 would fall between its
// halves, so the cut moves back to "ab", while 4 keeps the pair; a lone emoji cut at 1 leaves
// nothing. Trimming happens before the cut and not after: "  abc  " at 3 gives "abc", but "abc
// def" at 4 keeps its trailing space.
TEST(Summaries, TruncateNeverSplitsASurrogatePair) {
  const QString smile = QString::fromUtf8("\U0001F600");
  struct Case {
    QString text;
    int limit;
    QString expected;
  } cases[] = {
      {"  abc  ", 3, "abc"},
      {"abcdef", 4, "abcd"},
      {"ab" + smile + "c", 3, "ab"},
      {"ab" + smile + "c", 4, "ab" + smile},
      {smile, 1, ""},
      {"abc  def", 4, "abc "},
  };
  for (const Case& c : cases) EXPECT_EQ(answers::LlmService::_truncate(c.text, c.limit), c.expected) << c.limit;
}

}  // namespace
