// What the crash-report client keeps of errors nothing catches, and how reports reach the service
// on the next start, including those of a process that died of a signal.
#include "crash/crash_reporter.h"

#include "http_server.h"
#include "test_loop.h"

#include "engine/task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <thread>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// A file that fails to open is a non-fatal failure: the result is then an empty object, so the
// caller's checks report missing values instead of the test crashing.
QJsonObject readJson(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return QJsonDocument::fromJson(f.readAll()).object();
}

QCoro::Task<void> nothing() { co_return; }

// An application that reports an error from inside (the handlers are in place by then), then fails.
QCoro::Task<void> failingApplication(bool* ran) {
  *ran = true;
  // Reporting before the throw gives the test a way to see that handlers were installed before the
  // application ran.
  engine::reportUncaught(std::make_exception_ptr(std::runtime_error("inside")), "inside");
  throw std::runtime_error("start-up failed");
  // Never reached, but it makes this function a coroutine: the throw above is then kept in the
  // task and surfaces where the task is awaited, not at the call.
  co_return;
}

// The message start() failed with, or empty.
QCoro::Task<QString> failureOfStart(crash::CrashOptions options, std::function<QCoro::Task<void>()> application) {
  // Turns the failure into a plain value so that a test can compare it. Only std::runtime_error is
  // caught; another type would pass through the task to runTask.
  try {
    co_await crash::start(std::move(options), std::move(application));
  } catch (const std::runtime_error& e) {
    co_return QString::fromUtf8(e.what());
  }
  co_return QString();
}

// Gives each test a reports directory of its own. TearDown resets the reporter before the
// directory member is destroyed, so the reporter's state ends while its files still exist.
// startWith overrides whatever directory the given options name and returns once an application
// that does nothing has finished.
class CrashReporter : public ::testing::Test {
 protected:
  void TearDown() override { crash::resetForTesting(); }
  void startWith(crash::CrashOptions options) {
    options.reportsDirectory = dir.path();
    runTask(crash::start(std::move(options), &nothing));
  }
  QTemporaryDir dir;
};

TEST_F(CrashReporter, ErrorEscapingADetachedTaskIsReportedAndTheLoopGoesOn) {
  crash::CrashOptions options;
  options.release = "1.0.45";
  options.printBreadcrumbs = false;
  startWith(options);
  crash::setUser(QStringLiteral("uid-42"));

  qDebug() << "opening the guest database";
  engine::spawn(
      []() -> QCoro::Task<void> {
        // The delay makes the task suspend, so the throw happens later from the event loop, when
        // spawn has already returned and no caller is left to catch it.
        co_await engine::delay(1);
        throw std::runtime_error("exchange failed: Bearer eyJhbGciOi.secret and refresh_token=abc123");
      }(),
      "token refresh");
  // A timer that fires well after the throw shows that the loop survived it; waiting for the
  // report alone would not prove that.
  bool later = false;
  QTimer::singleShot(50, [&] { later = true; });
  ASSERT_TRUE(waitUntil([&] { return later && crash::pendingReports().size() == 1; }));

  const QJsonObject report = readJson(crash::pendingReports().front());
  EXPECT_EQ(report["exception"]["type"].toString(), "std::runtime_error");
  const QString value = report["exception"]["value"].toString();
  // The prefix shows that the readable part of the message is kept and the bearer token replaced.
  // The two checks after it cover the rest of the text, including the refresh token's value.
  EXPECT_TRUE(value.startsWith("exchange failed: Bearer [removed]")) << value.toStdString();
  EXPECT_FALSE(value.contains("abc123")) << value.toStdString();
  EXPECT_FALSE(value.contains("secret")) << value.toStdString();
  EXPECT_EQ(report["where"].toString(), "token refresh");
  EXPECT_EQ(report["user"]["id"].toString(), "uid-42");
  EXPECT_EQ(report["release"].toString(), "1.0.45");
  EXPECT_FALSE(report.contains("breadcrumbs")) << "debug log lines are kept out of reports";

  // The user is read when a report is made: clearing it affects the second report, while the first
  // one on disk has already been checked with its id. The new report is expected last in the
  // pending list.
  crash::setUser(std::nullopt);
  engine::reportUncaught(std::make_exception_ptr(std::logic_error("second")), "here");
  ASSERT_EQ(crash::pendingReports().size(), 2);
  EXPECT_FALSE(readJson(crash::pendingReports().back()).contains("user")) << "a signed-out report has no user";
}

