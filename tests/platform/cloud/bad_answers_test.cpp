// The clients against a server that answers badly: clear errors with the right codes, no crash.
#include "cloud_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace cloud_test;
using cloud::AuthException;
using cloud::FirestoreException;

namespace {

// Each test puts a bad answer into `next` and then calls a client: the catch-all routes hand that
// same answer to each request until the test changes it. Besides this answering server, the
// fixture offers an address that accepts connections but stays mute and one where nothing listens.
class BadAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures `this` and reads `next` when a request arrives, so a later assignment
    // takes effect without registering the route again.
    server.route("POST", "/*", [this](const devstack::HttpRequest&) { return next; });
    server.route("GET", "/*", [this](const devstack::HttpRequest&) { return next; });
    server.route("PATCH", "/*", [this](const devstack::HttpRequest&) { return next; });
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Accepts and never answers.
    QObject::connect(&silent, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = silent.nextPendingConnection()) held.push_back(s);
    });
  }
  // All three service addresses become `base`, so whichever service a client calls, it ends at the
  // server under test. Tests that have to sit through a time-out pass 300 ms instead of the
  // default.
  std::unique_ptr<cloud::CloudApp> appAt(const QString& base, int timeoutMs = 3000) {
    cloud::CloudOptions o;
    o.apiKey = "k";
    o.projectId = "p";
    o.authUrl = o.tokenUrl = o.firestoreUrl = base;
    o.requestTimeoutMs = timeoutMs;
    return std::make_unique<cloud::CloudApp>(o);
  }
  QString silentUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()); }
  // Listening without naming a port lets the system pick a free one; once the probe is closed
  // nobody accepts there, and a connection attempt fails at once instead of hanging.
  QString refusedUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // Read before close(), because a server that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
  }
  devstack::HttpServer server;
  devstack::HttpResponse next;
  QTcpServer silent;
  // Plain pointers that own nothing: the sockets are children of `silent`, which deletes them.
  std::vector<QTcpSocket*> held;
};

struct Answer {
  const char* what;
  int status;
  QByteArray body;
};

TEST_F(BadAnswersTest, AccountServiceAnswersThatMakeNoSenseAreInternalErrors) {
  const Answer answers[] = {
      {"truncated JSON", 200, R"({"idToken":"abc","refreshTo)"},
      {"not JSON", 200, "<html>hello</html>"},
      {"HTTP 500", 500, "upstream exploded"},
      {"a list", 200, "[1,2,3]"},
      {"no tokens", 200, R"({"kind":"x","localId":"u1"})"},
      {"tokens of the wrong type", 200, R"({"idToken":5,"refreshToken":true})"},
  };
  auto app = appAt(server.baseUrl());
  cloud::Auth auth(*app, std::make_unique<cloud::MemoryTokenStore>());
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.what);
    // The content type claims JSON for each row, even the HTML page, so the client has to find the
    // fault in the body or the status.
    next = devstack::HttpResponse::text(a.body, a.status, "application/json");
    const AuthException e = failure<AuthException>(auth.signInWithEmailAndPassword("a@example.com", "secret1"));
    EXPECT_EQ(e.code(), "internal-error");
    EXPECT_FALSE(e.message().isEmpty());
    // One Auth serves all rows, so a user left behind by one bad answer would also show up here in
    // the rows after it.
    EXPECT_FALSE(auth.currentUser());
  }
  // Sign-in worked but the account lookup answers nonsense: no half-signed-in state.
  server.route("POST", "/v1/accounts:signInWithPassword", [](const devstack::HttpRequest&) {
    // Only the sign-in gets usable tokens from this route. The lookup that follows it is still
    // served by the catch-all.
    return devstack::HttpResponse::json(
        QJsonObject{{"idToken", "a.b.c"}, {"refreshToken", "r"}, {"expiresIn", "3600"}});
  });
  // Well-formed JSON that names no account: the failure must come from the empty list, not from
  // parsing.
  next = devstack::HttpResponse::json(QJsonObject{{"users", QJsonArray{}}});
  // A new client with its own empty store, so nothing from the loop above can influence the
  // result.
  cloud::Auth fresh(*app, std::make_unique<cloud::MemoryTokenStore>());
  EXPECT_EQ(failure<AuthException>(fresh.signInWithEmailAndPassword("a@example.com", "secret1")).code(),
            "internal-error");
  EXPECT_FALSE(fresh.currentUser());
  // The token "a.b.c" did arrive, but it must not be handed out after the failed lookup.
  EXPECT_EQ(failure<AuthException>(fresh.idToken()).code(), "no-current-user");
}

TEST_F(BadAnswersTest, UnreachableOrSilentAccountServiceIsANetworkFailure) {
  for (const QString& base : {silentUrl(), refusedUrl()}) {
    SCOPED_TRACE(base.toStdString());
    // The silent server ends only through this 300 ms limit, while the refused port fails by
    // itself. Both must give the same code.
    auto app = appAt(base, 300);
    cloud::Auth auth(*app, std::make_unique<cloud::MemoryTokenStore>());
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(failure<AuthException>(auth.signInWithEmailAndPassword("a@example.com", "secret1")).code(),
              "network-request-failed");
    // Ten times the configured limit, which leaves room for a slow machine and still shows that
    // the option is obeyed.
    EXPECT_LT(t.elapsed(), 3000) << "the time-out must end the wait";
  }
}

