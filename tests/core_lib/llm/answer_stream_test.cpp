/*
 * Runs the answer and summary calls against a scripted backend and checks what reaches the caller
 * and what was sent. The stream helper runs one request off the test's thread and gathers its
 * pieces and errors, which the tests then compare with the module's script and counters. Failures
 * are expected as a single error item after the pieces already received, while a cancel ends
 * without one. The relay test replaces the backend by a small HTTP server that answers wrongly,
 * and the summary calls return one text or fail with a message.
 */
#include "llm/answer_stream.h"

#include "backend_fixture.h"
#include "net/service_error.h"
#include "off_thread.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

using core::net::ServiceError;
using testing_support::offThread;

namespace {

// Pieces and errors are kept apart in order of arrival, so a test can see both how an answer was
// split and what came before a failure.
struct Collected {
  std::vector<std::string> pieces;
  std::vector<std::string> errors;
  std::string text() const {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
  }
};

const std::string kRequest =
    R"({"kind":"answer","interviewType":"technical","mode":"answer","isDesign":false,"recent":"Tell me about yourself"})";

// Runs one request to its end and returns what the callbacks gathered. The lambda refers to locals
// of this function and the result is read without the lock, so the call must be over when
// offThread returns.
Collected stream(const core::proxy::BackendClient& backend, const std::string& token, const std::string& request,
                 const std::vector<std::string>& images = {}, std::optional<std::string> model = std::nullopt,
                 std::function<bool(const Collected&)> cancelWhen = {}) {
  Collected c;
  // Guards the result in all three callbacks, so they may run on different threads.
  std::mutex m;
  offThread([&] {
    core::llm::ChatCallbacks cb;
    cb.onDelta = [&](std::string d) {
      std::lock_guard l(m);
      c.pieces.push_back(std::move(d));
    };
    cb.onError = [&](std::string e) {
      std::lock_guard l(m);
      c.errors.push_back(std::move(e));
    };
    cb.cancelled = [&] {
      std::lock_guard l(m);
      // An empty condition counts as false, so a request without one is never cancelled. The
      // condition runs under the lock and sees a consistent state.
      return cancelWhen && cancelWhen(c);
    };
    core::llm::streamPrompt(backend, token, request, images, model, cb);
    return 0;
  });
  return c;
}

}  // namespace

using AnswerStream = BackendFixture;

TEST_F(AnswerStream, StreamsTheScriptedAnswerPieceByPieceInOrder) {
  const Collected c = stream(*backend, token, kRequest, {"data:image/jpeg;base64,/9j/AA=="});
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(c.errors.empty()) << c.errors.front();
  EXPECT_GT(c.pieces.size(), 10u) << "small pieces, not one block";
  const QJsonObject request{{"recent", "Tell me about yourself"}};
  // The joined pieces must equal the whole script, which shows that none was lost, doubled or
  // moved.
  EXPECT_EQ(c.text(), devstack::CoreBackendModule::scriptedAnswer(request, {}).toStdString());

  const QJsonObject sent = module->lastAnswerRequest();
  EXPECT_EQ(sent.value("request").toObject().value("interviewType").toString(), "technical");
  EXPECT_EQ(sent.value("images").toArray(), QJsonArray{"data:image/jpeg;base64,/9j/AA=="});
  EXPECT_FALSE(sent.contains("model")) << "no model: the backend's default";
}

TEST_F(AnswerStream, DesignQuestionGetsAMermaidBlockAndScreenTextUsesTheNamedModel) {
  const Collected design =
      stream(*backend, token, R"({"kind":"answer","isDesign":true,"recent":"Design a URL shortener"})");
  EXPECT_NE(design.text().find("```mermaid\nflowchart"), std::string::npos);

  const Collected screen =
      stream(*backend, token, R"({"kind":"screenExtract"})", {"data:image/png;base64,iVBORw0KGgo="}, "mistral");
  // The module keeps the latest request, so this has to be read after the screen call and before
  // another one.
  EXPECT_EQ(module->lastAnswerRequest().value("model").toString(), "mistral");
  EXPECT_NE(screen.text().find("two_sum"), std::string::npos);
}

TEST_F(AnswerStream, CancelStopsTheRequest) {
  // The pause between pieces gives the cancel time to act before the script has run out.
  module->setPieceDelayMs(30);
  // The condition turns true at the second piece. The check below allows up to four, since more
  // may arrive before the cancel is noticed.
  const Collected c =
      stream(*backend, token, kRequest, {}, std::nullopt, [](const Collected& c) { return c.pieces.size() >= 2; });
  EXPECT_TRUE(c.errors.empty()) << "a cancel is no error";
  EXPECT_LT(c.pieces.size(), 5u);
  // The server learns of the dropped connection only after the client has returned, so the count
  // is awaited for up to three seconds instead of read at once.
  EXPECT_TRUE(testing_support::waitUntil([&] { return module->answerStreamsCancelled() == 1; }, 3000));
  EXPECT_EQ(module->answerStreamsOpen(), 0);
}

