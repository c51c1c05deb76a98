#include "oauth.h"
#include "shell_open.h"

#include "test_loop.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

struct Reply {
  int status = 0;
  QByteArray body;
  QByteArray location;
  bool finished = false;
};

// What the browser does once the sign-in page is open: requests against the loopback server.
struct Browser {
  QNetworkAccessManager nam;
  quint16 port = 0;
  QString state;
  std::vector<std::shared_ptr<Reply>> replies;

  std::shared_ptr<Reply> send(QByteArray verb, QByteArray body = {}) {
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/callback").arg(port)));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    auto out = std::make_shared<Reply>();
    QNetworkReply* r = verb == "GET" ? nam.get(req) : nam.sendCustomRequest(req, verb, body);
    QObject::connect(r, &QNetworkReply::finished, r, [r, out] {
      out->status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      out->body = r->readAll();
      out->location = r->rawHeader("Location");
      out->finished = true;
      r->deleteLater();
    });
    replies.push_back(out);
    return out;
  }
};

class OAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("VANTRELLE_WEB_URL", "https://web.example.test");
    setDesktopAuthTimeoutMs(5000);
  }
  void TearDown() override {
    setBrowserOpener({});
    setDesktopAuthTimeoutMs(kDesktopAuthTimeoutMs);
  }

  // Runs a sign-in whose page, once opened, gets `act` from the browser.
  std::pair<std::optional<QString>, QString> signIn(std::function<void(Browser&)> act) {
    setBrowserOpener([this, act](QUrl url) -> QCoro::Task<void> {
      opened = url;
      const QUrlQuery q(url);
      browser.port = q.queryItemValue("port").toUShort();
      browser.state = q.queryItemValue("state");
      act(browser);
      co_return;
    });
    try {
      return {runTask(fetchDesktopAuthToken()), {}};
    } catch (const SignInException& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), "Exception: " + e.message());
      return {std::nullopt, e.message()};
    }
  }

  bool portRefuses() {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, browser.port);
    return !probe.waitForConnected(1000);
  }

  Browser browser;
  QUrl opened;
};

QByteArray form(std::initializer_list<std::pair<QString, QString>> items) {
  QUrlQuery q;
  for (const auto& [k, v] : items) q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
  return q.toString(QUrl::FullyEncoded).toUtf8();
}

TEST_F(OAuthTest, OpensTheSignInPageWithPortAndFreshState) {
  auto [token, error] = signIn([](Browser& b) { b.send("POST", form({{"state", b.state}, {"token", "t"}})); });
  EXPECT_EQ(opened.toString(QUrl::RemoveQuery), "https://web.example.test/auth/desktop");
  const QString query = opened.query();
  EXPECT_TRUE(query.startsWith("port=")) << query.toStdString();
  EXPECT_EQ(browser.state.size(), 22);
  EXPECT_FALSE(browser.state.contains('=') || browser.state.contains('+') || browser.state.contains('/'));
  EXPECT_NE(makeSignInState(), makeSignInState());
}

TEST_F(OAuthTest, OutcomesOfTheOnePost) {
  struct Case {
    const char* name;
    std::function<QByteArray(const QString& state)> body;
    std::optional<QString> token;
    QString error;
    int status;
    QByteArray location;
    QByteArray responseBody;
  };
  const std::vector<Case> cases = {
      {"token",
       [](const QString& s) {
         return form({{"state", s}, {"token", "custom+tok/en=="}});
       },
       "custom+tok/en==",
       {},
       302,
       "https://web.example.test/auth/return?status=success",
       {}},
      {"no token",
       [](const QString& s) {
         return form({{"state", s}});
       },
       std::nullopt,
       "Sign-in was cancelled.",
       302,
       "https://web.example.test/auth/return?status=cancel",
       {}},
      {"empty token",
       [](const QString& s) {
         return form({{"state", s}, {"token", ""}});
       },
       std::nullopt,
       "Sign-in was cancelled.",
       302,
       "https://web.example.test/auth/return?status=cancel",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<Reply> reply;
    auto [token, error] = signIn([&](Browser& b) { reply = b.send("POST", c.body(b.state)); });
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(error, c.error);
    ASSERT_TRUE(waitUntil([&] { return reply && reply->finished; }));
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->location, c.location);
    if (!c.responseBody.isEmpty()) {
      EXPECT_EQ(reply->body, c.responseBody);
    }
    EXPECT_TRUE(portRefuses());
  }
}