TEST_F(CrashReporter, BreadcrumbsWhenEnabledHoldLogLines) {
  // Default options leave breadcrumbs on. The line has to be logged before the error, since a
  // report holds only what came before it.
  startWith({});
  qDebug() << "opening the guest database";
  engine::reportUncaught(std::make_exception_ptr(std::runtime_error("x")), "here");
  ASSERT_EQ(crash::pendingReports().size(), 1);
  const QJsonArray crumbs = readJson(crash::pendingReports().front())["breadcrumbs"].toArray();
  const bool kept = std::any_of(crumbs.begin(), crumbs.end(), [](const QJsonValue& c) {
    return c["message"].toString().contains("opening the guest database");
  });
  EXPECT_TRUE(kept);
}

TEST_F(CrashReporter, StartRunsTheApplicationAfterInstallingAndPassesItsFailureOn) {
  crash::CrashOptions options;
  options.reportsDirectory = dir.path();
  bool ran = false;
  // One report, not two: the error reported from inside is stored, while the start-up failure goes
  // to the caller of start() without adding a report of its own.
  EXPECT_EQ(runTask(failureOfStart(options, std::bind_front(&failingApplication, &ran))), "start-up failed");
  EXPECT_TRUE(ran);
  EXPECT_EQ(crash::pendingReports().size(), 1);
}

