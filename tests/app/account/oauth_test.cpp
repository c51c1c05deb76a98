/*
 * Drives a whole desktop sign-in, with a Qt network client playing the browser. The code under
 * test hands a loopback address to an opener; the test fetches it, takes the port and state from
 * the redirect, and posts back a form that settles the sign-in. runTask runs the event loop
 * meanwhile, so the browser side works through signals and timers. Tests then check the token or
 * the message, the HTTP answer and often that the port has closed. The opener, the timeout and the
 * opener program are settings shared between tests and have to be put back.
 */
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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// Filled in when the request ends. A connection dropped without an answer leaves status at 0, so
// finished is what tells that case from a request still under way.
struct Reply {
  int status = 0;
  QByteArray body;
  QByteArray location;
  bool finished = false;
};

// What the browser does once the sign-in page is open: requests against the loopback server.
struct Browser {
  QNetworkAccessManager nam;
  // Port and state are known only after the redirect has been read, and send() needs the port.
  quint16 port = 0;
  QString state;
  QUrl page;  // where the start address forwarded to
  std::vector<std::shared_ptr<Reply>> replies;

  std::shared_ptr<Reply> get(const QUrl& url) { return request(url, "GET"); }
  std::shared_ptr<Reply> send(QByteArray verb, QByteArray body = {}) {
    return request(QUrl(QStringLiteral("http://127.0.0.1:%1/callback").arg(port)), verb, body);
  }
  std::shared_ptr<Reply> request(const QUrl& url, QByteArray verb, QByteArray body = {}) {
    QNetworkRequest req(url);
    // Redirects are left unfollowed so that tests can read the 302 and its Location; following
    // them would go out to the web address.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    auto out = std::make_shared<Reply>();
    QNetworkReply* r = verb == "GET" ? nam.get(req) : nam.sendCustomRequest(req, verb, body);
    // The lambda shares ownership of the Reply, so it can be filled in after the caller has let go
    // of it. Answers may arrive after the sign-in has ended, which is why tests wait for finished.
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
    // Long enough for a normal sign-in; tests that expect a timeout set a shorter one.
    setDesktopAuthTimeoutMs(5000);
  }
  void TearDown() override {
    // An empty function brings back the default opener, which starts the shell open program.
    setBrowserOpener({});
    setDesktopAuthTimeoutMs(kDesktopAuthTimeoutMs);
  }

  // Runs a sign-in whose start address the browser follows to the sign-in page, which then gets
  // `act` from the browser.
  std::pair<std::optional<QString>, QString> signIn(std::function<void(Browser&)> act) {
    // The opener only starts the request and returns. The timer below picks up the answer every 5
    // ms, and the lambdas copy act because they run after this call.
    setBrowserOpener([this, act](QUrl url) -> QCoro::Task<void> {
      opened = url;
      std::shared_ptr<Reply> forwarded = browser.get(url);
      QTimer* follow = new QTimer;
      QObject::connect(follow, &QTimer::timeout, follow, [this, act, forwarded, follow] {
        if (!forwarded->finished) return;
        // Dropping the timer here keeps act from running again at the next tick.
        follow->deleteLater();
        browser.page = QUrl(QString::fromUtf8(forwarded->location));
        const QUrlQuery q(browser.page);
        // Port and state must be stored before act runs, since its posts are built from them.
        browser.port = q.queryItemValue("port").toUShort();
        browser.state = q.queryItemValue("state");
        act(browser);
      });
      follow->start(5);
      co_return;
    });
    // A success gives the token and an empty message, a SignInException gives no token and its
    // message. Other exceptions pass through to the test.
    try {
      return {runTask(fetchDesktopAuthToken()), {}};
    } catch (const SignInException& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), "Exception: " + e.message());
      return {std::nullopt, e.message()};
    }
  }

  // Tries a real connection, so browser.port must have been set by then. True means that nothing
  // accepted it within a second.
  bool portRefuses() {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, browser.port);
    return !probe.waitForConnected(1000);
  }

  Browser browser;
  QUrl opened;
};

// Values are percent-encoded before they are added because QUrlQuery leaves "+" as it is, and a
// form decoder reads that as a space. "custom+tok" therefore travels with %2B.
QByteArray form(std::initializer_list<std::pair<QString, QString>> items) {
  QUrlQuery q;
  for (const auto& [k, v] : items) q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
  return q.toString(QUrl::FullyEncoded).toUtf8();
}

