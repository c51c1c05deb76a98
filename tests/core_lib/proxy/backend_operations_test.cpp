#include "proxy/backend_operations.h"
#include "proxy/asr_credentials.h"

#include "backend_fixture.h"
#include "net/service_error.h"
#include "off_thread.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace core::proxy;
using core::net::ServiceError;
using testing_support::offThread;

using BackendOperations = BackendFixture;

TEST_F(BackendOperations, BaseAddressComesFromTheEnvironment) {
  EXPECT_EQ(backend->baseUrl(), stack.baseUrl().toStdString());
  // backendBaseUrl() reads the variable at the time of the call, so the new value counts although
  // the fixture's client already exists. The trailing slash must go, since paths such as
  // /v1/update begin with their own. The fixture clears the variable afterwards.
  qputenv("VANTRELLE_BACKEND_URL", "http://127.0.0.1:1/base/");
  EXPECT_EQ(backendBaseUrl(), "http://127.0.0.1:1/base");
}

TEST_F(BackendOperations, ExchangesAnIdTokenForASessionTokenTheBackendAccepts) {
  // The fixture's verifier accepts tokens that start with "idtok:" and takes the rest as the user
  // id, so this one signs in "alice".
  const ProxySession session = offThread([&] { return exchangeSession(*backend, "idtok:alice"); });
  EXPECT_FALSE(session.token.empty());
  // The expiry is in milliseconds since the epoch; a value in seconds would be far smaller than
  // the current time and fail here.
  EXPECT_GT(session.expiresAt, QDateTime::currentMSecsSinceEpoch());
  EXPECT_EQ(module->uidForProxyToken(QByteArray::fromStdString(session.token)), QString("alice"));

  for (const std::string bad : {"forged", ""})
    EXPECT_EQ(failureOf([&] { return exchangeSession(*backend, bad); }), "Invalid or expired session") << bad;
}

TEST_F(BackendOperations, ABadSessionTokenReachesTheCallerAsTheBackendSaidIt) {
  const std::string bad = "vps_not-issued";
  EXPECT_EQ(failureOf([&] {
              submitFeedback(*backend, bad, "hi");
              return 0;
            }),
            "Invalid or expired session");
  EXPECT_EQ(failureOf([&] { return tailorResume(*backend, bad, "r", "j"); }), "Invalid or expired session");
  EXPECT_EQ(failureOf([&] {
              deleteResumeFile(*backend, bad, "r1");
              return 0;
            }),
            "Invalid or expired session");
  // The fixture's token was valid until this point, so the refusal below comes from the revocation
  // and not from its form.
  module->revokeProxyTokens();
  EXPECT_EQ(failureOf([&] {
              submitFeedback(*backend, token, "hi");
              return 0;
            }),
            "Invalid or expired session");
}

TEST_F(BackendOperations, FeedbackAndTailoring) {
  offThread([&] {
    submitFeedback(*backend, token, "The answer pane froze once.");
    return 0;
  });
  EXPECT_EQ(module->feedback(), QStringList{"The answer pane froze once."});
  // Text made only of spaces counts as empty.
  EXPECT_NE(failureOf([&] {
              submitFeedback(*backend, token, "  ");
              return 0;
            }).find("empty"),
            std::string::npos);

  const std::string draft =
      offThread([&] { return tailorResume(*backend, token, "Built payment systems in Go.", "We need Go and Kafka."); });
  const auto doc = nlohmann::json::parse(draft);
  EXPECT_TRUE(doc.contains("summary"));
  // The expected skills are the capitalised words of the job text, in order and without the full
  // stop. "Built" from the resume is not among them, so swapping the two text arguments would fail
  // here.
  EXPECT_EQ(doc["skills"], nlohmann::json::array({"We", "Go", "Kafka"}));
}

TEST_F(BackendOperations, UploadsReturnKeysAndKeepTheBytes) {
  QTemporaryDir dir;
  const QString path = dir.filePath("My Resume.pdf");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("%PDF-1.4 resume bytes");
  // Closing writes out the buffered bytes, which the upload then reads from disk by path.
  f.close();

  // The space in the id has to be encoded in the request path, and the returned key must hold it
  // decoded again.
  const std::string key = offThread([&] { return syncResumeFile(*backend, token, "res 1", path.toStdString()); });
  EXPECT_EQ(key, "users/user-1/resumes/res 1") << "the id travels percent-encoded";
  EXPECT_EQ(module->upload(QString::fromStdString(key)), QByteArray("%PDF-1.4 resume bytes"));

  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  const std::string imageKey = offThread([&] { return syncSessionImage(*backend, token, "s-9", "shot 1.jpg", jpeg); });
  EXPECT_EQ(imageKey, "users/user-1/sessions/s-9/images/shot 1.jpg");
  // The seven bytes of the vector must all arrive, including those that are not valid text.
  EXPECT_EQ(module->upload(QString::fromStdString(imageKey))->size(), 7);
  // As a path segment, ".." would step out of the session's image folder, so it is refused with an
  // error instead of being sent on as a name.
  EXPECT_EQ(failureOf([&] { return syncSessionImage(*backend, token, "s-9", "..", jpeg); }), "Malformed upload path.");

  offThread([&] {
    deleteResumeFile(*backend, token, "res 1");
    return 0;
  });
  // An empty optional means that the key is gone, which is different from a stored file with no
  // bytes.
  EXPECT_FALSE(module->upload(QString::fromStdString(key)).has_value());
}

