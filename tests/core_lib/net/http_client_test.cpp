/*
 * Runs the HTTP client against servers inside the test process and checks its answers, its error
 * texts, its address rules and its logging. The blocking client call goes to a worker thread
 * through offThread, while the test's thread keeps its event loop turning so that the server can
 * reply. Failures come back as ServiceError, which failureOf turns into text to compare; HTTP
 * error statuses and cancellation come back as ordinary responses. The TLS test brings its own
 * server and certificate in place of the shared stack.
 */
#include "net/http_client.h"
#include "net/service_error.h"

#include <build_config.h>

#include "dev_stack.h"
#include "off_thread.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <mutex>

using core::net::HttpClient;
using core::net::HttpRequest;
using core::net::ServiceError;
using devstack::DevStack;
using devstack::HttpResponse;
using devstack::StreamResponder;
using testing_support::offThread;

namespace {

// Only ServiceError is caught, so another exception type would fail the test by itself. A call
// that succeeds gives "no failure", which matches none of the expected messages.
std::string failureOf(const HttpRequest& request) {
  try {
    offThread([request] { return HttpClient::send(request); });
  } catch (const ServiceError& e) {
    return e.what();
  }
  return "no failure";
}

class HttpClientTest : public ::testing::Test {
 protected:
  // The base address that get() uses exists only once the stack has started, and a failed start
  // ends the test here.
  void SetUp() override { ASSERT_TRUE(stack.start()); }
  HttpRequest get(const QString& path) {
    HttpRequest r;
    r.url = (stack.baseUrl() + path).toStdString();
    return r;
  }
  DevStack stack;
};

// Qt calls the message handler on whichever thread logs, and the client runs on a worker, so the
// list is guarded.
std::mutex logMutex;
QStringList logLines;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
  std::lock_guard lock(logMutex);
  logLines << message;
}

}  // namespace

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReturnsErrorStatusesAsResponses) {
  stack.http().route("PUT", "/echo", [](const devstack::HttpRequest& r) {
    return HttpResponse::json(
        QJsonObject{{"auth", QString::fromUtf8(r.header("authorization"))}, {"size", r.body.size()}});
  });
  HttpRequest r = get("/echo");
  r.method = "PUT";
  r.headers.push_back(HttpClient::bearer("tok"));
  // A body this large is unlikely to travel in a single read; the echoed size of 300000 shows that
  // the whole of it arrived.
  r.body = std::string(300000, 'b');
  const auto response = offThread([r] { return HttpClient::send(r); });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"auth":"Bearer tok","size":300000})");
  EXPECT_EQ(response.contentType, "application/json");

  // A 404 must return normally with its body readable, so callers can take the server's own error
  // text from it.
  const auto missing = offThread([r = get("/nowhere")] { return HttpClient::send(r); });
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("\"error\""), std::string::npos);
}

TEST_F(HttpClientTest, TransportFailuresAreClearErrors) {
  // The relative Location resolves to the same plain http address, so this fails on the scheme at
  // the first redirect and gives the same message as /elsewhere.
  stack.http().route("GET", "/loop", [](const devstack::HttpRequest&) {
    HttpResponse r;
    r.status = 302;
    r.headers.insert("Location", "/loop");
    return r;
  });
  // 3 << 20 is 3145728 bytes, three times the 1 << 20 (1048576) limit that the request sets below.
  stack.http().route("GET", "/big",
                     [](const devstack::HttpRequest&) { return HttpResponse::text(QByteArray(3 << 20, 'z')); });
  // Sends the status and headers but no body, so the client is left waiting on an open connection.
  stack.http().routeStream("GET", "/silent",
                           [](const devstack::HttpRequest&, const auto& start) { start(200, "text/event-stream"); });

  // Even a loopback address may not send the client on to a plain http: one.
  int targetHits = 0;
  stack.http().route("GET", "/target", [&targetHits](const devstack::HttpRequest&) {
    ++targetHits;
    return HttpResponse::text("reached");
  });
  stack.http().route("GET", "/elsewhere", [this](const devstack::HttpRequest&) {
    HttpResponse r;
    r.status = 301;
    r.headers.insert("Location", (stack.baseUrl() + "/target").toUtf8());
    return r;
  });
  for (const char* path : {"/loop", "/elsewhere"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failureOf(get(path)), "The server redirected to an address that is not https:.");
  }
  EXPECT_EQ(targetHits, 0);
  HttpRequest big = get("/big");
  big.maxBodyBytes = 1 << 20;
  EXPECT_NE(failureOf(big).find("too large"), std::string::npos);
  HttpRequest silent = get("/silent");
  silent.idleTimeoutMs = 1000;
  // With no total limit, the 1000 ms idle limit is what must end the wait.
  silent.totalTimeoutMs = 0;
  EXPECT_NE(failureOf(silent).find("did not answer in time"), std::string::npos);

  HttpRequest injected = get("/nowhere");
  // Sent as it stands, the CR LF would end the Authorization line and make X-Admin a header of its
  // own.
  injected.headers.push_back(HttpClient::bearer("tok\r\nX-Admin: 1"));
  EXPECT_EQ(failureOf(injected), "A request header holds a line break.");

  // Listening and closing again finds a port where nothing answers. The port is read before
  // close(), after which serverPort() returns 0.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 port = closed.serverPort();
  closed.close();
  HttpRequest refused;
  refused.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  EXPECT_NE(failureOf(refused).find("Could not reach the server"), std::string::npos);
}