// The key is the part before the @ and the project is the path, so ".../42" becomes
// "/api/42/store/" on the same scheme, host and port. When a part is missing or the scheme is not
// HTTP, both the address and the key come back empty, never just one of them.
TEST(CrashEndpoint, AddressOfADsn) {
  struct Case {
    const char* dsn;
    const char* url;
    const char* key;
  };
  const Case cases[] = {
      {"https://0123456789abcdef0123456789abcdef@ingest.example.org/42", "https://ingest.example.org/api/42/store/",
       "0123456789abcdef0123456789abcdef"},
      {"http://k@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/store/", "k"},
      {"https://ingest.example.org/42", "", ""},  // no key
      {"https://k@ingest.example.org/", "", ""},  // no project
      {"ftp://k@host/1", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const crash::Endpoint e = crash::endpointOf(QString::fromLatin1(c.dsn));
    EXPECT_EQ(e.url, QString::fromLatin1(c.url)) << c.dsn;
    EXPECT_EQ(e.publicKey, QString::fromLatin1(c.key)) << c.dsn;
  }
}

// The child half of the next test: start the reporter, then die the way the environment says.
TEST(CrashChild, DiesAsAsked) {
  const QString mode = qEnvironmentVariable("CRASH_CHILD_MODE");
  // In an ordinary run of the whole suite the variable is unset, so the test skips itself; without
  // this it would start a reporter on an empty directory name.
  if (mode.isEmpty()) GTEST_SKIP() << "runs only as the child of FatalEndOfAChildLeavesAReportTheNextStartSends";
  const QString directory = qEnvironmentVariable("CRASH_CHILD_DIR");
  crash::CrashOptions options;
  options.reportsDirectory = directory;
  options.release = "1.0.45";
  runTask(crash::start(options, &nothing));
  // User and release are set before the process dies, because the parent checks that both reached
  // the report.
  crash::setUser(QStringLiteral("uid-7"));
  if (mode == "signal") std::raise(SIGSEGV);
  if (mode == "terminate") {
    // An exception that leaves a thread's function calls std::terminate, which ends the whole
    // process, so join() does not return here.
    std::thread([] { throw std::runtime_error("unhandled in a thread"); }).join();
  }
}

// Runs this same test program twice as a child, once for each way of dying, with both children
// writing into this fixture's directory. The parent then starts its own reporter there with a DSN
// that points at a local server, and expects both reports to arrive and their files to go.
TEST_F(CrashReporter, FatalEndOfAChildLeavesAReportTheNextStartSends) {
  std::vector<devstack::HttpRequest> received;
  devstack::HttpServer server;
  server.route("POST", "/api/7/store/", [&](const devstack::HttpRequest& r) {
    received.push_back(r);
    return devstack::HttpResponse::json(QJsonObject{{"id", "ok"}});
  });
  ASSERT_TRUE(server.listen());

  for (const char* mode : {"signal", "terminate"}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CRASH_CHILD_MODE", mode);
    env.insert("CRASH_CHILD_DIR", dir.path());
    // The sanitizers would otherwise take the signal for themselves.
    env.insert("ASAN_OPTIONS", "handle_segv=0:handle_abort=0:allow_user_segv_handler=1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CrashChild.*"});
    ASSERT_TRUE(child.waitForFinished(20000));
    // CrashExit means the child ended by a signal. A handler that wrote its report and then exited
    // normally would fail here, as would a child that skipped its test.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << mode << child.readAllStandardError().toStdString();
  }
  const QStringList pending = crash::pendingReports();
  // Not started in this process yet: point the directory at the child's by starting.
  crash::CrashOptions options;
  options.dsn = QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/7").arg(server.port());
  startWith(options);
  // Both files must still be listed when start() returns; the wait below then lets the loop
  // deliver them and expects the list to empty.
  ASSERT_EQ(crash::pendingReports().size(), 2);
  ASSERT_TRUE(waitUntil([&] { return received.size() == 2 && crash::pendingReports().isEmpty(); }, 10000));

  QStringList kinds;
  for (const devstack::HttpRequest& r : received) {
    EXPECT_EQ(r.header("x-crash-key"), "0123456789abcdef0123456789abcdef");
    const QJsonObject event = r.json().object();
    EXPECT_EQ(event["user"]["id"].toString(), "uid-7");
    EXPECT_EQ(event["release"].toString(), "1.0.45");
    EXPECT_EQ(event["level"].toString(), "fatal");
    kinds << event["exception"]["type"].toString() + ": " + event["exception"]["value"].toString();
  }
  // The order of delivery is not part of the test, so the texts are sorted before they are
  // compared.
  kinds.sort();
  EXPECT_EQ(kinds, QStringList({"signal: signal 11", "std::runtime_error: unhandled in a thread"}));
}

// Starts the reporter twice in one process. The first start has no DSN and only stores a report;
// the second finds that file and meets a server answering 503, so nothing counts as sent and the
// file stays.
TEST_F(CrashReporter, ReportsTheServiceRefusesStayForTheNextStart) {
  devstack::HttpServer server;
  server.route("POST", "/api/7/store/",
               [](const devstack::HttpRequest&) { return devstack::HttpResponse::error(503, "busy"); });
  ASSERT_TRUE(server.listen());
  crash::CrashOptions options;
  options.reportsDirectory = dir.path();
  runTask(crash::start(options, &nothing));
  engine::reportUncaught(std::make_exception_ptr(std::runtime_error("x")), "here");
  // Stands in for the end of the process: the reporter's state is dropped while the report file
  // remains for the second start.
  crash::resetForTesting();

  options.dsn = QStringLiteral("http://k@127.0.0.1:%1/7").arg(server.port());
  runTask(crash::start(options, &nothing));
  EXPECT_EQ(runTask(crash::sendPendingReports()), 0);
  EXPECT_EQ(crash::pendingReports().size(), 1);
}

}  // namespace