TEST_F(BackendOperations, UploadOfAMissingBigOrFolderPathFailsBeforeAnyRequest) {
  QTemporaryDir dir;
  const QString big = dir.filePath("big.pdf");
  QFile f(big);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Resizing gives the file its length of 22020096 bytes without the test having to write them.
  ASSERT_TRUE(f.resize(21ll * 1024 * 1024));
  f.close();
  EXPECT_NE(failureOf([&] { return syncResumeFile(*backend, token, "r", big.toStdString()); }).find("too large"),
            std::string::npos);
  EXPECT_NE(failureOf([&] { return syncResumeFile(*backend, token, "r", dir.path().toStdString()); }).find("folder"),
            std::string::npos);
  EXPECT_NE(
      failureOf([&] { return syncResumeFile(*backend, token, "r", "/nonexistent/x.pdf"); }).find("does not exist"),
      std::string::npos);
  EXPECT_TRUE(module->uploadKeys().isEmpty());
}

TEST_F(BackendOperations, UpdateInformationPresentAbsentAndOnlyWithAnHttpsAddress) {
  EXPECT_FALSE(offThread([&] { return checkUpdate(*backend, "1.0.45"); }).has_value());

  module->setUpdate(QJsonObject{{"version", "1.1.0"},
                                {"notes", "Faster answers"},
                                {"url", "https://vantrelle.com/download"},
                                {"sizeBytes", 123456789},
                                {"required", true}});
  auto info = offThread([&] { return checkUpdate(*backend, "1.0.45"); });
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->version, "1.1.0");
  EXPECT_EQ(info->notes, "Faster answers");
  EXPECT_EQ(info->url, "https://vantrelle.com/download");
  EXPECT_EQ(info->sizeBytes, 123456789);
  EXPECT_TRUE(info->required);
  // The same update is still set, but a client already at 1.1.0 must not be offered it.
  EXPECT_FALSE(offThread([&] { return checkUpdate(*backend, "1.1.0"); }).has_value())
      << "the newest version is current";

  // An unusable address empties only the url field. The update is still reported, so the user can
  // learn of the new version without being given a link to open.
  for (const char* url : {"http://vantrelle.com/download", "javascript:alert(1)", "file:///etc/passwd", ""}) {
    // Notes, size and the required flag are left out here, which must not stop the answer from
    // being accepted.
    module->setUpdate(QJsonObject{{"version", "1.1.0"}, {"url", url}});
    info = offThread([&] { return checkUpdate(*backend, "1.0.45"); });
    ASSERT_TRUE(info.has_value()) << url;
    EXPECT_EQ(info->url, "") << url;
  }
}

TEST_F(BackendOperations, ErrorPagesAndOddAnswersBecomeClearMessages) {
  // A bare server: the answers a proxy in front of the backend may give.
  devstack::HttpServer odd;
  ASSERT_TRUE(odd.listen());
  // The page is not the backend's JSON error form, so the message falls back to the status and
  // none of the HTML reaches the user.
  odd.route("POST", "/v1/feedback", [](const devstack::HttpRequest&) {
    return devstack::HttpResponse::text("<html><body><h1>502 Bad Gateway</h1></body></html>", 502, "text/html");
  });
  odd.route("POST", "/v1/resume/tailor",
            [](const devstack::HttpRequest&) { return devstack::HttpResponse::text("not json"); });
  // This is valid JSON but an array where an object is needed, so it gets a different message from
  // text that does not parse.
  odd.route("GET", "/v1/update", [](const devstack::HttpRequest&) {
    return devstack::HttpResponse::json(QJsonDocument(QJsonArray{1, 2}));
  });
  // The extra slash must not end up doubled in the request path, or the routes above would not
  // match.
  BackendClient oddBackend(odd.baseUrl().toStdString() + "/");
  EXPECT_EQ(failureOf([&] {
              submitFeedback(oddBackend, token, "x");
              return 0;
            }),
            "The backend request failed (HTTP 502).");
  EXPECT_EQ(failureOf([&] { return tailorResume(oddBackend, token, "r", "j"); }),
            "The backend sent an answer that is not JSON.");
  EXPECT_EQ(failureOf([&] { return checkUpdate(oddBackend, "1.0.45"); }), "The backend sent an unexpected answer.");
}

