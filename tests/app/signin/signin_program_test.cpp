// The real program on a private X display with openbox, against the dev stack, driven from
// outside as a user would: two-step sign-up, the verification link, home and the account menu;
// browser sign-in through the loopback; a required update. The program says where its controls
// are in its log; a stand-in desktop opener records what it was asked to open.
#include "program_process.h"
#include "test_loop.h"
#include "x_display.h"

#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/backend_api.h"
#include "modules/core_backend.h"

#include "platform_permissions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>
#include <optional>

using testing_support::artifactsDir;
using testing_support::spin;
using testing_support::waitUntil;
using testing_support::xdotool;

namespace {

using X = testing_support::XDisplay;

void screenshot(const QString& name) {
  QDir().mkpath(artifactsDir());
  EXPECT_EQ(QProcess::execute("import", {"-window", "root", QDir(artifactsDir()).filePath(name)}), 0);
}

// One HTTP exchange on the test's own loop (the dev stack answers on the same loop).
struct Answer {
  int status = 0;
  QByteArray body;
  QByteArray location;
};
Answer http(const QString& method, const QUrl& url, const QByteArray& body = {}, const QByteArray& type = {}) {
  QNetworkAccessManager nam;
  QNetworkRequest req(url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (!type.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, type);
  QNetworkReply* reply = method == "POST" ? nam.post(req, body) : nam.get(req);
  EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10000));
  Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
           reply->rawHeader("Location")};
  reply->deleteLater();
  return a;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.start());
    auth = stack.module<devstack::AuthModule>();
    backend = stack.module<devstack::BackendApiModule>();
    opened = bin.filePath("opened.txt");
    QFile opener(bin.filePath("xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(opened).toUtf8());
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A returning user who has taken the tour: the home screen opens no onboarding over the page.
    testing_support::markTourTaken(home.path(), kOnboardingFlagName);
  }
  void TearDown() override { app.reset(); }

  void start() {
    auto env = stack.environment();
    env.insert("PATH", bin.path() + ":" + qEnvironmentVariable("PATH"));
    app = std::make_unique<testing_support::ProgramProcess>(env, home.path());
    ASSERT_TRUE(app->process.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return (window = x.windowOf(app->process.processId())).has_value(); }, 30000))
        << readLog().constData();
  }
  QByteArray readLog() { return app->readLog(); }
  bool logSays(const QString& text, int ms = 20000) { return app->waitFor(text.toUtf8(), ms); }
  // The controls of the latest report of a face ("face signUp email=620,300 ..."), on screen.
  QHash<QString, QPoint> face(const QString& key) {
    QHash<QString, QPoint> out = app->face(key);
    // The window's place once the face is up: it may still have been moving before.
    const QPoint origin = x.geometry(*window).topLeft();
    for (QPoint& p : out) p += origin;
    return out;
  }
  QPoint logged(const QString& pattern) {
    const QPoint at = app->logged(pattern);
    return x.geometry(*window).topLeft() + at;
  }
  void clickAt(QPoint p) { testing_support::clickAt(p); }
  void typeInto(QPoint field, const QString& text) {
    clickAt(field);
    testing_support::typeText(text);
  }
  QStringList openedUrls() {
    QFile f(opened);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  void close() {
    x.close(*window);
    ASSERT_TRUE(app->process.waitForFinished(15000)) << readLog().constData();
    EXPECT_EQ(app->process.exitCode(), 0) << readLog().right(3000).constData();
  }

  devstack::DevStack stack;
  devstack::AuthModule* auth = nullptr;
  devstack::BackendApiModule* backend = nullptr;
  QTemporaryDir home;
  QTemporaryDir binDir;
  QDir bin{binDir.path()};
  QString opened;
  X x;
  std::unique_ptr<testing_support::ProgramProcess> app;
  std::optional<xcb_window_t> window;
};