TEST(ServiceAddressOverride, SecureAlwaysLoopbackPlainOnlyOutsideShippedBuilds) {
  struct Case {
    const char* url;
    bool devBuild;
    bool shipped;
  };
  // The lookalike rows begin with a loopback address but name another host: in the first it is
  // part of a longer host name, in the second it is the user part before the @. A check on the
  // start of the text would accept both.
  const Case cases[] = {
      {"https://api.example.test", true, true},
      {"wss://speech.example.test/v1", true, true},
      {"http://127.0.0.1:8123", true, false},
      {"ws://localhost:9000/listen", true, false},
      {"http://[::1]:80/x", true, false},
      {"http://api.example.test", false, false},
      {"http://127.0.0.1.evil.test", false, false},
      {"http://127.0.0.1@evil.test/", false, false},
      {"ftp://127.0.0.1/", false, false},
      {"file:///etc/passwd", false, false},
      {"https://api.example.test\r\nX: y", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The second argument selects the shipped rules, under which the loopback rows turn from
    // accepted to refused while https and wss stay accepted.
    EXPECT_EQ(build_config::acceptableOverride(c.url, false), c.devBuild);
    EXPECT_EQ(build_config::acceptableOverride(c.url, true), c.shipped);
  }
  EXPECT_FALSE(build_config::kSecureOverridesOnly) << "a build with tests keeps the devstack reachable";
  // A refused override reads as an empty string, just as the loopback address set next must come
  // back unchanged. The variable is removed at the end so that later tests in this process do not
  // see it.
  qputenv("VANTRELLE_TEST_SERVICE_URL", "http://example.test");
  EXPECT_EQ(build_config::serviceOverride("VANTRELLE_TEST_SERVICE_URL"), "");
  qputenv("VANTRELLE_TEST_SERVICE_URL", "http://127.0.0.1:1");
  EXPECT_EQ(build_config::serviceOverride("VANTRELLE_TEST_SERVICE_URL"), "http://127.0.0.1:1");
  qunsetenv("VANTRELLE_TEST_SERVICE_URL");
}

TEST_F(HttpClientTest, CancelStopsAStreamPromptlyAndClosesTheConnection) {
  // The server's handler and the wait below both use this flag on the test's thread, so a plain
  // bool is enough. The counter is atomic because the client's callbacks belong to the worker's
  // call.
  bool closed = false;
  std::atomic<int> pieces = 0;
  stack.http().routeStream("GET", "/ticks", [&closed](const devstack::HttpRequest&, const auto& start) {
    StreamResponder* out = start(200, "text/event-stream");
    // The responder owns the timer, so the ticks stop when it is destroyed and cannot write to a
    // dead object.
    auto* timer = new QTimer(out);
    QObject::connect(timer, &QTimer::timeout, out, [out] { out->write("data: tick\n\n"); });
    QObject::connect(out, &StreamResponder::closed, [&closed] { closed = true; });
    timer->start(20);
  });
  HttpRequest r = get("/ticks");
  r.totalTimeoutMs = 0;
  const auto response = offThread([&] {
    // The last callback is the cancel check. The server would tick forever, so the call returns
    // only because this turns true at the third piece.
    return HttpClient::stream(
        r, [&](std::string_view) { ++pieces; }, [&] { return pieces >= 3; });
  });
  EXPECT_TRUE(response.cancelled);
  EXPECT_GE(pieces.load(), 3);
  // The disconnect reaches the server through the event loop, possibly after the client has
  // returned, hence the wait.
  EXPECT_TRUE(testing_support::waitUntil([&] { return closed; }, 3000)) << "the server saw the request end";
}

TEST_F(HttpClientTest, NoHeaderValueOrQueryReachesTheLog) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 port = closed.serverPort();
  closed.close();
  logLines.clear();
  const auto previous = qInstallMessageHandler(captureLog);
  HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/thing?code=query-secret";
  r.headers.push_back(HttpClient::bearer("bearer-secret-123"));
  failureOf(r);
  // The old handler goes back before the lock is taken: a Qt message logged while this thread
  // holds the mutex would otherwise lock it a second time.
  qInstallMessageHandler(previous);
  std::lock_guard lock(logMutex);
  // With no lines captured, the loop below would pass without having checked anything.
  ASSERT_FALSE(logLines.isEmpty()) << "the failure is logged";
  for (const QString& line : logLines) {
    EXPECT_FALSE(line.contains("bearer-secret-123")) << line.toStdString();
    EXPECT_FALSE(line.contains("query-secret")) << line.toStdString();
  }
}

// A server whose certificate no authority signed must be refused, not trusted.
TEST(HttpClientTls, RefusesAnUnverifiedCertificate) {
  QTemporaryDir dir;
  const QString key = dir.filePath("key.pem"), cert = dir.filePath("cert.pem");
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) GTEST_SKIP() << "no openssl to make a certificate";
  QFile kf(key), cf(cert);
  ASSERT_TRUE(kf.open(QIODevice::ReadOnly) && cf.open(QIODevice::ReadOnly));
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setPrivateKey(QSslKey(kf.readAll(), QSsl::Rsa));
  config.setLocalCertificate(QSslCertificate(cf.readAll()));
  QSslServer server;
  server.setSslConfiguration(config);
  if (!server.listen(QHostAddress::LocalHost)) GTEST_SKIP() << "no TLS server support";
  // The server would answer a completed request with 200, so a client that accepted the
  // certificate would show up as "no failure".
  QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&server] {
    while (auto* socket = server.nextPendingConnection())
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        socket->readAll();
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      });
  });
  HttpRequest r;
  r.url = "https://127.0.0.1:" + std::to_string(server.serverPort()) + "/";
  EXPECT_NE(failureOf(r).find("Secure connection to the server failed"), std::string::npos);
}
