/*
 * Exercises the update check against a small HTTP server inside the test process: which feed
 * addresses start, how versions compare and which feed bodies lead to an announcement. FeedServer
 * answers from the test thread's event loop, so a request is served only while that loop runs
 * during a wait. A check needs start() to have succeeded first; results are read once
 * checkFinished has arrived.
 */
#include "updater/updater.h"

#include <gtest/gtest.h>

#include "test_loop.h"

#include <QTcpServer>

#include <optional>
#include <QTcpSocket>

using updater::FeedUpdater;

namespace {

// Answers every request with one fixed JSON body.
class FeedServer {
 public:
  explicit FeedServer(QByteArray body) : body_(std::move(body)) {
    // No port is given, so the system picks a free one and url() reads it back.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // The socket stays a child of server_, which deletes it at the latest when the FeedServer
      // goes.
      QTcpSocket* s = server_.nextPendingConnection();
      QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
        if (!s->readAll().contains("\r\n\r\n")) return;
        ++requests;
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
        // Bytes still buffered are sent before the connection closes, so the client gets the whole
        // body.
        s->disconnectFromHost();
      });
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server_.serverPort()); }
  int requests = 0;

 private:
  QByteArray body_;
  QTcpServer server_;
};

}  // namespace

TEST(FeedUpdater, StartNeedsASecureFeedAddress) {
  struct Case {
    const char* feed;
    bool starts;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"   ", false},
      {"http://updates.example.com/feed.json", false},
      {"ftp://updates.example.com/feed.json", false},
      {"https://", false},
      {"not a url", false},
      {"https://updates.example.com/feed.json", true},
      {"http://127.0.0.1:9/feed.json", true},
  };
  for (const auto& c : cases) {
    FeedUpdater u(QString::fromLatin1(c.feed));
    const auto error = u.start();
    EXPECT_EQ(!error.has_value(), c.starts) << c.feed;
    if (error) {
      EXPECT_FALSE(error->description.empty()) << c.feed;
    }
  }
  FeedUpdater none(QString{});
  EXPECT_EQ(none.start()->description, "No update feed is configured for this build.");
}

TEST(FeedUpdater, FeedAddressComesFromTheEnvironmentFirst) {
  qputenv("VANTRELLE_UPDATE_FEED_URL", "https://feed.example.com/x.json");
  EXPECT_EQ(FeedUpdater::configuredFeedUrl(), "https://feed.example.com/x.json");
  // The variable is read on each call and not remembered, as the second answer in the same process
  // shows.
  qunsetenv("VANTRELLE_UPDATE_FEED_URL");
  EXPECT_TRUE(FeedUpdater::configuredFeedUrl().isEmpty()) << "the default build has no feed";
}

TEST(FeedUpdater, VersionComparison) {
  EXPECT_TRUE(FeedUpdater::isNewer("1.0.46", "1.0.45"));
  // The second component decides, 1 against 0, so the missing third one does not matter. In the
  // same way 1.0.9 is older than 1.0.45 because 9 is less than 45, although text order would say
  // otherwise.
  EXPECT_TRUE(FeedUpdater::isNewer("1.1", "1.0.45"));
  EXPECT_TRUE(FeedUpdater::isNewer("1.0.100", "1.0.45")) << "numeric, not text order";
  EXPECT_FALSE(FeedUpdater::isNewer("1.0.45", "1.0.45"));
  EXPECT_FALSE(FeedUpdater::isNewer("1.0.9", "1.0.45"));
  // A version that cannot be read counts as not newer, so a broken feed announces nothing.
  EXPECT_FALSE(FeedUpdater::isNewer("", "1.0.45"));
  EXPECT_FALSE(FeedUpdater::isNewer("garbage", "1.0.45"));
}

TEST(FeedUpdater, BackgroundCheckAnnouncesOnlyANewerSecureDownload) {
  struct Case {
    const char* body;
    bool announced;
    bool required = false;
    const char* notes = "";
  };
  // Each refused body fails on one point: the running version again, a plain http download, an
  // address without a host, or text that is not JSON. The first row leaves out required and notes,
  // which then read as false and empty.
  const std::vector<Case> cases = {
      {R"({"version":"9.0.0","url":"https://example.com/v9.tar.gz"})", true},
      {R"({"version":"9.0.0","url":"https://example.com/v9","required":true,"notes":"Fixes."})", true, true, "Fixes."},
      {R"({"version":"1.0.45","url":"https://example.com/same.tar.gz"})", false},
      {R"({"version":"9.0.0","url":"http://example.com/plain.tar.gz"})", false},
      {R"({"version":"9.0.0","url":"https:///no-host"})", false},
      {R"(not json)", false},
  };
  for (const auto& c : cases) {
    FeedServer server(c.body);
    FeedUpdater u(server.url());
    ASSERT_FALSE(u.start().has_value());
    bool finished = false;
    QString version;
    std::optional<updater::Announcement> told;
    // The signal and the announcer are separate outlets for the same news; both are checked, so
    // they have to agree.
    QObject::connect(&u, &FeedUpdater::updateAvailable,
                     [&](const updater::Announcement& a) { version = a.version; });
    u.setAnnouncer([&](const updater::Announcement& a) { told = a; });
    // This signal has to come for every outcome, refused and unreadable feeds included, or the
    // wait below times out. It also has to come after both outlets, whose results are read right
    // away.
    QObject::connect(&u, &FeedUpdater::checkFinished, [&] { finished = true; });
    u.checkInBackground();
    EXPECT_FALSE(finished) << "the check reports nothing back synchronously";
    ASSERT_TRUE(testing_support::waitUntil([&] { return finished; }, 10000)) << c.body;
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(!version.isEmpty(), c.announced) << c.body;
    ASSERT_EQ(told.has_value(), c.announced) << c.body;
    if (!told) continue;
    EXPECT_EQ(told->version, "9.0.0");
    EXPECT_EQ(told->required, c.required) << c.body;
    EXPECT_EQ(told->notes, c.notes) << c.body;
  }
}

TEST(FeedUpdater, CheckBeforeStartDoesNothing) {
  FeedServer server("{}");
  FeedUpdater u(server.url());
  u.checkInBackground();
  // An absence cannot be waited for, so the loop runs for a while to give an unwanted request time
  // to reach the server.
  testing_support::spin(200);
  EXPECT_EQ(server.requests, 0);
}
