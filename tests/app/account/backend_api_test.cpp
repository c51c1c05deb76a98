/*
 * Runs the backend client calls against a local HTTP server and compares both what they return and
 * what they sent. A test registers routes on the fixture's server, drives a request task to its
 * end with runTask, then reads the result, the exception or the recorded requests. The client
 * finds the server through an environment variable, so that must be set before a call. The
 * deadline test points the variable at a socket that stays silent and shrinks the deadlines with a
 * scale that the fixture puts back.
 */
#include "backend_api.h"

#include "http_server.h"
#include "test_loop.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

using testing_support::runTask;

// Awaits a request and notes, on `clock`, when it failed with its deadline.
template <typename T>
QCoro::Task<void> timeOfTimeout(QCoro::Task<T> request, const QElapsedTimer* clock, qint64* failedAt) {
  // Another kind of failure is not caught here: it stays in the task and failedAt keeps its
  // starting value, so a wait on that value runs out. Both pointers must outlive the coroutine.
  try {
    co_await std::move(request);
  } catch (const BackendTimeout&) {
    *failedAt = clock->elapsed();
  }
}

class BackendApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Listening comes first because the address below is that of the running server. A fatal
    // failure here makes the test body be skipped.
    ASSERT_TRUE(server.listen());
    qputenv("VANTRELLE_BACKEND_URL", server.baseUrl().toUtf8());
    server.setObserver([this](const devstack::HttpRequest& r) { seen.push_back(r); });
  }
  // The scale outlives a test, so it goes back to 1 here even when an assertion ended the test
  // early.
  void TearDown() override { setBackendDeadlineScale(1.0); }

  // Turns a thrown exception into a value that a test can keep and inspect later; null means that
  // the task succeeded, and its result is dropped.
  template <typename T>
  std::exception_ptr failureOf(QCoro::Task<T> task) {
    try {
      runTask(std::move(task));
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  devstack::HttpServer server;
  // Requests in order of arrival, so back() is the one sent last.
  std::vector<devstack::HttpRequest> seen;
};

// Rethrowing is the way to get the type back from an exception_ptr. Another type's text gets a
// prefix, so it cannot pass for an expected backend message.
QString messageOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const BackendException& b) {
    return b.message();
  } catch (const std::exception& other) {
    return QStringLiteral("not a BackendException: ") + QString::fromUtf8(other.what());
  }
}

TEST_F(BackendApiTest, RefusalsCarryTheErrorTextOrTheStatusFallback) {
  struct Case {
    int status;
    QByteArray type;
    QByteArray body;
    QString message;
  };
  // Only a string under "error" in a JSON object is used as the message. A number, an array, HTML
  // or an empty body falls back to the status, as 403 with ["error"] gives "Request failed (403)".
  const std::vector<Case> cases = {
      {404, "application/json", R"({"error":"Session not found."})", "Session not found."},
      {500, "text/html", "<html><body>Internal Server Error</body></html>", "Request failed (500)"},
      {400, "application/json", R"({"error":42})", "Request failed (400)"},
      {403, "application/json", R"(["error"])", "Request failed (403)"},
      {502, "text/plain", "", "Request failed (502)"},
  };
  // The route is registered once and reads this pointer by reference, so moving the pointer
  // changes the answer for the next case.
  const Case* current = nullptr;
  server.route("DELETE", "/v1/scheduled", [&current](const devstack::HttpRequest&) {
    devstack::HttpResponse r;
    r.status = current->status;
    r.contentType = current->type;
    r.body = current->body;
    return r;
  });
  for (const Case& c : cases) {
    current = &c;
    EXPECT_EQ(messageOf(failureOf(deleteScheduledSession("s1", "tok"))), c.message) << c.status;
  }
}

