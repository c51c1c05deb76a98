// The home screen over 1,000 stored sessions: from construction to the first painted dashboard,
// and the processor time the idle screen takes; each against a bare page with a header (the
// former placeholder home) measured in the same run.
#include "bench_stats.h"
#include "seed_sessions.h"
#include "auth_state.h"
#include "app_dirs.h"
#include "components/home/dashboard.h"
#include "components/home/home.h"
#include "components/post_sessions/sessions_page.h"
#include "components/page_header.h"
#include "components/page_surface.h"
#include "fonts_icons.h"
#include "object_store.h"
#include "theme.h"

#include "dev_stack.h"

#include <cloud/auth.h>
#include <cloud/cloud_app.h>

#include <test_loop.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>

using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

using bench_support::cpuSeconds;
using bench_support::median;
// Runs the event loop (sleeping while there is nothing to do) for `ms`.
void idle(int ms) {
  // The nested loop keeps delivering the application's timers and events, so periodic work of the
  // open screen runs, and is counted, during the wait.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Share of one core the process used while the loop idled for `ms`.
double idleShare(int ms) {
  idle(500);  // let start-up work settle
  QElapsedTimer wall;
  wall.start();
  const double cpu0 = cpuSeconds();
  idle(ms);
  // Divides by the measured wall time because the timer may fire late. For example, 0.025 s of
  // processor time over 5 s gives 0.005, or 0.5 % of a core.
  return (cpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
}

// Returned without a parent: the caller must give it one, which then owns it. The header already
// belongs to the page through the layout.
QWidget* placeholder() {
  auto* page = new PageSurface;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new AppPageHeader(QStringLiteral("Home"), QStringLiteral("Signed in as ada@example.org")));
  layout->addStretch();
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Points at a socket that does not exist, so nothing here reaches the desktop's session bus.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  QApplication app(argc, argv);
  registerAppFonts();
  AppColors::setActive(AppPalette::light());
  QTemporaryDir dir;
  // Redirects the application's directories into the temporary one before AuthState exists and a
  // database is opened.
  setAppDirsOverrides(AppDirsOverrides{dir.path() + "/support", dir.path() + "/Documents", {}});
  devstack::DevStack stack;
  if (!stack.start()) return 1;
  const auto env = stack.environment();
  // Exported before the cloud app is initialised, so code reading these variables from then on
  // finds the stack's values.
  for (auto it = env.begin(); it != env.end(); ++it) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
  cloud::CloudApp::initialize(cloud::CloudOptions::fromBuild());
  auto state = std::make_unique<AuthState>();
  // The database appears some time after AuthState is constructed, and everything below needs it
  // to be non-null.
  waitUntil([] { return currentDatabase() != nullptr; }, 10000);
  ObjectDatabase db = currentDatabase();
  // No checks from the benchmark's home screens.
  homeServices().checkForUpdate = [](QWidget*) -> QCoro::Task<void> { co_return; };
  // Both hooks are replaced before the first Home is constructed, with coroutines that finish at
  // once.
  homeServices().maybeShowOnboarding = [](QWidget*) -> QCoro::Task<void> { co_return; };

  std::fprintf(stderr, "Filling the database...\n");
  const QDateTime t0 = QDateTime::currentDateTime().addDays(-400);
  bench_support::putSessions(db, 1000, [&](int i) {
    Session s = bench_support::pastSession(i, t0);
    // Session 7 gets an evaluation with score 7, while session 9, a multiple of 3, gets none.
    if (i % 3)
      s.evaluationJson =
          QStringLiteral(R"({"overallScore":%1,"performanceBand":"strong","summary":"Steady answers.",)"
                         R"("strengths":["Clear"],"nextSteps":["Numbers"],"dimensions":[{"name":"Depth","score":70}]})")
              .arg(i % 100);
    return s;
  });

  // The home screen's two pages that read the whole list, each on its own.
  std::vector<double> dashboardAlone, sessionsAlone;
  for (int k = 0; k < 3; ++k) {
    {
      QWidget host;
      host.resize(1240, 820);
      QElapsedTimer t;
      // Starts after the host is set up, so the sample holds the page's construction, loading and
      // painting but not the window's construction.
      t.start();
      auto* d = new Dashboard({.db = db}, &host);
      d->resize(host.size());
      host.show();
      // The count must match the number of sessions stored above, or the wait runs to its
      // 30-second limit.
      waitUntil([&] { return d->model().sessionCount == 1000; }, 30000);
      host.grab();
      dashboardAlone.push_back(t.nsecsElapsed() / 1e6);
    }
    {
      QWidget host;
      host.resize(1240, 820);
      QElapsedTimer t;
      t.start();
      auto* p = new SessionsPage(db, &host);
      p->resize(host.size());
      host.show();
      waitUntil([&] { return p->shown() == SessionsPage::Shown::list; }, 30000);
      host.grab();
      sessionsAlone.push_back(t.nsecsElapsed() / 1e6);
    }
  }
  std::vector<double> base, ours;
  double baseIdle = 0, homeIdle = 0;
  // Baseline and home alternate within a round, so a slow spell of the machine tends to touch
  // both. Each block's host is gone before the next block starts.
  for (int round = 0; round < 7; ++round) {
    {
      QWidget host;
      host.resize(1240, 820);
      QElapsedTimer t;
      t.start();
      QWidget* page = placeholder();
      // Parented before the host is shown, so it appears along with the host and is deleted with
      // it. It loads nothing, hence no wait before the grab.
      page->setParent(&host);
      page->resize(host.size());
      host.show();
      host.grab();
      base.push_back(t.nsecsElapsed() / 1e6);
      // Measured in the first round only, as it takes 5.5 seconds, and after the paint sample is
      // stored, while the page is still open.
      if (round == 0) baseIdle = idleShare(5000);
    }
    {
      QWidget host;
      host.resize(1240, 820);
      QElapsedTimer t;
      t.start();
      auto* home = new Home(*state, &host);
      home->resize(host.size());
      host.show();
      // Ready means that the dashboard has counted every session; the sample does not wait for
      // Home's other pages.
      waitUntil([&] { return home->dashboard()->model().sessionCount == 1000; }, 30000);
      host.grab();
      ours.push_back(t.nsecsElapsed() / 1e6);
      if (round == 0) homeIdle = idleShare(5000);
    }
    // Lets events left over from the closed home run before the next baseline is timed.
    spin(50);
  }
  std::printf("\nbaseline: a bare page with a header (the former placeholder home)\n");
  std::printf("%-52s %9.2f ms vs %7.2f ms (ratio %.1f; limit 150 ms)\n",
              "home to first painted dashboard, 1,000 sessions", median(ours), median(base),
              median(ours) / median(base));
  std::printf("%-52s %9.2f ms\n", "  the dashboard page alone", median(dashboardAlone));
  std::printf("%-52s %9.2f ms\n", "  the sessions page alone", median(sessionsAlone));
  // The shares are fractions of one core, so 0.004 prints as 0.400 %.
  std::printf("%-52s %8.3f %% vs %6.3f %% of one core (limit 0.5 %%)\n", "idle home over 5 s", homeIdle * 100,
              baseIdle * 100);
  // Each Home held a reference to this state and went with its host, so it can be released here,
  // ahead of the store reset.
  state.reset();
  runTask(resetObjectStoreForTesting());
  return 0;
}
