// The real program on a private X display with openbox, against the dev stack, driven from
// outside as a user would: two-step sign-up, the verification link, home and the account menu;
// browser sign-in through the loopback; a required update. The program says where its controls
// are in its log; a stand-in desktop opener records what it was asked to open.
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

#include <optional>

using testing_support::artifactsDir;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

using X = testing_support::XDisplay;

void xdotool(const QStringList& args) { ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString(); }

void screenshot(const QString& name) {
  QDir().mkpath(artifactsDir());
  EXPECT_EQ(QProcess::execute("import", {"-window", "root", QDir(artifactsDir()).filePath(name)}), 0);
}

// One HTTP exchange on the test's own loop (the dev stack answers on the same loop).
struct Answer {
  int status = 0;
  QByteArray body;
};
Answer http(const QString& method, const QUrl& url, const QByteArray& body = {}, const QByteArray& type = {}) {
  QNetworkAccessManager nam;
  QNetworkRequest req(url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (!type.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, type);
  QNetworkReply* reply = method == "POST" ? nam.post(req, body) : nam.get(req);
  EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10000));
  Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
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
    QDir().mkpath(home.path() + "/data/com.tovrin.vantrelle");
    QFile tour(home.path() + "/data/com.tovrin.vantrelle/" + kOnboardingFlagName);
    ASSERT_TRUE(tour.open(QIODevice::WriteOnly));
    tour.write("2026-01-01T00:00:00.000");
    tour.close();
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(5000);
    }
  }

  void start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto stackEnv = stack.environment();
    for (auto it = stackEnv.begin(); it != stackEnv.end(); ++it) env.insert(it.key(), it.value());
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("PATH", bin.path() + ":" + env.value("PATH"));
    env.insert("QT_LOGGING_RULES", "vantrelle.*.info=true");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QDir(QCoreApplication::applicationDirPath()).filePath("vantrelle"), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return (window = x.windowOf(program.processId())).has_value(); }, 30000)) << readLog().constData();
  }
  QByteArray readLog() {
    log += program.readAll();
    return log;
  }
  bool logSays(const QString& text, int ms = 20000) {
    const qsizetype from = log.size();
    return waitUntil([&] { return readLog().indexOf(text.toUtf8(), 0) >= 0 && (from >= 0); }, ms);
  }
  // The controls of the latest report of a face ("face signUp email=620,300 ..."), on screen.
  QHash<QString, QPoint> face(const QString& key) {
    QHash<QString, QPoint> out;
    const QByteArray marker = "face " + key.toUtf8() + " ";
    EXPECT_TRUE(waitUntil([&] { return readLog().contains(marker); }, 20000)) << key.toStdString() << "\n" << log.constData();
    const qsizetype at = log.lastIndexOf(marker);
    if (at < 0) return out;
    const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
    const QPoint origin = x.geometry(*window).topLeft();
    static const QRegularExpression pair(QStringLiteral("(\\w+)=(\\d+),(\\d+)"));
    for (auto m = pair.globalMatch(QString::fromUtf8(line)); m.hasNext();) {
      const auto hit = m.next();
      out[hit.captured(1)] = origin + QPoint(hit.captured(2).toInt(), hit.captured(3).toInt());
    }
    return out;
  }
  QPoint logged(const QString& pattern) {
    const QRegularExpression re(pattern + QStringLiteral("(\\d+),(\\d+)"));
    QRegularExpressionMatch m;
    EXPECT_TRUE(waitUntil([&] { return (m = re.match(QString::fromUtf8(readLog()))).hasMatch(); }, 20000)) << log.constData();
    QPoint last;
    for (auto it = re.globalMatch(QString::fromUtf8(log)); it.hasNext();) {
      const auto hit = it.next();
      last = QPoint(hit.captured(1).toInt(), hit.captured(2).toInt());
    }
    return x.geometry(*window).topLeft() + last;
  }
  void clickAt(QPoint p) {
    xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    spin(150);
  }
  void typeInto(QPoint field, const QString& text) {
    clickAt(field);
    xdotool({"type", "--delay", "5", text});
  }
  QStringList openedUrls() {
    QFile f(opened);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  void close() {
    x.close(*window);
    ASSERT_TRUE(program.waitForFinished(15000)) << readLog().constData();
    EXPECT_EQ(program.exitCode(), 0);
  }

  devstack::DevStack stack;
  devstack::AuthModule* auth = nullptr;
  devstack::BackendApiModule* backend = nullptr;
  QTemporaryDir home;
  QTemporaryDir binDir;
  QDir bin{binDir.path()};
  QString opened;
  X x;
  QProcess program;
  QByteArray log;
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
  ASSERT_TRUE(waitUntil([&] { return readLog().count("face verify ") >= 2; }, 10000)) << log.constData();
  EXPECT_FALSE(readLog().contains("gate shows home"));
  c = face("verify");

  const QString link = backend->lastLink("verify", "ada@example.org");
  ASSERT_FALSE(link.isEmpty());
  EXPECT_EQ(http("GET", QUrl(link)).status, 200);
  EXPECT_TRUE(auth->isEmailVerified("ada@example.org"));
  clickAt(c["check"]);
  ASSERT_TRUE(logSays("gate shows home")) << log.constData();
  spin(500);
  screenshot("signin_program_home.png");

  clickAt(logged("menu at "));
  const QPoint signOut = logged("signout=");
  screenshot("signin_program_account_menu.png");
  clickAt(signOut);
  ASSERT_TRUE(waitUntil([&] { return readLog().count("gate shows sign-in") >= 2; }, 20000)) << log.constData();
  close();
}

TEST_F(ProgramTest, BrowserSignInThroughTheLoopbackReachesHome) {
  start();
  auto c = face("signIn");
  clickAt(c["browser"]);
  ASSERT_TRUE(waitUntil([&] { return !openedUrls().isEmpty(); }, 10000)) << readLog().constData();
  const QString opened = openedUrls().first();
  QUrl page(opened);
  const QString local = opened.startsWith('/') ? opened : (page.isLocalFile() ? page.toLocalFile() : QString());
  if (!local.isEmpty()) {
    // The browser is handed a private page that forwards to the sign-in address.
    QFile forward(local);
    ASSERT_TRUE(forward.open(QIODevice::ReadOnly)) << page.toString().toStdString();
    const QRegularExpressionMatch to =
        QRegularExpression("url=([^\"]+)\"").match(QString::fromUtf8(forward.readAll()));
    ASSERT_TRUE(to.hasMatch());
    page = QUrl(to.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
  }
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
  ASSERT_TRUE(logSays("gate shows home")) << log.constData();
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
  ASSERT_TRUE(logSays("gate shows home")) << log.constData();
  const QPoint download = logged("update dialog shown required=1 download=");
  spin(300);
  screenshot("signin_program_update_required.png");
  // A press of Escape leaves a required update in place.
  xdotool({"key", "Escape"});
  spin(300);
  EXPECT_FALSE(readLog().contains("update dialog closed"));
  clickAt(download);
  ASSERT_TRUE(logSays("update dialog closed")) << log.constData();
  ASSERT_TRUE(waitUntil([&] { return !openedUrls().isEmpty(); }, 10000));
  EXPECT_EQ(openedUrls().last(), "https://vantrelle.test/download");
  close();
}

}  // namespace
