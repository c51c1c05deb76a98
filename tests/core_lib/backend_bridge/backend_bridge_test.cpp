#include "native/api.h"
#include "native/core_lib.h"

#include "dev_stack.h"
#include "modules/core_backend.h"
#include "test_loop.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace native;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// What a listener saw of one stream. done is set on any kind of ending, so error has to be read to
// tell a reported failure from a normal end.
struct Answer {
  QStringList pieces;
  QString error;
  bool done = false;
};

class BackendBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!CoreLib::instance().isInitialised()) runTask(CoreLib::instance().init());
  }
  void SetUp() override {
    ASSERT_TRUE(stack.start());
    module = stack.module<devstack::CoreBackendModule>();
    // Accepts made-up identity tokens of the form idtok:name. The prefix is six characters long,
    // so mid(6) turns idtok:alice into the user alice, and text without the prefix is refused.
    module->setIdTokenVerifier([](const QByteArray& t) -> std::optional<QString> {
      if (!t.startsWith("idtok:")) return std::nullopt;
      return QString::fromUtf8(t.mid(6));
    });
    // A short pause keeps the pieces apart without slowing the tests; the cancellation test raises
    // it.
    module->setPieceDelayMs(2);
    qputenv("VANTRELLE_BACKEND_URL", stack.environment().value("VANTRELLE_BACKEND_URL").toUtf8());
    token = runTask(proxyExchangeSession("idtok:alice")).token;
  }
  void TearDown() override { qunsetenv("VANTRELLE_BACKEND_URL"); }

  // Listens to an answer stream until it ends, keeping every piece and the error text.
  Answer collect(engine::Stream<ChatChunk> stream, int stopAfter = -1) {
    // Shared with the callbacks, so that the answer stays alive for as long as one of them is
    // still held by the stream.
    auto answer = std::make_shared<Answer>();
    // Declared ahead of listen() because the chunk handler needs the subscription in order to
    // cancel it.
    std::optional<engine::Subscription> sub;
    sub = stream.listen(
        [answer, &sub, stopAfter](ChatChunk chunk) {
          // A failure of the backend comes as a chunk with error text, after whatever pieces were
          // already delivered, and not through the exception callback.
          if (chunk.error)
            answer->error = *chunk.error;
          else
            answer->pieces << chunk.delta;
          // With the default of -1 the stream runs to its end. With 2, the second piece cancels
          // it, and done is set by hand so that the wait does not depend on a cancelled stream
          // still reporting its end.
          if (stopAfter >= 0 && answer->pieces.size() >= stopAfter) {
            answer->done = true;
            sub->cancel();
          }
        },
        [answer](std::exception_ptr) { answer->done = true; }, [answer] { answer->done = true; });
    EXPECT_TRUE(waitUntil([&] { return answer->done; }, 15000));
    return *answer;
  }

  // Returns the message of the failure, or a fixed text when the task succeeds, so that an
  // unexpected success shows up as a readable mismatch. Exceptions other than CoreException pass
  // through to the test.
  template <typename T>
  QString failureOf(QCoro::Task<T> task) {
    try {
      runTask(std::move(task));
    } catch (const CoreException& e) {
      return e.message();
    }
    return "no failure";
  }

  devstack::DevStack stack;
  devstack::CoreBackendModule* module = nullptr;
  QString token;
};

const QString kRequest =
    R"({"kind":"answer","interviewType":"systemDesign","mode":"answer","isDesign":true,"recent":"Design a feed"})";

}  // namespace

TEST_F(BackendBridge, TokenExchangeGivesATokenTheBackendKnowsAndRefusesAForgedOne) {
  EXPECT_TRUE(module->isValidProxyToken(token.toUtf8()));
  EXPECT_EQ(module->uidForProxyToken(token.toUtf8()), QString("alice"));
  EXPECT_EQ(failureOf(proxyExchangeSession("forged")), "Invalid or expired session");
}

