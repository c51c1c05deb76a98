/*
 * Exercises a running DevStack over real HTTP, with a Qt network client on the other end. The test
 * registers its routes after start() has succeeded, then sends requests one at a time through
 * fetch(), which runs the event loop until the reply is finished and returns its status and body.
 */
#include "dev_stack.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "test_loop.h"

using namespace devstack;

namespace {
struct Reply {
  int status = 0;
  QByteArray body;
};
Reply fetch(QNetworkAccessManager& nam, const QNetworkRequest& req, const QByteArray& verb = "GET",
            const QByteArray& body = {}) {
  // A custom request takes the verb as bytes, so the one helper serves both GET and POST.
  QNetworkReply* r = nam.sendCustomRequest(req, verb, body);
  testing_support::waitUntil([r] { return r->isFinished(); });
  Reply out{r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), r->readAll()};
  r->deleteLater();
  return out;
}
}  // namespace

TEST(DevStackFrame, RoutesWholeAndStreamedResponsesOnLoopback) {
  DevStack stack;
  ASSERT_TRUE(stack.start());
  EXPECT_TRUE(stack.baseUrl().startsWith("http://127.0.0.1:"));
  stack.http().route("POST", "/echo", [](const HttpRequest& r) { return HttpResponse::text(r.body); });
  // The star spans further slashes too: /files/a/b below is matched by it, and the handler sees
  // the whole path.
  stack.http().route("GET", "/files/*", [](const HttpRequest& r) { return HttpResponse::text(r.path().toUtf8()); });
  stack.http().routeStream("GET", "/events", [](const HttpRequest&, const auto& start) {
    StreamResponder* out = start(200, "text/event-stream");
    out->write("data: one\n\n");
    out->write("data: two\n\n");
    // fetch() waits for the reply to finish, so the stream has to be ended before its two events
    // can be compared as one body.
    out->finish();
  });
  QNetworkAccessManager nam;
  const QString base = stack.baseUrl();
  // No route for this path is added above; the stack answers it by itself.
  EXPECT_EQ(fetch(nam, QNetworkRequest(QUrl(base + "/healthz"))).status, 200);
  auto echo = fetch(nam, QNetworkRequest(QUrl(base + "/echo")), "POST", QByteArray(100000, 'x'));
  EXPECT_EQ(echo.body.size(), 100000);
  EXPECT_EQ(fetch(nam, QNetworkRequest(QUrl(base + "/files/a/b"))).body, "/files/a/b");
  EXPECT_EQ(fetch(nam, QNetworkRequest(QUrl(base + "/events"))).body, "data: one\n\ndata: two\n\n");
  auto missing = fetch(nam, QNetworkRequest(QUrl(base + "/nope")));
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.body.contains("\"error\""));
}