// The browser gets a loopback address without the state, which forwards it once to the sign-in
// page with the port and a fresh state; any browser can open it.
TEST_F(OAuthTest, TheOneTimeStartAddressForwardsOnceToThePageWithPortAndFreshState) {
  std::shared_ptr<Reply> again;
  auto [token, error] = signIn([this, &again](Browser& b) {
    // Asks for the start address a second time while the sign-in is still waiting.
    again = b.get(opened);
    // The delay lets the second GET reach the server before the post ends the sign-in. Capturing b
    // by reference works because it is the fixture's browser, which outlives the act call.
    QTimer::singleShot(100, [&b] { b.send("POST", form({{"state", b.state}, {"token", "t"}})); });
  });
  EXPECT_EQ(token, "t");
  EXPECT_EQ(opened.scheme(), "http");
  EXPECT_EQ(opened.host(), "127.0.0.1");
  EXPECT_EQ(opened.port(), browser.port);
  EXPECT_TRUE(QRegularExpression("^/sign-in/[A-Za-z0-9_-]{22}$").match(opened.path()).hasMatch())
      << opened.toString().toStdString();
  EXPECT_FALSE(opened.toString().contains(browser.state)) << "the state is on the opener's command line";
  ASSERT_TRUE(waitUntil([&] { return again && again->finished; }));
  EXPECT_EQ(again->status, 410) << "the start address forwards only once";
  EXPECT_EQ(browser.page.toString(QUrl::RemoveQuery), "https://web.example.test/auth/desktop");
  const QString query = browser.page.query();
  EXPECT_TRUE(query.startsWith("port=")) << query.toStdString();
  EXPECT_EQ(browser.state.size(), 22);
  // These characters would need escaping in a query or a form, so the state must do without them.
  EXPECT_FALSE(browser.state.contains('=') || browser.state.contains('+') || browser.state.contains('/'));
  EXPECT_NE(makeSignInState(), makeSignInState());
}

TEST_F(OAuthTest, OutcomesOfTheOnePost) {
  struct Case {
    const char* name;
    // A function, because the state is made afresh for each sign-in and is known only once the
    // page address has been read.
    std::function<QByteArray(const QString& state)> body;
    std::optional<QString> token;
    QString error;
    int status;
    QByteArray location;
    QByteArray responseBody;
  };
  // An empty token counts as a cancel, just like a missing one. The browser is redirected in all
  // three cases, and the status parameter tells the page which outcome to show.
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
    // The token can be handed over before the browser side has read its answer, so the reply is
    // awaited separately.
    ASSERT_TRUE(waitUntil([&] { return reply && reply->finished; }));
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->location, c.location);
    if (!c.responseBody.isEmpty()) {
      EXPECT_EQ(reply->body, c.responseBody);
    }
    EXPECT_TRUE(portRefuses());
  }
}

