// The settings dialog's speed, each against an empty dialog measured in the same run:
// 1. opening: from the call that shows it to its first painted frame (baseline: an empty card of
//    the same size shown the same way);
// 2. switching to a destination never visited: from the press to the new section's first paint
//    (baseline: the empty card switching to a fresh empty page);
// 3. CPU: the dialog on the Audio section, both level meters running on the real core while a tone
//    plays into both devices, against the empty dialog shown for as long.
// Needs a sound server for 3 (bench/settings.sh starts a private one).
#include "bench_stats.h"
#include "components/settings/audio_section.h"
#include "components/settings/settings_dialog.h"
#include "components/ui/app_dialog.h"
#include "app_dirs.h"
#include "fonts_icons.h"
#include "object_store.h"
#include "native/core_lib.h"
#include "theme.h"

#include <engine/task.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QElapsedTimer gClock;
qint64 gStart = 0, gPainted = 0;
QString gWatched;  // object name whose first paint ends a sample

// Notes the first paint of the watched widget after a sample started.
class PaintWatch : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && gPainted == 0 && !gWatched.isEmpty() && o->objectName() == gWatched)
      gPainted = gClock.nsecsElapsed();
    return false;
  }
};

void runLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

using bench_support::pumpUntil;

using bench_support::cpuSeconds;
using bench_support::median;
double cpuShare(int ms) {
  const double c0 = cpuSeconds();
  QElapsedTimer t;
  t.start();
  runLoop(ms);
  return (cpuSeconds() - c0) / (t.elapsed() / 1000.0);
}

// The baseline: a card of the settings dialog's size holding a stack of empty pages.
class EmptyCard : public DialogCard {
 public:
  explicit EmptyCard(DialogRoute* route) : route_(route) {
    setObjectName(QStringLiteral("EmptyCard"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget;
    stack->addWidget(new QWidget);
    l->addWidget(stack);
  }
  double maxCardWidth() const override { return 920; }
  QColor shadowColor() const override { return QColor(0, 0, 0, 107); }
  QSize sizeHint() const override { return {920, 640}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int) const override { return 640; }
  void close() { route_->pop(false); }
  // A page never shown before, named so that its first paint is seen.
  void switchToNewPage(const QString& name) {
    auto* page = new QWidget;
    page->setObjectName(name);
    page->setAutoFillBackground(true);
    stack->addWidget(page);
    stack->setCurrentWidget(page);
  }
  QStackedWidget* stack;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), AppColors::canvas());
  }

 private:
  DialogRoute* route_;
};

QCoro::Task<void> showEmpty(QWidget* context, EmptyCard** out) {
  DialogRoute::Builder builder = [out](DialogRoute& route) -> QWidget* { return *out = new EmptyCard(&route); };
  auto showing = showAppDialog<bool>(context, std::move(builder));
  co_await std::move(showing);
}