TEST_F(BadAnswersTest, DocumentAnswersThatMakeNoSenseAreInternalErrors) {
  auto app = appAt(server.baseUrl());
  // No Auth is passed, so no account is involved and only the reading of answers is tested.
  cloud::Firestore db(*app, nullptr);
  const auto ref = db.collection("Users").doc("u1");
  // The rows go from text that does not parse to a document that is complete except for one bad
  // field or its missing times, so each stage of decoding has to report its own failure.
  const Answer docAnswers[] = {
      {"truncated JSON", 200, R"({"name":"projects/p/databases/(default)/documents/Users/u1","fie)"},
      {"not JSON", 200, "<html>hello</html>"},
      {"a list", 200, "[]"},
      {"no name", 200, R"({"fields":{}})"},
      {"unknown value kind", 200,
       R"({"name":"projects/p/databases/(default)/documents/Users/u1","createTime":"2024-01-01T00:00:00Z","updateTime":"2024-01-01T00:00:00Z","fields":{"a":{"mysteryValue":1}}})"},
      {"integer that is not one", 200,
       R"({"name":"projects/p/databases/(default)/documents/Users/u1","createTime":"2024-01-01T00:00:00Z","updateTime":"2024-01-01T00:00:00Z","fields":{"a":{"integerValue":"12abc"}}})"},
      {"no times", 200, R"({"name":"projects/p/databases/(default)/documents/Users/u1"})"},
  };
  for (const Answer& a : docAnswers) {
    SCOPED_TRACE(a.what);
    next = devstack::HttpResponse::text(a.body, a.status, "application/json");
    EXPECT_EQ(failure<FirestoreException>(db.get(ref)).code(), "internal");
  }
  // A query is answered with a list of rows, so here the object is the wrong shape, while for a
  // single document it was the list.
  const Answer queryAnswers[] = {
      {"an object", 200, R"({"document":{}})"},
      {"a document without a name", 200, R"([{"document":{"fields":{}},"readTime":"2024-01-01T00:00:00Z"}])"},
      {"a name outside the database", 200,
       R"([{"document":{"name":"elsewhere","updateTime":"2024-01-01T00:00:00Z"}}])"},
  };
  for (const Answer& a : queryAnswers) {
    SCOPED_TRACE(a.what);
    next = devstack::HttpResponse::text(a.body, a.status, "application/json");
    EXPECT_EQ(failure<FirestoreException>(db.get(cloud::Query(db.collection("Users")))).code(), "internal");
  }
  // Server failures keep the service's own code when it sends one, else one from the status.
  next = devstack::HttpResponse::text("oops", 500);
  // The plain text "oops" carries no service code, so "internal" is derived from status 500.
  EXPECT_EQ(failure<FirestoreException>(db.get(ref)).code(), "internal");
  next = devstack::HttpResponse::text(R"({"error":{"code":503,"message":"busy","status":"UNAVAILABLE"}})", 503);
  // A write this time: the body's "UNAVAILABLE" becomes "unavailable", and its message reaches the
  // caller unchanged.
  const FirestoreException busy = failure<FirestoreException>(db.set(ref, {{"a", 1}}));
  EXPECT_EQ(busy.code(), "unavailable");
  EXPECT_EQ(busy.message(), "busy");
}

// Unlike the account client, which reports one code for both cases, the database client tells a
// time-out from a refused connection.
TEST_F(BadAnswersTest, SilentOrUnreachableDocumentDatabase) {
  struct Case {
    QString base;
    const char* code;
  } cases[] = {{silentUrl(), "deadline-exceeded"}, {refusedUrl(), "unavailable"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto app = appAt(c.base, 300);
    cloud::Firestore db(*app, nullptr);
    EXPECT_EQ(failure<FirestoreException>(db.get(db.collection("Users").doc("u1"))).code(), c.code);
  }
}

TEST_F(BadAnswersTest, ABadAnswerFailsThatPollOnlyAndTheNextGoodOneIsRead) {
  auto app = appAt(server.baseUrl());
  cloud::Firestore db(*app, nullptr);
  db.setPollIntervalMs(100);
  // An empty list is a valid answer for a query without matches, and the first snapshot is
  // delivered even though it holds no documents.
  next = devstack::HttpResponse::text("[]", 200, "application/json");
  int snapshots = 0;
  std::exception_ptr error;
  bool ended = false;
  cloud::Firestore::WatchOptions options;
  // A failed poll is reported here, while the second callback of listen() would mean that the
  // stream itself is over. The test keeps the two apart through `error` and `ended`.
  options.onPollFailed = [&](std::exception_ptr e) { error = e; };
  auto sub = db.watch(cloud::Query(db.collection("Users")), options)
                 .listen([&](cloud::QuerySnapshot) { ++snapshots; }, [&](std::exception_ptr) { ended = true; });
  ASSERT_TRUE(testing_support::waitUntil([&] { return snapshots == 1; }, 1000));
  next = devstack::HttpResponse::text("{not json", 200, "application/json");
  ASSERT_TRUE(testing_support::waitUntil([&] { return error != nullptr; }, 1000));
  EXPECT_THROW(std::rethrow_exception(error), FirestoreException);
  EXPECT_EQ(snapshots, 1);
  next = devstack::HttpResponse::text(
      R"([{"document":{"name":"projects/p/databases/(default)/documents/Users/u1","fields":{},)"
      R"("createTime":"2026-01-01T00:00:00Z","updateTime":"2026-01-01T00:00:00Z"}}])",
      200, "application/json");
  // After a failure the next poll waits for the retry delay, which starts at 1000 ms, and not for
  // the 100 ms interval. Hence the longer limit.
  ASSERT_TRUE(testing_support::waitUntil([&] { return snapshots == 2; }, 5000));
  EXPECT_FALSE(ended);
}

}  // namespace
