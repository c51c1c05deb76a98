// The new-session dialog, offscreen: from LaunchModal::show to its first painted frame, against a
// notice dialog opened and painted the same way; and from "Start session" to the first painted
// frame of the phone-call page, split into the backend (the summaries), the core's start
// (credentials and pipeline, stood in for) and the page, against one idle repaint of the window.
#include "bench_stats.h"
#include "silent_pipeline.h"
#include "app_dirs.h"
#include "components/launch/launch_modal.h"
#include "components/phone_session/phone_session_page.h"
#include "components/ui/app_dialog.h"
#include "components/ui/navigator.h"

#include <engine/task.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchPipeline = bench_support::SilentPipeline;

using bench_support::pumpUntil;

using bench_support::median;
QImage frame(1240, 820, QImage::Format_ARGB32_Premultiplied);

template <typename Card>
double openToFrame(QWidget& window, const std::function<void()>& open) {
  QElapsedTimer t;
  t.start();
  open();
  Card* card = nullptr;
  pumpUntil([&] { return (card = window.findChild<Card*>()) != nullptr; });
  window.render(&frame);
  const double ms = t.nsecsElapsed() / 1e6;
  if (card) Route::of(card)->pop();
  pumpUntil([&] { return !window.findChild<Card*>(); });
  return ms;
}

// What one start records of its steps, read by the loop after the page is up.
struct StartProbe {
  QElapsedTimer* clock;
  QWidget* window;
  double summariesDone = 0;
  double coreDone = 0;
  QWidget* livePage = nullptr;
};

// The backend's summary: a round trip through the event loop, as a loopback reply arrives.
QCoro::Task<QString> loopbackSummary(QString text) {
  auto waiting = engine::delay(0);
  co_await std::move(waiting);
  co_return text.left(600);
}

// The real start with the core's credentials and pipeline stood in for, timing its steps.
QCoro::Task<std::optional<QString>> probedStart(StartProbe* probe, QWidget* context, LaunchConfigRef config,
                                                ObjectDatabase db, StartFlags flags) {
  probe->summariesDone = probe->clock->nsecsElapsed() / 1e6;
  LauncherCalls lc;
  lc.wait = [](int ms) { return engine::delay(ms); };
  lc.readSettings = [](ObjectDatabase) -> QCoro::Task<std::optional<AppSettings>> { co_return std::nullopt; };
  lc.account.proxyToken = [] { return std::optional<QString>("token"); };
  lc.mintAsrCredential = [](QString) -> QCoro::Task<native::AsrStreamCredential> {
    native::AsrStreamCredential cred;
    cred.key = "key";
    cred.sessionId = "bench";
    co_return cred;
  };
  lc.voiceModelIsInstalled = [] { return false; };
  lc.voiceModelPath = [] { return QString(); };
  lc.createPipeline = [probe](const native::PipelineHandle::Options&) {
    probe->coreDone = probe->clock->nsecsElapsed() / 1e6;
    return std::make_shared<BenchPipeline>();
  };
  lc.syncSessionOpened = [](InterviewType, QString, QDateTime, QString) {};
  lc.makePhonePage = [](LivePageArgs args) -> QWidget* {
    PhoneSessionPage::Deps deps = PhoneSessionPage::Deps::real();
    deps.windowManager = [] { return nullptr; };
    deps.database = [] { return nullptr; };
    return new PhoneSessionPage(std::move(args), std::move(deps));
  };
  lc.showLivePage = [probe](QWidget*, QWidget* p, bool) {
    p->setParent(probe->window);
    p->resize(probe->window->size());
    p->show();
    probe->livePage = p;
  };
  auto starting = startSession(context, std::move(config), std::move(db), flags, std::move(lc));
  co_return co_await std::move(starting);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  setAppDirsOverrides({dir.path(), dir.path() + "/docs", {}});
  QWidget window;
  window.resize(1240, 820);
  window.show();
  pumpUntil([] { return false; }, 100);

  // Every time is of the same loop: what the test names, then the window painted once.
  constexpr int kRuns = 30;
  LaunchModalCalls calls = LaunchModalCalls::real();
  std::vector<double> dialog, notice;
  for (int i = 0; i < kRuns; ++i) {
    dialog.push_back(
        openToFrame<LaunchModal>(window, [&] { engine::spawn(LaunchModal::show(&window, nullptr, calls)); }));
    notice.push_back(
        openToFrame<AppDialog>(window, [&] { engine::spawn(showNoticeDialog(&window, "Notice", "Text")); }));
  }
  std::printf(
      "dialog open to first painted frame: %.2f ms median of %d (limit 16 ms); notice dialog the same way: "
      "%.2f ms; ratio %.2f\n",
      median(dialog), kRuns, median(notice), median(dialog) / std::max(median(notice), 1e-6));

  // Start to the live page.
  std::vector<double> total, backend, core, page, idle;
  for (int i = 0; i < 10; ++i) {
    QElapsedTimer t;
    double pageShown = 0;
    LaunchModalCalls c = LaunchModalCalls::real();
    c.microphoneReady = [](QWidget*, InterviewType, bool) -> QCoro::Task<bool> { co_return true; };
    // The backend's summary: a round trip through the event loop, as a loopback reply arrives.
    c.summarizeText = [](QString, int, QString text) { return loopbackSummary(std::move(text)); };
    StartProbe probe{&t, &window};
    c.startSession = [&probe](QWidget* context, LaunchConfigRef config, ObjectDatabase db, StartFlags flags) {
      return probedStart(&probe, context, std::move(config), std::move(db), flags);
    };
    engine::spawn(LaunchModal::show(&window, nullptr, c));
    LaunchModal* modal = nullptr;
    pumpUntil([&] { return (modal = window.findChild<LaunchModal*>()) != nullptr; });
    pumpUntil([] { return false; }, 250);
    modal->jdController().setText(QString(1000, QLatin1Char('x')));
    modal->setType(InterviewType::phoneCall);
    t.start();
    engine::spawn(modal->bootEngineAndStart());
    pumpUntil([&] { return probe.livePage != nullptr; });
    window.render(&frame);
    pageShown = t.nsecsElapsed() / 1e6;
    total.push_back(pageShown);
    backend.push_back(probe.summariesDone);
    // The core's share: the start's own 80 ms settle, then credentials and the pipeline.
    core.push_back(probe.coreDone - probe.summariesDone);
    page.push_back(pageShown - probe.coreDone);
    QElapsedTimer r;
    r.start();
    window.render(&frame);
    idle.push_back(r.nsecsElapsed() / 1e6);
    Route::of(modal)->pop();
    pumpUntil([&] { return !window.findChild<LaunchModal*>(); });
    delete probe.livePage;
  }
  std::printf(
      "start to first painted frame of the phone page: %.1f ms median (limit 1500 ms): backend %.1f ms, "
      "core start %.1f ms (80 ms settle included, credentials stood in for), page %.1f ms; one idle repaint "
      "%.2f ms; ratio %.1f\n",
      median(total), median(backend), median(core), median(page), median(idle),
      median(total) / std::max(median(idle), 1e-6));
  return 0;
}