TEST_F(BackendOperations, SpeechSessionMintedByTheStandInUsesItsProviders) {
  const AsrSessionCredentials s = offThread([&] { return mintAsrSession(*backend, token, "en"); });
  EXPECT_EQ(s.system.provider, module->systemAsrProvider().toStdString());
  EXPECT_EQ(s.mic.provider, module->micAsrProvider().toStdString());
  EXPECT_FALSE(s.sessionId.empty());
  // The microphone and system streams each get a key of their own.
  EXPECT_NE(s.mic.key, s.system.key);
  const AsrSessionCredentials again = offThread([&] { return mintAsrSession(*backend, token, "en"); });
  // Minting again must open a new session and not hand back the first.
  EXPECT_NE(again.sessionId, s.sessionId);

  EXPECT_EQ(failureOf([&] { return mintAsrCredential(*backend, token, "whisper"); }), "Unknown speech provider.");
  EXPECT_EQ(failureOf([&] { return mintAsrSession(*backend, "vps_not-issued", "en"); }), "Invalid or expired session");
}

TEST_F(BackendOperations, SpeechCredentialRequestsAndIncompleteAnswers) {
  devstack::HttpServer odd;
  ASSERT_TRUE(odd.listen());
  // The handler captures this by reference, so each step sets the next reply just before its call.
  QByteArray answer;
  // Holds the latest request. The handler runs on the test's thread while offThread waits, so it
  // can be read without a lock once the call returns.
  devstack::HttpRequest seen;
  for (const char* path : {"/v1/asr/session", "/v1/asr/credential"})
    odd.route("POST", path, [&](const devstack::HttpRequest& r) {
      seen = r;
      return devstack::HttpResponse::text(answer, 200, "application/json");
    });
  const BackendClient oddBackend(odd.baseUrl().toStdString());

  // Only the microphone entry has "extra"; for the system entry the missing field must read as an
  // empty string and not as an error.
  answer =
      R"({"sessionId":"s-9","mic":{"provider":"deepgram","key":"k1","extra":"x"},"system":{"provider":"soniox","key":"k2"}})";
  const AsrSessionCredentials s = offThread([&] { return mintAsrSession(oddBackend, "tok", "auto"); });
  EXPECT_EQ(seen.path(), "/v1/asr/session");
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok");
  // Comparing the whole object also catches fields that should not be sent.
  EXPECT_EQ(seen.json().object(), (QJsonObject{{"language", "auto"}})) << "the language code goes as chosen";
  EXPECT_EQ(s.sessionId, "s-9");
  EXPECT_EQ((std::vector<std::string>{s.mic.provider, s.mic.key, s.mic.extra}),
            (std::vector<std::string>{"deepgram", "k1", "x"}));
  EXPECT_EQ((std::vector<std::string>{s.system.provider, s.system.key, s.system.extra}),
            (std::vector<std::string>{"soniox", "k2", ""}));

  answer = R"({"provider":"soniox","key":"k3","sessionId":"s-10"})";
  const AsrStreamCredential c = offThread([&] { return mintAsrCredential(oddBackend, "tok", "soniox"); });
  // The provider travels in the body, and the route just used is shared with the session call, so
  // this also shows that the request was replaced.
  EXPECT_EQ(seen.json().object(), (QJsonObject{{"provider", "soniox"}}));
  EXPECT_EQ((std::vector<std::string>{c.provider, c.key, c.sessionId}),
            (std::vector<std::string>{"soniox", "k3", "s-10"}));

  // Each row spoils one thing. A required field counts as missing when it is absent, empty as in
  // "key":"", or of the wrong type as in "key":7, and nested fields are named by path, such as
  // "mic.key". An array or an empty body is refused as a whole, before any field is looked for.
  const struct {
    bool session;
    const char* answer;
    const char* message;
  } incomplete[] = {
      {true, R"({"mic":{"provider":"deepgram","key":"k"},"system":{"provider":"deepgram","key":"k"}})",
       R"(The backend's answer has no "sessionId".)"},
      {true, R"({"sessionId":"s","mic":{"provider":"deepgram","key":"k"}})",
       R"(The backend's answer has no "system".)"},
      {true, R"({"sessionId":"s","mic":{"provider":"deepgram","key":""},"system":{"provider":"deepgram","key":"k"}})",
       R"(The backend's answer has no "mic.key".)"},
      {true, R"({"sessionId":"s","mic":{"provider":"deepgram","key":"k"},"system":{"key":"k"}})",
       R"(The backend's answer has no "system.provider".)"},
      {true, "[]", "The backend sent an unexpected answer."},
      {false, R"({"provider":"soniox","key":"k"})", R"(The backend's answer has no "sessionId".)"},
      {false, R"({"provider":"soniox","key":7,"sessionId":"s"})", R"(The backend's answer has no "key".)"},
      {false, "", "The backend sent an unexpected answer."},
  };
  for (const auto& t : incomplete) {
    answer = t.answer;
    // The flag picks the call, since the two expect different shapes: nested "mic" and "system"
    // objects for a session, flat fields for a single credential.
    const std::string message = t.session ? failureOf([&] { return mintAsrSession(oddBackend, "tok", "en"); })
                                          : failureOf([&] { return mintAsrCredential(oddBackend, "tok", "soniox"); });
    EXPECT_EQ(message, t.message) << t.answer;
  }
}
