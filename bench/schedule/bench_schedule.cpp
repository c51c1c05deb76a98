// The upcoming page of a signed-in account against the dev stack (on a thread of its own, so the
// main thread's CPU time is the program's): how long a change written by another client takes to
// reach the repainted page, beside a bare watch of the same collection on the same client seeing
// the same change at the same poll; and
// the page's CPU time while it sits idle and polls, beside a bare watch polling alone.
#include "bench_stats.h"
#include "app_dirs.h"
#include "auth_state.h"
#include "components/upcoming/prepared_sessions.h"
#include "components/page_surface.h"
#include "components/upcoming/upcoming_page.h"
#include "dev_stack.h"

#include <cloud/auth.h>
#include <cloud/firestore.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {

class StackThread : public QThread {
 public:
  void run() override {
    devstack::DevStack stack;
    stack.start();
    env = stack.environment();
    ready.release();
    exec();
  }
  QSemaphore ready;
  QMap<QString, QString> env;
};

void waitFor(const std::function<bool()>& done) {
  // Blocks between events as the program's loop does, so idle waiting costs no CPU time.
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* out) {
  *out = co_await std::move(task);
}
QCoro::Task<void> captureVoid(QCoro::Task<void> task, bool* done) {
  co_await std::move(task);
  *done = true;
}
template <typename T>
T run(QCoro::Task<T> task) {
  std::optional<T> out;
  auto c = capture(std::move(task), &out);
  waitFor([&] { return out.has_value(); });
  return std::move(*out);
}
void run(QCoro::Task<void> task) {
  bool done = false;
  auto c = captureVoid(std::move(task), &done);
  waitFor([&] { return done; });
}

double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

using bench_support::median;
// Notes the first paint of the card of one session id.
class PaintSpy : public QObject {
 public:
  QString id;
  std::optional<qint64> paintedAt;
  QElapsedTimer* clock = nullptr;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && !paintedAt) {
      if (auto* card = qobject_cast<ScheduledSessionCard*>(o); card && card->props().session.id == id)
        paintedAt = clock->nsecsElapsed();
    }
    return false;
  }
};

struct Client {
  std::unique_ptr<cloud::CloudApp> app;
  std::unique_ptr<cloud::Auth> auth;
  std::unique_ptr<cloud::Firestore> db;
  Client() {
    auto options = cloud::CloudOptions::fromBuild();
    app = std::make_unique<cloud::CloudApp>(options);
    auth = std::make_unique<cloud::Auth>(*app, std::make_unique<cloud::MemoryTokenStore>());
    db = std::make_unique<cloud::Firestore>(*app, auth.get());
  }
  cloud::CollectionRef scheduled(const QString& uid) const {
    return db->collection("Users").doc(uid).collection("Scheduled");
  }
};