TEST_F(AnswerStream, FailuresEndInOneErrorItem) {
  // The failure comes after three pieces; they stay with the caller and the backend's own message
  // follows as the only error.
  module->failNextStream(3, "The model is overloaded.");
  Collected c = stream(*backend, token, kRequest);
  EXPECT_EQ(c.pieces.size(), 3u);
  EXPECT_EQ(c.errors, std::vector<std::string>{"The model is overloaded."});

  c = stream(*backend, "vps_forged", kRequest);
  EXPECT_TRUE(c.pieces.empty());
  EXPECT_EQ(c.errors, std::vector<std::string>{"Invalid or expired session"});

  c = stream(*backend, token, "{not json");
  EXPECT_EQ(c.errors, std::vector<std::string>{"The answer request is not valid JSON."});
  c = stream(*backend, token, kRequest, {"http://example.com/a.png"});
  EXPECT_EQ(c.errors, std::vector<std::string>{"An image of the answer request is not a data URL."});
  // The one started stream is the first call of this test. The two malformed requests are refused
  // before sending, and the forged token starts no stream either.
  EXPECT_EQ(module->answerStreamsStarted(), 1) << "bad input sends no request";
}

TEST_F(AnswerStream, RelayFailuresBecomeErrorItems) {
  // One server plays three faulty relays. The prefix added to the base URL selects the route,
  // because the client appends the same path each time.
  devstack::HttpServer relay;
  ASSERT_TRUE(relay.listen());
  relay.route("POST", "/html/v1/llm/stream", [](const devstack::HttpRequest&) {
    return devstack::HttpResponse::text("<html>Bad gateway</html>", 502, "text/html");
  });
  relay.route("POST", "/page/v1/llm/stream", [](const devstack::HttpRequest&) {
    return devstack::HttpResponse::text("<!doctype html><p>Sign in</p>", 200, "text/html");
  });
  relay.routeStream("POST", "/cut/v1/llm/stream", [](const devstack::HttpRequest&, const auto& start) {
    auto* out = start(200, "text/event-stream");
    // The first event is closed by an empty line and counts as complete. The second breaks off
    // inside its JSON, so Half is delivered and the ending is then reported as an error.
    out->write("data: {\"choices\":[{\"delta\":{\"content\":\"Half\"}}]}\n\ndata: {\"choi");
    out->finish();
  });
  struct Case {
    const char* prefix;
    std::vector<std::string> pieces;
    std::string error;
  };
  // The page case answers with status 200, so the status alone cannot tell success; the kind of
  // content has to be checked as well.
  for (const Case& c : {Case{"/html", {}, "The backend request failed (HTTP 502)."},
                        Case{"/page", {}, "The answer service sent a web page instead of an event stream."},
                        Case{"/cut", {"Half"}, "The answer stream ended before it was complete."}}) {
    core::proxy::BackendClient viaRelay(relay.baseUrl().toStdString() + c.prefix);
    const Collected got = stream(viaRelay, token, kRequest);
    EXPECT_EQ(got.pieces, c.pieces) << c.prefix;
    EXPECT_EQ(got.errors, std::vector<std::string>{c.error}) << c.prefix;
  }
}

TEST_F(AnswerStream, SummariesOfTextAndDocuments) {
  const std::string summary = offThread([&] {
    return core::llm::summarizeText(*backend, token, "Senior engineer. Ten years of Go. Led a team of five.", "resume");
  });
  // The scripted summary repeats its input after a fixed prefix, which shows that the text reached
  // the backend unchanged.
  EXPECT_EQ(summary, "Candidate profile: Senior engineer. Ten years of Go. Led a team of five.");

  QTemporaryDir dir;
  QFile f(dir.filePath("resume.md"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("# Jane\nBuilt search at scale.");
  f.close();
  const std::string doc =
      offThread([&] { return core::llm::summarizeDocument(*backend, token, f.fileName().toStdString(), "resume"); });
  // The line break of the file comes back as a space, so the summary is a single line.
  EXPECT_EQ(doc, "Candidate profile: # Jane Built search at scale.");

  EXPECT_EQ(failureOf([&] { return core::llm::summarizeText(*backend, "vps_forged", "text", "resume"); }),
            "Invalid or expired session");
  // This length passes the core's check and is refused by the backend; twice the length, below, is
  // stopped in the core. Both messages contain the same words, so the wording alone does not show
  // which side refused.
  EXPECT_NE(failureOf([&] {
              return core::llm::summarizeText(*backend, token, std::string(150'000, 'a'), "resume");
            }).find("too long"),
            std::string::npos)
      << "the backend's own limit";
  EXPECT_NE(failureOf([&] {
              return core::llm::summarizeText(*backend, token, std::string(300'000, 'a'), "resume");
            }).find("too long"),
            std::string::npos)
      << "the core's limit";
  QFile blank(dir.filePath("blank.txt"));
  ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
  // The file is not empty but holds only white space, which must count as no text.
  blank.write(" \n\t ");
  blank.close();
  EXPECT_EQ(failureOf([&] {
              return core::llm::summarizeDocument(*backend, token, blank.fileName().toStdString(), "resume");
            }),
            "The document has no readable text.");
}