TEST_F(BackendBridge, AnswerArrivesPieceByPieceInOrder) {
  const Answer answer = collect(llmStreamPrompt(token, kRequest, {"data:image/jpeg;base64,/9j/AA=="}));
  EXPECT_TRUE(answer.error.isEmpty()) << answer.error.toStdString();
  // More than ten pieces show that the answer was streamed and not handed over in one go. The
  // comparison of the joined text then proves that none was lost, repeated or out of order.
  EXPECT_GT(answer.pieces.size(), 10);
  const QString whole = answer.pieces.join(QString());
  EXPECT_EQ(whole, devstack::CoreBackendModule::scriptedAnswer(QJsonObject{{"isDesign", true}}, {}));
  EXPECT_TRUE(whole.contains("```mermaid"));
}

TEST_F(BackendBridge, CancellingTheListenerStopsTheRequest) {
  // Slower than the fixture's 2 ms, so that the answer is still being sent when the listener
  // leaves after two pieces.
  module->setPieceDelayMs(30);
  const Answer answer = collect(llmStreamPrompt(token, kRequest, {}), 2);
  EXPECT_EQ(answer.pieces.size(), 2);
  // The backend notices the closed request some time after the cancel, hence a wait and not a
  // direct comparison.
  EXPECT_TRUE(waitUntil([&] { return module->answerStreamsCancelled() == 1; }, 5000));
}

TEST_F(BackendBridge, ErrorsReachTheCallerAsTheirText) {
  module->failNextStream(2, "The model is overloaded.");
  Answer answer = collect(llmStreamPrompt(token, kRequest, {}));
  // The two pieces sent before the failure are kept; the error does not replace them.
  EXPECT_EQ(answer.pieces.size(), 2);
  EXPECT_EQ(answer.error, "The model is overloaded.");

  answer = collect(llmStreamPrompt("vps_forged", kRequest, {}));
  EXPECT_EQ(answer.error, "Invalid or expired session");
  EXPECT_EQ(failureOf(summarizeText("vps_forged", "Some text.", "job description")), "Invalid or expired session");
  EXPECT_TRUE(failureOf(summarizeText(token, QString(300000, 'a'), "resume")).contains("too long"));
}

TEST_F(BackendBridge, SummariesAndDocumentText) {
  EXPECT_EQ(runTask(summarizeText(token, "Backend role. Go and Kafka.", "job description")),
            "Role overview: Backend role. Go and Kafka.");

  const QString pdf = qEnvironmentVariable("VANTRELLE_TEST_DATA") + "/core_backend/resume-20-pages.pdf";
  EXPECT_TRUE(runTask(extractDocumentText(pdf)).contains("Section 20: Experience"));
  EXPECT_TRUE(runTask(summarizeDocument(pdf, token)).startsWith("Candidate profile: Section 1: Experience"));

  QTemporaryDir dir;
  QFile txt(dir.filePath("notes.txt"));
  ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
  // C3 A9 is a valid é, whereas FF can never occur in UTF-8. The text is still extracted, with the
  // bad byte turned into the replacement character, whose own bytes are EF BF BD.
  txt.write("caf\xC3\xA9 \xFF");
  txt.close();
  EXPECT_EQ(runTask(extractDocumentText(txt.fileName())), QString::fromUtf8("café \xEF\xBF\xBD"));
  EXPECT_TRUE(failureOf(extractDocumentText(dir.path())).contains("folder"));
}