SettingsDialog* openSettings(QWidget* window, const ObjectDatabase& db) {
  engine::spawn(SettingsDialog::show(window, nullptr, db), "bench settings");
  SettingsDialog* d = nullptr;
  pumpUntil([&] { return (d = window->findChild<SettingsDialog*>()) != nullptr; });
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  registerAppFonts();
  AppColors::setActive(AppPalette::light());
  QTemporaryDir dir;
  setAppDirsOverrides({dir.filePath("support"), dir.filePath("Documents"), {}});
  const bool withSound = !qEnvironmentVariableIsEmpty("PULSE_SERVER");
  bool core = false;
  try {
    QCoro::waitFor(native::CoreLib::instance().init());
    core = true;
  } catch (const std::exception& e) {
    std::printf("the core did not start (%s): the sections that ask it will fail\n", e.what());
  }
  ObjectDatabase db = QCoro::waitFor(openObjectStoreForUser(QStringLiteral("bench")));
  PaintWatch watch;
  app.installEventFilter(&watch);
  gClock.start();
  QWidget window;
  window.resize(1240, 820);
  window.show();
  runLoop(200);

  constexpr int kRounds = 15;
  auto sample = [](const QString& name, const std::function<void()>& act) {
    gWatched = name;
    gPainted = 0;
    gStart = gClock.nsecsElapsed();
    act();
    pumpUntil([] { return gPainted != 0; });
    gWatched.clear();
    return (gPainted - gStart) / 1e6;
  };

  // 1 and 2 on the empty card.
  std::vector<double> emptyOpen, emptySwitch;
  for (int i = 0; i < kRounds; ++i) {
    EmptyCard* card = nullptr;
    emptyOpen.push_back(
        sample(QStringLiteral("EmptyCard"), [&] { engine::spawn(showEmpty(&window, &card), "bench empty"); }));
    runLoop(300);
    for (int p = 0; p < 6; ++p)
      emptySwitch.push_back(
          sample(QStringLiteral("page%1").arg(p), [&] { card->switchToNewPage(QStringLiteral("page%1").arg(p)); }));
    card->close();
    runLoop(400);
  }

  // 1 and 2 on the settings dialog: each round opens it anew and visits every other destination once.
  std::vector<double> settingsOpen, settingsSwitch;
  std::vector<std::vector<double>> perDest(kSettingsDests.size());
  for (int i = 0; i < kRounds; ++i) {
    SettingsDialog* d = nullptr;
    settingsOpen.push_back(sample(QStringLiteral("SettingsDialog"), [&] { d = openSettings(&window, db); }));
    runLoop(300);
    for (std::size_t k = 1; k < kSettingsDests.size(); ++k) {
      const SettingsDest dest = kSettingsDests[k];
      // The section's first paint: it is named once built, before the loop paints it.
      const double ms = sample(QStringLiteral("benchSection"), [&] {
        d->select(dest);
        d->section(dest)->setObjectName(QStringLiteral("benchSection"));
      });
      d->section(dest)->setObjectName({});
      settingsSwitch.push_back(ms);
      perDest[k].push_back(ms);
    }
    d->close();
    runLoop(400);
  }
  const double eo = median(emptyOpen), so = median(settingsOpen), es = median(emptySwitch), ss = median(settingsSwitch);
  std::printf("open to first painted frame: settings %.2f ms, empty dialog %.2f ms, ratio %.2f (budget 30 ms)\n", so,
              eo, eo > 0 ? so / eo : 0.0);
  std::printf("switch to a never-visited section: settings %.2f ms, empty dialog %.2f ms, ratio %.2f (budget 30 ms)\n",
              ss, es, es > 0 ? ss / es : 0.0);
  for (std::size_t k = 1; k < kSettingsDests.size(); ++k) {
    auto v = perDest[k];
    std::sort(v.begin(), v.end());
    std::printf("  %-16s median %.2f ms, worst %.2f ms\n", settingsDestLabel(kSettingsDests[k]).toUtf8().constData(),
                median(v), v.empty() ? 0 : v.back());
  }

  // 3. CPU of the two meters.
  if (!withSound || !core) {
    std::printf("cpu: skipped, no private sound server or no core (run bench/settings.sh)\n");
    return 0;
  }
  constexpr int kWindowMs = 5000;
  EmptyCard* card = nullptr;
  engine::spawn(showEmpty(&window, &card), "bench empty");
  runLoop(500);
  QProcess tone;
  tone.start("bash", {"-c",
                      "while :; do sox -q -n -r 16000 -c 1 -b 16 -t wav - synth 2 sine 440 vol 0.5 | "
                      "tee >(paplay -d vmic_sink) | paplay -d vsink; done"});
  runLoop(500);
  const double empty = cpuShare(kWindowMs);
  card->close();
  runLoop(400);
  SettingsDialog* d = openSettings(&window, db);
  d->select(SettingsDest::audio);
  auto* audio = static_cast<AudioSection*>(d->section(SettingsDest::audio));
  pumpUntil([&] { return !audio->loading(); });
  runLoop(500);
  const double shown = cpuShare(kWindowMs);
  const bool moved = audio->micMeter()->peak() > 0 || audio->systemMeter()->peak() > 0;
  tone.kill();
  tone.waitForFinished(2000);
  const double meters = std::max(0.0, shown - empty);
  std::printf(
      "cpu, settings on Audio with both meters running: %.2f %% of one core; empty dialog %.2f %%; "
      "the meters add %.2f %% (target <= 0.5 %%) %s%s\n",
      shown * 100, empty * 100, meters * 100, meters <= 0.005 ? "ok" : "OVER", moved ? "" : " [no level arrived]");
  std::printf("ratio added / target: %.2f\n", meters / 0.005);
  d->close();
  runLoop(300);
  return 0;
}