// Any local process can reach the port: its POST is refused and the browser's own still counts.
TEST_F(OAuthTest, AWrongPostGets400AndTheRightOneStillSignsIn) {
  auto raw = [](quint16 port, const QByteArray& host, const QByteArray& body) {
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->waitForConnected(1000);
    socket->write("POST / HTTP/1.1\r\nHost: " + host +
                  "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    auto answer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] { *answer += socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    return answer;
  };
  struct Case {
    const char* name;
    std::function<std::shared_ptr<QByteArray>(Browser&)> wrong;
  };
  const std::vector<Case> cases = {
      {"wrong state",
       [&](Browser& b) {
         return raw(b.port, "127.0.0.1:" + QByteArray::number(b.port),
                    form({{"state", b.state.left(21) + "x"}, {"token", "evil"}}));
       }},
      {"no state",
       [&](Browser& b) {
         return raw(b.port, "127.0.0.1", form({{"token", "evil"}}));
       }},
      {"another site's name for the port",
       [&](Browser& b) {
         return raw(b.port, "rebound.example.test:" + QByteArray::number(b.port),
                    form({{"state", b.state}, {"token", "evil"}}));
       }},
      {"no Host header",
       [&](Browser& b) {
         return raw(b.port, "", form({{"state", b.state}, {"token", "evil"}}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<QByteArray> refused;
    std::shared_ptr<Reply> right;
    auto [token, error] = signIn([&](Browser& b) {
      refused = c.wrong(b);
      QTimer::singleShot(300, [&b, &right] { right = b.send("POST", form({{"state", b.state}, {"token", "mine"}})); });
    });
    EXPECT_EQ(token, "mine");
    EXPECT_TRUE(refused->startsWith("HTTP/1.1 400 Bad Request")) << refused->toStdString();
    EXPECT_TRUE(refused->endsWith("Unexpected sign-in request."));
    ASSERT_TRUE(waitUntil([&] { return right && right->finished; }));
    EXPECT_EQ(right->status, 302);
    EXPECT_TRUE(portRefuses());
  }

  // Only refused posts until the time runs out: the user reads that it could not be verified.
  setDesktopAuthTimeoutMs(600);
  std::shared_ptr<Reply> wrong;
  auto [token, error] = signIn([&](Browser& b) { wrong = b.send("POST", form({{"state", "guess"}, {"token", "t"}})); });
  EXPECT_EQ(token, std::nullopt);
  EXPECT_EQ(error, "Sign-in could not be verified. Try again.");
  ASSERT_TRUE(waitUntil([&] { return wrong->finished; }));
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(wrong->body, "Unexpected sign-in request.");
  EXPECT_TRUE(portRefuses());
}

// The desktop opener is handed a private page, so neither the state nor the port is on any
// process's command line.
TEST_F(OAuthTest, TheBrowserIsHandedAPrivatePageThatForwardsToTheSignInAddress) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString script = dir.filePath("opener");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
  }
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setShellOpenProgram(script);
  setBrowserOpener({});
  QString pagePath;
  QFileDevice::Permissions pagePermissions;
  QByteArray page;
  Browser& b = browser;
  std::shared_ptr<Reply> post;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QFile args(script + ".args");
    if (!pagePath.isEmpty() || !args.open(QIODevice::ReadOnly)) return;
    pagePath = QString::fromUtf8(args.readAll()).trimmed();
    QFile html(pagePath);
    if (!html.open(QIODevice::ReadOnly)) return;
    page = html.readAll();
    pagePermissions = html.permissions();
    const QRegularExpression href("href=\"([^\"]+)\"");
    const QUrl target(href.match(QString::fromUtf8(page)).captured(1).replace("&amp;", "&"));
    b.port = QUrlQuery(target).queryItemValue("port").toUShort();
    b.state = QUrlQuery(target).queryItemValue("state");
    post = b.send("POST", form({{"state", b.state}, {"token", "from-page"}}));
  });
  poll.start(20);
  const QString token = runTask(fetchDesktopAuthToken());
  setShellOpenProgram("xdg-open");
  EXPECT_EQ(token, "from-page");
  ASSERT_FALSE(pagePath.isEmpty());
  EXPECT_FALSE(pagePath.contains(b.state));
  EXPECT_TRUE(QRegularExpression("/vantrelle-sign-in-[0-9a-f]{24}\\.html$").match(pagePath).hasMatch())
      << pagePath.toStdString();
  EXPECT_TRUE(pagePath.startsWith(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/"));
  EXPECT_EQ(pagePermissions,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_TRUE(page.contains("http-equiv=\"refresh\""));
  EXPECT_TRUE(page.contains("https://web.example.test/auth/desktop?port="));
  EXPECT_FALSE(QFileInfo::exists(pagePath)) << "the page goes when the sign-in ends";
}

TEST_F(OAuthTest, OtherRequestsGetNothingAndTheLaterPostStillCounts) {
  std::shared_ptr<Reply> get, post;
  auto [token, error] = signIn([&](Browser& b) {
    get = b.send("GET");
    QTimer::singleShot(100, [&b, &post] { post = b.send("POST", form({{"state", b.state}, {"token", "tk"}})); });
  });
  EXPECT_EQ(token, "tk");
  ASSERT_TRUE(waitUntil([&] { return get->finished; }));
  EXPECT_EQ(get->status, 0);  // dropped with the server, never answered
  EXPECT_TRUE(get->body.isEmpty());
}

TEST_F(OAuthTest, AnOversizedBodyIsDroppedWithoutEndingTheWait) {
  setDesktopAuthTimeoutMs(600);
  std::shared_ptr<Reply> big;
  auto [token, error] = signIn([&](Browser& b) {
    big = b.send("POST", form({{"state", b.state}, {"token", QString(70 * 1024, 'a')}}));
  });
  EXPECT_EQ(token, std::nullopt);
  EXPECT_EQ(error, "Sign-in timed out.");
  ASSERT_TRUE(waitUntil([&] { return big->finished; }));
  EXPECT_EQ(big->status, 0);
}

TEST_F(OAuthTest, NothingPostedTimesOutAndClosesThePort) {
  setDesktopAuthTimeoutMs(150);
  auto [token, error] = signIn([](Browser&) {});
  EXPECT_EQ(token, std::nullopt);
  EXPECT_EQ(error, "Sign-in timed out.");
  EXPECT_TRUE(portRefuses());
}

}  // namespace

namespace {

TEST_F(OAuthTest, AFailingOpenerPassesItsErrorOnAndClosesThePort) {
  setBrowserOpener([this](QUrl url) -> QCoro::Task<void> {
    browser.port = QUrlQuery(url).queryItemValue("port").toUShort();
    throw std::runtime_error("no desktop opener");
    co_return;
  });
  try {
    runTask(fetchDesktopAuthToken());
    ADD_FAILURE() << "no failure";
  } catch (const SignInException& e) {
    ADD_FAILURE() << e.what();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no desktop opener");
  }
  EXPECT_TRUE(portRefuses());
}

}  // namespace