TEST_F(ProgramTest, SignUpInTwoStepsFollowTheLinkReachHomeAndSignOutFromTheMenu) {
  auth->setAutoVerify(false);
  start();
  auto c = face("signIn");
  clickAt(c["bottom"]);  // "Create one"
  c = face("signUp");
  typeInto(c["first"], "Ada");
  typeInto(c["last"], "Lovelace");
  typeInto(c["email"], "ada@example.org");
  clickAt(c["primary"]);
  c = face("signUp.password");
  typeInto(c["password"], "correct horse 1");
  xdotool({"key", "Return"});

  c = face("verify");
  spin(400);
  screenshot("signin_program_verify.png");
  // Checked before the link: still unverified, and the view stays (its message moves the pills).
  clickAt(c["check"]);
  ASSERT_TRUE(waitUntil([&] { return readLog().count("face verify ") >= 2; }, 10000)) << app->log.constData();
  EXPECT_FALSE(readLog().contains("gate shows home"));
  c = face("verify");

  const QString link = backend->lastLink("verify", "ada@example.org");
  ASSERT_FALSE(link.isEmpty());
  EXPECT_EQ(http("GET", QUrl(link)).status, 200);
  EXPECT_TRUE(auth->isEmailVerified("ada@example.org"));
  clickAt(c["check"]);
  ASSERT_TRUE(logSays("gate shows home")) << app->log.constData();
  spin(500);
  screenshot("signin_program_home.png");

  clickAt(logged("menu at "));
  const QPoint signOut = logged("signout=");
  screenshot("signin_program_account_menu.png");
  clickAt(signOut);
  ASSERT_TRUE(waitUntil([&] { return readLog().count("gate shows sign-in") >= 2; }, 20000)) << app->log.constData();
  close();
}

TEST_F(ProgramTest, BrowserSignInThroughTheLoopbackReachesHome) {
  start();
  auto c = face("signIn");
  clickAt(c["browser"]);
  ASSERT_TRUE(waitUntil([&] { return !openedUrls().isEmpty(); }, 10000)) << readLog().constData();
  const QString opened = openedUrls().first();
  // The browser is handed a one-time loopback address without the state, which forwards it once
  // to the sign-in address.
  const QUrl start(opened);
  ASSERT_EQ(start.scheme(), "http") << opened.toStdString();
  ASSERT_EQ(start.host(), "127.0.0.1") << opened.toStdString();
  const Answer forward = http("GET", start);
  ASSERT_EQ(forward.status, 302) << opened.toStdString();
  const QUrl page(QString::fromUtf8(forward.location));
  EXPECT_FALSE(opened.contains(QUrlQuery(page).queryItemValue("state")));
  EXPECT_EQ(http("GET", start).status, 410) << "the start address forwards only once";
  const QUrlQuery q(page);
  const QString port = q.queryItemValue("port"), state = q.queryItemValue("state");
  ASSERT_FALSE(port.isEmpty()) << opened.toStdString() << " -> " << page.toString().toStdString();
  spin(300);
  screenshot("signin_program_browser_busy.png");

  // The web page's continue step, then the post back it makes in a browser.
  QUrl next(stack.baseUrl() + "/auth/desktop/continue");
  next.setQuery(QUrlQuery{{"port", port}, {"state", state}, {"email", "web@example.org"}});
  const Answer html = http("GET", next);
  ASSERT_EQ(html.status, 200);
  const QRegularExpressionMatch token =
      QRegularExpression(QStringLiteral("name=\"token\" value=\"([^\"]+)\"")).match(QString::fromUtf8(html.body));
  ASSERT_TRUE(token.hasMatch());
  QUrlQuery form{{"state", state}, {"token", token.captured(1)}};
  const Answer back = http("POST", QUrl("http://127.0.0.1:" + port + "/"), form.toString(QUrl::FullyEncoded).toUtf8(),
                           "application/x-www-form-urlencoded");
  EXPECT_LT(back.status, 400);
  ASSERT_TRUE(logSays("gate shows home")) << app->log.constData();
  close();
}

TEST_F(ProgramTest, ARequiredUpdateShowsOnHomeAndDownloadOpensItsPage) {
  stack.module<devstack::CoreBackendModule>()->setUpdate(devstack::CoreBackendModule::updateOffer(true));
  auth->createAccount("ada@example.org", "correct horse 1", true);
  start();
  auto c = face("signIn");
  typeInto(c["email"], "ada@example.org");
  typeInto(c["password"], "correct horse 1");
  xdotool({"key", "Return"});
  ASSERT_TRUE(logSays("gate shows home")) << app->log.constData();
  const QPoint download = logged("update dialog shown required=1 download=");
  spin(300);
  screenshot("signin_program_update_required.png");
  // A press of Escape leaves a required update in place.
  xdotool({"key", "Escape"});
  spin(300);
  EXPECT_FALSE(readLog().contains("update dialog closed"));
  clickAt(download);
  ASSERT_TRUE(logSays("update dialog closed")) << app->log.constData();
  ASSERT_TRUE(waitUntil([&] { return !openedUrls().isEmpty(); }, 10000));
  EXPECT_EQ(openedUrls().last(), "https://vantrelle.test/download");
  close();
}

}  // namespace