TEST_F(BackendBridge, UploadsReturnKeysAndUpdatesArePresentOrAbsent) {
  QTemporaryDir dir;
  QFile resume(dir.filePath("cv.pdf"));
  ASSERT_TRUE(resume.open(QIODevice::WriteOnly));
  resume.write("%PDF-1.4");
  resume.close();
  EXPECT_EQ(runTask(syncResumeFile(token, "r1", resume.fileName())), "users/alice/resumes/r1");
  // The length is given explicitly, so exactly these four bytes are taken as the image.
  EXPECT_EQ(runTask(syncSessionImage(token, "s1", "shot_1.jpg", Bytes(QByteArray("\xFF\xD8\xFF\xE0", 4)))),
            "users/alice/sessions/s1/images/shot_1.jpg");
  runTask(deleteResumeFile(token, "r1"));
  // Asks the backend's store directly, so the deletion is proven by the missing file and not
  // merely by a call that did not fail.
  EXPECT_FALSE(module->upload("users/alice/resumes/r1").has_value());
  runTask(submitFeedback(token, "Great app"));
  EXPECT_EQ(module->feedback(), QStringList{"Great app"});

  // Having no update is an empty result, not a failure.
  EXPECT_FALSE(runTask(checkUpdate()).has_value());
  module->setUpdate(
      QJsonObject{{"version", "2.0.0"}, {"notes", "New"}, {"url", "http://insecure.example/dl"}, {"sizeBytes", 10}});
  const auto update = runTask(checkUpdate());
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->version, "2.0.0");
  EXPECT_EQ(update->url, "") << "a download address that is not https: is dropped";
}

TEST_F(BackendBridge, WordExportIsAZipWithTheDocument) {
  const Bytes docx = runTask(buildDocxExport("Title", "Meta", {SessionExportBlock{"Instructions", "Be brief."}},
                                             {SessionExportNode{"AI", "Answer text", {}}}));
  ASSERT_GT(docx.size(), 100);
  EXPECT_TRUE(docx.data().startsWith("PK\x03\x04"));
  // A zip archive stores the names of its entries uncompressed, so the document's name can be
  // found in the raw bytes without unpacking.
  EXPECT_TRUE(docx.data().contains("word/document.xml"));
}

TEST_F(BackendBridge, SpeechCredentialsAreMintedPerSessionAndRefusedWithoutAValidToken) {
  const AsrSessionCredentials session = runTask(mintAsrSession(token, "auto"));
  EXPECT_EQ(session.system.provider, module->systemAsrProvider());
  EXPECT_EQ(session.mic.provider, module->micAsrProvider());
  EXPECT_FALSE(session.mic.key.isEmpty());
  // Each channel gets a key of its own, even within one session.
  EXPECT_NE(session.mic.key, session.system.key);
  EXPECT_EQ(session.system.extra, "system") << "extra passes through as the backend sent it";

  const AsrStreamCredential single = runTask(mintAsrCredential(token));
  EXPECT_EQ(single.provider, "soniox");
  EXPECT_FALSE(single.key.isEmpty());
  EXPECT_NE(single.sessionId, session.sessionId) << "every mint opens a new session";
  EXPECT_FALSE(single.sessionId.isEmpty());

  EXPECT_EQ(failureOf(mintAsrSession("vps_forged", "en")), "Invalid or expired session");
  EXPECT_EQ(failureOf(mintAsrCredential("vps_forged")), "Invalid or expired session");
  // An empty token is refused with the same message as a forged one.
  EXPECT_EQ(failureOf(mintAsrSession(QString(), "en")), "Invalid or expired session");
}

TEST_F(BackendBridge, MintingAgainstABackendThatIsDownFailsAtOnceWithAClearMessage) {
  {
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe closes it again at the end of this
    // block, and the address exported below outlives it.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    qputenv("VANTRELLE_BACKEND_URL", QString("http://127.0.0.1:%1").arg(probe.serverPort()).toUtf8());
  }
  QElapsedTimer clock;
  clock.start();
  const QString message = failureOf(mintAsrSession(token, "en"));
  EXPECT_TRUE(message.startsWith("Could not reach the server")) << message.toStdString();
  // A refused connection is known at once, so the limit would catch a call that waited or retried
  // for long before reporting it.
  EXPECT_LT(clock.elapsed(), 5000);
}