// A wrong post-back is refused with 400 and told at once, not after the wait.
TEST_F(OAuthTest, AWrongPostGets400AndEndsTheSignInAtOnce) {
  // Writes the request by hand so that a case can choose the Host value, even an empty one, and
  // see the raw answer. The socket deletes itself on disconnect, while the answer is shared and
  // stays readable.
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
  // The first two cases spoil the state and keep a loopback Host. The last two send the right
  // state, so only the Host can be the reason for the refusal.
  const std::vector<Case> cases = {
      {"wrong state",
       [&](Browser& b) {
         // Keeps 21 of the 22 characters, so the state has the right length and differs only at
         // its end.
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
         // The Host line is sent with an empty value.
         return raw(b.port, "", form({{"state", b.state}, {"token", "evil"}}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<QByteArray> refused;
    QElapsedTimer clock;
    clock.start();
    auto [token, error] = signIn([&](Browser& b) { refused = c.wrong(b); });
    // The fixture's timeout is 5000 ms, so an end before 3000 ms cannot come from the wait running
    // out.
    EXPECT_LT(clock.elapsed(), 3000) << "the wrong post was told only after the wait";
    EXPECT_EQ(token, std::nullopt);
    EXPECT_EQ(error, "Sign-in could not be verified. Try again.");
    // The answer may arrive in several pieces; its last words show that it is complete.
    ASSERT_TRUE(waitUntil([&] { return refused->endsWith("Unexpected sign-in request."); }));
    EXPECT_TRUE(refused->startsWith("HTTP/1.1 400 Bad Request")) << refused->toStdString();
    EXPECT_TRUE(portRefuses());
  }
}

// The desktop's opener is handed the start address itself, which carries no state: no page in a
// folder a confined browser cannot read, nor one that a desktop would open in an editor.
TEST_F(OAuthTest, TheDesktopOpenerIsHandedTheLoopbackStartAddress) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString script = dir.filePath("opener");
  {
    // The inner scope closes the file before it is run: that flushes the text, and Linux refuses
    // to execute a file still open for writing.
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Writes its arguments, one per line, to a file named after the script plus ".args", where the
    // poll below looks for them.
    f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
  }
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setShellOpenProgram(script);
  // Clears any custom opener so that the program set above is the one started.
  setBrowserOpener({});
  QString handed;
  std::shared_ptr<Reply> forwarded, post;
  QTimer poll;
  // Works in steps, one per tick: wait for the script's file, fetch the address in it, wait for
  // the redirect, then post. Once post is set, further ticks do nothing.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (forwarded) {
      if (!forwarded->finished || post) return;
      const QUrl page(QString::fromUtf8(forwarded->location));
      browser.port = QUrlQuery(page).queryItemValue("port").toUShort();
      browser.state = QUrlQuery(page).queryItemValue("state");
      post = browser.send("POST", form({{"state", browser.state}, {"token", "from-browser"}}));
      return;
    }
    QFile args(script + ".args");
    if (!args.open(QIODevice::ReadOnly)) return;
    handed = QString::fromUtf8(args.readAll()).trimmed();
    forwarded = browser.get(QUrl(handed));
  });
  poll.start(20);
  const QString token = runTask(fetchDesktopAuthToken());
  // TearDown does not reset the program, so it is put back here for later tests.
  setShellOpenProgram("xdg-open");
  EXPECT_EQ(token, "from-browser");
  EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:\\d+/sign-in/[A-Za-z0-9_-]{22}$").match(handed).hasMatch())
      << handed.toStdString();
  EXPECT_FALSE(handed.contains(browser.state));
  ASSERT_TRUE(forwarded && forwarded->finished);
  EXPECT_EQ(forwarded->status, 302);
  EXPECT_TRUE(forwarded->location.startsWith("https://web.example.test/auth/desktop?port=")) << forwarded->location.toStdString();
}

TEST_F(OAuthTest, OtherRequestsGetNothingAndTheLaterPostStillCounts) {
  std::shared_ptr<Reply> get, post;
  auto [token, error] = signIn([&](Browser& b) {
    // Goes to the callback address rather than the start address. The post follows 100 ms later,
    // so the GET arrives while the sign-in is still waiting.
    get = b.send("GET");
    QTimer::singleShot(100, [&b, &post] { post = b.send("POST", form({{"state", b.state}, {"token", "tk"}})); });
  });
  EXPECT_EQ(token, "tk");
  ASSERT_TRUE(waitUntil([&] { return get->finished; }));
  EXPECT_EQ(get->status, 0);  // dropped with the server, never answered
  EXPECT_TRUE(get->body.isEmpty());
}

TEST_F(OAuthTest, AnOversizedBodyIsDroppedWithoutEndingTheWait) {
  // This test has to sit through the whole wait, so the wait is kept short.
  setDesktopAuthTimeoutMs(600);
  std::shared_ptr<Reply> big;
  auto [token, error] = signIn([&](Browser& b) {
    // State and token are valid, so only the size, over 71,680 bytes, can explain the drop.
    big = b.send("POST", form({{"state", b.state}, {"token", QString(70 * 1024, 'a')}}));
  });
  EXPECT_EQ(token, std::nullopt);
  EXPECT_EQ(error, "Sign-in timed out.");
  ASSERT_TRUE(waitUntil([&] { return big->finished; }));
  EXPECT_EQ(big->status, 0);
}

TEST_F(OAuthTest, NothingPostedTimesOutAndClosesThePort) {
  // The redirect must still be read within these 150 ms, because portRefuses needs the port taken
  // from it.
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
    // The start address is never fetched here, so the port comes from the address itself.
    browser.port = static_cast<quint16>(url.port());
    throw std::runtime_error("no desktop opener");
    // Not reached, but it makes the lambda a coroutine: the exception is then stored in the task
    // and comes out where the opener is awaited.
    co_return;
  });
  // The opener's own exception must come through unchanged; one wrapped as a SignInException lands
  // in the first handler and fails the test.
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