QVariantMap planned(const QString& title, const QDateTime& start) {
  return {{"title", title}, {"interviewType", "technical"}, {"startTime", start.toUTC()}, {"state", "planned"}};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  QTemporaryDir data;
  setAppDirsOverrides(AppDirsOverrides{data.path() + "/support", data.path() + "/Documents", {}});
  StackThread stack;
  stack.start();
  stack.ready.acquire();
  for (auto it = stack.env.begin(); it != stack.env.end(); ++it)
    qputenv(it.key().toUtf8().constData(), it.value().toUtf8());

  constexpr int kPollMs = 1000;
  Client program, writer, bare;
  const QString uid = run(program.auth->createUserWithEmailAndPassword("bench@example.com", "secret1")).uid;
  run(writer.auth->signInWithEmailAndPassword("bench@example.com", "secret1"));
  run(bare.auth->signInWithEmailAndPassword("bench@example.com", "secret1"));
  const QDateTime now = QDateTime::currentDateTime();
  for (int i = 0; i < 20; ++i)
    run(writer.db->set(writer.scheduled(uid).doc(QStringLiteral("s%1").arg(i)),
                       planned(QStringLiteral("Round %1").arg(i), now.addSecs(3600 * (i + 1)))));

  PreparedSessionCalls calls = PreparedSessionCalls::real();
  calls.watchAll = [&](const QString& id, ScheduledWatchErrors onError) {
    return watchScheduledSessions(*program.db, id, std::move(onError));
  };
  calls.watchPlanned = [&](const QString& id, ScheduledWatchErrors onError) {
    return watchPlannedSessions(*program.db, id, std::move(onError));
  };
  setPreparedSessionCallsForTesting(calls);
  program.db->setPollIntervalMs(kPollMs);
  bare.db->setPollIntervalMs(kPollMs);

  AuthState state(*program.auth, *program.db);
  waitFor([&] { return state.uid() == uid; });
  std::fprintf(stderr, "signed in\n");
  PageSurface window;
  window.resize(1100, 900);
  auto* column = new QVBoxLayout(&window);
  auto* page = new UpcomingPage(state, nullptr);
  column->addWidget(page);
  window.show();
  waitFor([&] { return page->sessions().size() == 20; });
  std::fprintf(stderr, "page loaded\n");

  // A cloud change to the repainted page, and the same change seen by a bare watch.
  int bareSeen = 0;
  std::optional<qint64> bareAt;
  QElapsedTimer clock;
  clock.start();
  // The baseline watch rides on the page's own client, so both wait for the same poll.
  engine::Subscription bareWatch = program.db->watch(program.scheduled(uid)).listen([&](cloud::QuerySnapshot snapshot) {
    if (int(snapshot.docs.size()) != bareSeen) {
      bareSeen = int(snapshot.docs.size());
      bareAt = clock.nsecsElapsed();
    }
  });
  waitFor([&] { return bareSeen == 20; });
  PaintSpy spy;
  spy.clock = &clock;
  qapp.installEventFilter(&spy);
  std::vector<double> pageMs, bareMs, builtMs;
  for (int i = 0; i < 10; ++i) {
    spy.id = QStringLiteral("new%1").arg(i);
    spy.paintedAt.reset();
    bareAt.reset();
    // Off the poll's beat, so that the samples spread over the interval.
    const qint64 offset = (i * 373) % kPollMs;
    QElapsedTimer pause;
    pause.start();
    waitFor([&] {
      if (pause.elapsed() >= offset) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      return false;
    });
    const qint64 t0 = clock.nsecsElapsed();
    run(writer.db->set(writer.scheduled(uid).doc(spy.id), planned("New " + spy.id, now.addSecs(1800 - i * 60))));
    const int builds = page->builds();
    std::optional<qint64> builtAt;
    waitFor([&] {
      if (!builtAt && page->builds() != builds) builtAt = clock.nsecsElapsed();
      return spy.paintedAt && bareAt;
    });
    builtMs.push_back(((builtAt ? *builtAt : *spy.paintedAt) - t0) / 1e6);
    std::fprintf(stderr, "change %d\n", i);
    pageMs.push_back((*spy.paintedAt - t0) / 1e6);
    bareMs.push_back((*bareAt - t0) / 1e6);
  }
  qapp.removeEventFilter(&spy);
  bareWatch.cancel();

  // Idle CPU while polling at the program's own interval: the page, then a bare watch alone.
  constexpr int kIdleMs = 20000;
  auto idleCpu = [&](const std::function<void()>& setUp) {
    setUp();
    QElapsedTimer t;
    t.start();
    const double cpu0 = threadCpuMs();
    bool over = false;
    QTimer::singleShot(kIdleMs, [&] { over = true; });
    waitFor([&] { return over; });
    return (threadCpuMs() - cpu0) / double(t.elapsed()) * 100.0;
  };
  const double pageCpu = idleCpu([&] { program.db->setPollIntervalMs(5000); });
  delete page;
  window.hide();
  engine::Subscription idleBare;
  const double bareCpu = idleCpu([&] {
    bare.db->setPollIntervalMs(5000);
    idleBare = bare.db->watch(bare.scheduled(uid)).listen([](cloud::QuerySnapshot) {});
  });
  idleBare.cancel();

  const auto maxOf = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  std::printf("cloud change to repainted upcoming page (poll every %d ms, 10 changes, 30 sessions)\n", kPollMs);
  std::printf("  %-28s median %7.1f ms  max %7.1f ms\n", "upcoming page painted", median(pageMs), maxOf(pageMs));
  std::printf("  %-28s median %7.1f ms  max %7.1f ms\n", "  of which: page rebuilt", median(builtMs), maxOf(builtMs));
  std::printf("  %-28s median %7.1f ms  max %7.1f ms\n", "baseline: bare watch", median(bareMs), maxOf(bareMs));
  std::printf("  page minus bare watch, median %.1f ms; bound %d ms: %s\n", median(pageMs) - median(bareMs),
              kPollMs + 50, maxOf(pageMs) <= kPollMs + 50 ? "met" : "MISSED");
  std::printf("idle CPU while polling every 5000 ms, %d s, main thread\n", kIdleMs / 1000);
  std::printf("  %-28s %6.3f %% of one core\n", "upcoming page, 30 sessions", pageCpu);
  std::printf("  %-28s %6.3f %% of one core (ratio %.2fx); bound 0.5 %%: %s\n", "baseline: bare watch", bareCpu,
              bareCpu > 0 ? pageCpu / bareCpu : 0.0, pageCpu <= 0.5 ? "met" : "MISSED");

  setPreparedSessionCallsForTesting(std::nullopt);
  stack.quit();
  stack.wait();
  return 0;
}