TEST_F(BackendApiTest, TranscriptUploadIsGzipThatStandardGunzipReads) {
  server.route("POST", "/v1/sync/transcript", [](const devstack::HttpRequest&) {
    return devstack::HttpResponse::json(QJsonObject{{"key", "transcripts/abc"}});
  });
  // Text outside ASCII and a null value show that compression and encoding keep the entries byte
  // for byte.
  const QJsonArray entries{QJsonObject{{"text", QString::fromUtf8("Grüße — 你好")}, {"speaker", "candidate"}},
                           QJsonObject{{"text", QJsonValue::Null}, {"speaker", "ai"}}};
  // Unescaped, this id would split at the ampersand into sessionId "sess" and a second parameter
  // id.
  EXPECT_EQ(runTask(uploadTranscript(entries, "sess&id=1 x", "proxy-tok")), "transcripts/abc");

  ASSERT_EQ(seen.size(), 1u);
  const auto& req = seen[0];
  EXPECT_EQ(req.header("authorization"), "Bearer proxy-tok");
  EXPECT_EQ(req.header("content-type"), "application/gzip");
  // The id reaches the backend as one value, whatever it holds.
  EXPECT_EQ(req.query("sessionId"), "sess&id=1 x");
  EXPECT_EQ(req.path(), "/v1/sync/transcript");
  ASSERT_GE(req.body.size(), 2);
  // 0x1F 0x8B opens a gzip stream; a zlib stream starts differently and gzip would reject it.
  EXPECT_EQ(static_cast<unsigned char>(req.body[0]), 0x1F);
  EXPECT_EQ(static_cast<unsigned char>(req.body[1]), 0x8B);

  QProcess gunzip;
  gunzip.start("gzip", {"-dc"});
  ASSERT_TRUE(gunzip.waitForStarted());
  gunzip.write(req.body);
  // Gives gzip its end of input; without it the process would keep waiting for more and never
  // finish.
  gunzip.closeWriteChannel();
  ASSERT_TRUE(gunzip.waitForFinished());
  EXPECT_EQ(gunzip.exitCode(), 0);
  EXPECT_EQ(gunzip.readAllStandardOutput(), QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

TEST_F(BackendApiTest, RequestsSendTheirBodiesAndGiveTheNamedField) {
  server.route("POST", "/v1/evaluation", [](const devstack::HttpRequest&) {
    return devstack::HttpResponse::json(QJsonObject{{"result", R"({"overallScore":70})"}});
  });
  // Sends the received body back inside "scheduled", so a title in the result proves both that the
  // body went out and that the field was unwrapped.
  server.route("POST", "/v1/scheduled", [](const devstack::HttpRequest& r) {
    return devstack::HttpResponse::json(QJsonObject{{"scheduled", r.json().object()}});
  });
  server.route("PATCH", "/v1/scheduled", [](const devstack::HttpRequest& r) {
    QJsonObject o = r.json().object();
    // Adds the id as the server decoded it from the query, which lets the PATCH check below see
    // it.
    o["id"] = r.query("id");
    return devstack::HttpResponse::json(QJsonObject{{"scheduled", o}});
  });
  server.route("DELETE", "/v1/sync/session", [](const devstack::HttpRequest&) {
    devstack::HttpResponse r;
    r.status = 204;
    return r;
  });

  // The field holds JSON as a string, and the caller gets that text unparsed.
  EXPECT_EQ(runTask(requestEvaluation(QJsonObject{{"turns", 3}}, "s/1", "t")), R"({"overallScore":70})");
  EXPECT_EQ(seen.back().header("content-type"), "application/json");
  EXPECT_EQ(seen.back().query("sessionId"), "s/1");
  EXPECT_EQ(seen.back().json().object().value("turns").toInt(), 3);

  EXPECT_EQ(runTask(createScheduledSession(QJsonObject{{"title", "Onsite"}}, "t")).value("title").toString(), "Onsite");
  // An unescaped "#" would start a URL fragment, and the server would see only "d".
  EXPECT_EQ(runTask(updateScheduledSession(QJsonObject{{"title", "B"}}, "d#1", "t")).value("id").toString(), "d#1");

  runTask(deleteCloudSession("s1", "t"));
  EXPECT_EQ(seen.back().method, "DELETE");
  EXPECT_EQ(seen.back().header("authorization"), "Bearer t");
  EXPECT_TRUE(seen.back().header("content-type").isEmpty());
}

TEST_F(BackendApiTest, ASuccessWithoutTheExpectedFieldIsNotAResult) {
  server.route("POST", "/v1/evaluation", [](const devstack::HttpRequest&) {
    return devstack::HttpResponse::json(QJsonObject{{"result", 7}});
  });
  server.route("POST", "/v1/scheduled",
               [](const devstack::HttpRequest&) { return devstack::HttpResponse::text("ok"); });
  // Here the field exists but holds a number; the next call gets a body that is not JSON. Both
  // count as transport errors despite the success status.
  auto e1 = failureOf(requestEvaluation(QJsonObject{}, "s", "t"));
  auto e2 = failureOf(createScheduledSession(QJsonObject{}, "t"));
  for (auto e : {e1, e2}) {
    ASSERT_TRUE(e);
    EXPECT_THROW(std::rethrow_exception(e), BackendTransportError);
  }
}

TEST_F(BackendApiTest, DeadlinesCoverTheWholeRequest) {
  // A backend that accepts and never answers.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  // Declared after the server, so the sockets are deleted first. They are also its Qt children,
  // and the opposite order would delete them twice.
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (auto* s = silent.nextPendingConnection()) held.emplace_back(s);
  });
  qputenv("VANTRELLE_BACKEND_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(silent.serverPort()));
  setBackendDeadlineScale(0.002);  // 300 s -> 600 ms, 60 s -> 120 ms

  QElapsedTimer clock;
  clock.start();
  qint64 evaluationFailedAt = -1, createFailedAt = -1;
  // QCoro tasks start when called, so both requests are pending together and are timed by the same
  // clock.
  auto evaluation = timeOfTimeout(requestEvaluation(QJsonObject{}, "s", "t"), &clock, &evaluationFailedAt);
  auto create = timeOfTimeout(createScheduledSession(QJsonObject{}, "t"), &clock, &createFailedAt);
  ASSERT_TRUE(testing_support::waitUntil([&] { return evaluationFailedAt >= 0 && createFailedAt >= 0; }, 5000));
  // The lower bounds sit 5 ms under the scaled 120 and 600 ms, which leaves room for timer
  // rounding.
  EXPECT_GE(createFailedAt, 115);
  EXPECT_LT(createFailedAt, evaluationFailedAt);
  EXPECT_GE(evaluationFailedAt, 595);
}

}  // namespace
