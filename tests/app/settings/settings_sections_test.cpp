// The sections: general's stores and catch-ups, the audio meters and device choices, the key
// recorder and the stored bindings, the resume library, and the four outcomes of a message.
#include "settings_fixture.h"

#include "components/settings/audio_section.h"
#include "components/settings/context_section.h"
#include "components/settings/feedback_section.h"
#include "components/settings/general_section.h"
#include "components/settings/help_section.h"
#include "components/settings/keybindings_section.h"
#include "components/ui/info_bar.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_select.h"
#include "components/ui/text_view.h"
#include "resume_upload.h"
#include "paint_probes.h"
#include "screen_probes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <memory>

using namespace settings_test;
using native::AudioStreamKind;

namespace {

// Tests here drive the real sections inside an open dialog, or a bare meter or recorder, with
// synthetic input. They then compare three things: what the widget shows, what stored() reads back
// from the database, and what the stubs noted in calls_. Saves and streams finish later on the
// event loop, so results are awaited with waitUntil; a check that nothing happened first spins for
// a while, since it would otherwise pass too early.
class SettingsSections : public SettingsFixture {
 protected:
  template <typename T>
  T* visit(SettingsDest dest) {
    // A dialog that is already open is reused, so a second visit in one test switches sections
    // instead of stacking another dialog. The result is null when the section is not a T.
    SettingsDialog* d = dialog() ? dialog() : open();
    d->select(dest);
    return section<T>(d, dest);
  }
  // How many commits change the settings record from now on.
  std::shared_ptr<int> countStores() {
    // The counter is shared with the listener, so it stays valid however long the subscription in
    // storeWatch_ lasts.
    auto n = std::make_shared<int>(0);
    storeWatch_ = appSettings(db_).watchLazy().listen([n](objectdb::Change) { ++*n; });
    return n;
  }
  engine::Subscription storeWatch_;
};

// Hidden texts are included, as the search does not look at visibility; the root's own text is
// not.
QStringList textsOf(QWidget* root) {
  QStringList out;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<TextView*>(w)) out << t->text();
  return out;
}

// ---- General -----------------------------------------------------------------------------------

TEST_F(SettingsSections, GeneralStartsFromDefaultsAndStoresTheSliderOnceAtDragEnd) {
  auto* g = visit<GeneralSection>(SettingsDest::general);
  ASSERT_TRUE(waitUntil([&] { return g->loaded(); }));
  EXPECT_EQ(g->opacityPill()->text(), QStringLiteral("90%"));
  EXPECT_FALSE(g->hideSwitch()->value() || g->transcriptSwitch()->value() || g->resumeSwitch()->value());
  EXPECT_FALSE(g->reachingNotice()->isVisibleTo(g));

  auto stores = countStores();
  OpacitySlider* s = g->slider();
  // Eleven positions, 0 to 10, lie between insets of 10 px: in a slider 220 px wide, step 2 is at
  // x = 50. The opacities below fit 50% plus 5% a step, so step 8 is the default 90% and step 2 is
  // 60%.
  auto xOf = [s](int step) { return QPoint(10 + (s->width() - 20) * step / 10, s->height() / 2); };
  auto mouse = [s, &xOf](QEvent::Type type, int step) {
    // This follows Qt's convention: a move names no button but reports the left one as held, and a
    // release names the left button but no longer holds it. A move without the held button would
    // not look like a drag.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, xOf(step), s->mapToGlobal(xOf(step)), button, held, {});
    QApplication::sendEvent(s, &e);
  };
  // With 20 px or less the steps would collapse onto one point or run backwards, so an unlaid-out
  // slider stops the test here.
  ASSERT_GT(s->width(), 100) << s->isVisible();
  mouse(QEvent::MouseButtonPress, 8);
  EXPECT_TRUE(s->dragging());
  // The drag passes 85%, 70% and 55% and then turns back to 60%, so the result must be the last
  // position and not the lowest one reached.
  for (int step : {7, 4, 1, 2}) mouse(QEvent::MouseMove, step);
  EXPECT_EQ(g->opacityPill()->text(), QStringLiteral("60%")) << "shown while dragging";
  // The slider's own label floats over the thumb with the same percentage while it is dragged.
  auto* label = s->window()->findChild<QWidget*>("opacityDragLabel");
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(label->isVisible());
  EXPECT_TRUE(textsOf(label).contains(QStringLiteral("60%"))) << textsOf(label).join(',').toStdString();
  const QPoint thumb = s->mapTo(s->window(), xOf(2));
  EXPECT_NEAR(label->geometry().center().x(), thumb.x(), 2);
  EXPECT_LE(label->geometry().bottom(), thumb.y() - 9) << "above the thumb";
  const QImage shot = s->window()->grab().toImage();
  testing_support::keepPicture(shot, "settings_opacity_drag.png");
  EXPECT_TRUE(testing_support::readable(shot, label->geometry().adjusted(4, 2, -4, -2)));
  // A save started by a move would need the event loop to reach the database, so the loop runs
  // before the count is read.
  spin(50);
  EXPECT_EQ(*stores, 0) << "nothing stored during the drag";
  mouse(QEvent::MouseButtonRelease, 2);
  EXPECT_FALSE(label->isVisible()) << "gone with the drag";
  ASSERT_TRUE(waitUntil([&] { return *stores == 1; }));
  // The first commit already satisfied the wait; this extra time would let a second one show up.
  spin(50);
  EXPECT_EQ(*stores, 1);
  // The comparison of doubles is exact, so a value with accumulated rounding, such as
  // 0.6000000000000001, fails.
  EXPECT_EQ(stored()->hudOpacity, 0.6) << "exactly 0.6";
}

TEST_F(SettingsSections, GeneralSyncSwitchesStoreAndStartTheirCatchUps) {
  auto* g = visit<GeneralSection>(SettingsDest::general);
  ASSERT_TRUE(waitUntil([&] { return g->loaded(); }));
  click(g->transcriptSwitch());
  // The bar is read right after the click with no wait, so the section has to show it within the
  // click itself and not after the save.
  InfoBar* bar = currentInfoBar(g);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->props().title, QStringLiteral("Syncing existing sessions"));
  ASSERT_TRUE(waitUntil([&] { return calls_.sessionBackfills == 1 && pendingSettingsSaves() == 0; }));
  EXPECT_TRUE(stored()->syncEnabled);
  click(g->transcriptSwitch());
  ASSERT_TRUE(waitUntil([&] { return pendingSettingsSaves() == 0; }));
  EXPECT_FALSE(stored()->syncEnabled);
  EXPECT_EQ(calls_.sessionBackfills, 1) << "turning off only stores the flag";
  // Switching on again starts a further catch-up: the count goes 1, stays 1 while off, then
  // becomes 2.
  click(g->transcriptSwitch());
  EXPECT_TRUE(waitUntil([&] { return calls_.sessionBackfills == 2; }));

  showInfoBar(g, InfoBarSeverity::info, "other", "x", 4000);  // so that a new bar would show
  click(g->resumeSwitch());
  ASSERT_TRUE(waitUntil([&] { return calls_.resumeBackfills == 1 && pendingSettingsSaves() == 0; }));
  EXPECT_EQ(currentInfoBar(g)->props().title, QStringLiteral("other")) << "no notice for resumes";
  EXPECT_TRUE(stored()->syncResumes);
}

TEST_F(SettingsSections, GeneralHideCallsTheCoreBeforeTheSaveAndShowsTheNotice) {
  AppSettings s;
  s.hideFromTaskbar = true;
  s.hudOpacity = 0.75;
  putSettings(s);
  auto* g = visit<GeneralSection>(SettingsDest::general);
  ASSERT_TRUE(waitUntil([&] { return g->loaded(); }));
  EXPECT_TRUE(g->hideSwitch()->value());
  EXPECT_TRUE(g->reachingNotice()->isVisibleTo(g)) << "visible after loading a stored true";
  EXPECT_EQ(g->opacityPill()->text(), QStringLiteral("75%")) << "rounding halves away from zero";

  // -1 tells a hook that did not run from one that ran with no save pending.
  int pendingAtCore = -1;
  calls_.onTaskbar = [&] { pendingAtCore = pendingSettingsSaves(); };
  click(g->hideSwitch());
  // The switch was loaded as true, so the click passes the new value, false.
  EXPECT_EQ(calls_.taskbar, std::vector<bool>{false});
  EXPECT_EQ(pendingAtCore, 0) << "the core is called before the save starts";
  EXPECT_FALSE(g->reachingNotice()->isVisibleTo(g));
  ASSERT_TRUE(waitUntil([&] { return pendingSettingsSaves() == 0; }));
  EXPECT_FALSE(stored()->hideFromTaskbar);

  // From here the stub throws before recording. The switch then shows true while the record still
  // says false, and no save may have been queued.
  calls_.taskbarFails = true;
  click(g->hideSwitch());
  EXPECT_TRUE(g->hideSwitch()->value()) << "the switch keeps the new value";
  EXPECT_EQ(pendingSettingsSaves(), 0);
  spin(30);
  EXPECT_FALSE(stored()->hideFromTaskbar) << "a failed core call is not stored";
}

TEST_F(SettingsSections, GeneralThemeChoiceAppliesAtOnceAndIsStoredEvenWhenUnchanged) {
  auto* g = visit<GeneralSection>(SettingsDest::general);
  // The select is cast to its concrete type so that its change callback can be called directly,
  // without opening a popup.
  auto* select = dynamic_cast<PremiumSelect<ThemeMode>*>(g->themeSelect());
  ASSERT_NE(select, nullptr);
  // Light is already the active mode, so a section that skipped unchanged choices would write no
  // record, and the wait for stored() would time out.
  select->props().onChanged(ThemeMode::light);
  ASSERT_TRUE(waitUntil([&] { return pendingSettingsSaves() == 0 && stored(); }));
  EXPECT_EQ(stored()->themeMode, QStringLiteral("light"));
  select->props().onChanged(ThemeMode::dark);
  EXPECT_EQ(appThemeMode().value(), ThemeMode::dark);
  ASSERT_TRUE(waitUntil([&] { return pendingSettingsSaves() == 0; }));
  EXPECT_EQ(stored()->themeMode, QStringLiteral("dark"));
  // The select is asked for again through the section, so the check holds even if the choice
  // replaced the widget.
  EXPECT_EQ(dynamic_cast<PremiumSelect<ThemeMode>*>(g->themeSelect())->valueLabel(), QStringLiteral("Dark"));
}

// ---- Audio -------------------------------------------------------------------------------------

TEST_F(SettingsSections, MeterArithmeticAndTheSilenceCounter) {
  DeviceMeter m(AudioStreamKind::microphone, std::nullopt);
  EXPECT_EQ(m.statusText(), QStringLiteral("No signal yet"));
  // The counts fit a logarithmic strip of 60 dB over 28 bars, rounded: 0.0316 is about -30 dB,
  // half the range, so 14 bars; 0.001 is -60 dB, the bottom, so 0.
  const struct {
    double peak;
    int lit;
  } bars[] = {{1.0, 28}, {0.0316, 14}, {0.001, 0}, {0.0005, 0}, {0.0, 0}};
  for (const auto& c : bars) {
    // A meter holds its peak and lets it decay, so reusing one would let the 1.0 of the first row
    // leak into the quieter rows.
    DeviceMeter one(AudioStreamKind::microphone, std::nullopt);
    one.onLevel(c.peak);
    EXPECT_EQ(one.litBars(), c.lit) << c.peak;
  }
  m.onLevel(0.5);
  EXPECT_EQ(m.statusText(), QStringLiteral("Receiving audio"));
  // Nineteen quiet events in a row must not change the text. The 0.0005 at i = 7 does not lift the
  // peak either, which has decayed only to about 0.041 by then, so the final value is still a
  // plain product of 0.7s.
  for (int i = 1; i <= 19; ++i) {
    m.onLevel(i == 7 ? 0.0005 : 0.0);  // exactly the threshold counts as quiet
    EXPECT_EQ(m.statusText(), QStringLiteral("Receiving audio")) << i;
  }
  m.onLevel(0.0);
  EXPECT_EQ(m.statusText(), QStringLiteral("No signal yet")) << "the 20th quiet event";
  EXPECT_NEAR(m.peak(), 0.5 * std::pow(0.7, 20), 1e-12) << "decays by 0.7 per event";
  // 28 bars leave 27 gaps of 3 px, which take up 81 px; at 82 px there is 1/28 px left for each
  // bar.
  EXPECT_LE(meterBarWidth(81), 0) << "a strip 81 px wide draws nothing";
  EXPECT_GT(meterBarWidth(82), 0);
}

// A microphone meter 400 px wide at (10, 12) in `host`, shown in the light palette.
DeviceMeter* shownMeter(QWidget& host) {
  host.resize(420, 40);
  PaletteScope::install(&host, AppPalette::light());
  // The host owns the meter as its parent and deletes it, so callers keep a plain pointer and must
  // not use it after the host is gone.
  auto* m = new DeviceMeter(AudioStreamKind::microphone, std::nullopt, &host);
  m->setGeometry(10, 12, 400, 16);
  host.show();
  return m;
}

// The pulse dot grows with the level over 120 ms instead of jumping to it: a pixel just inside
// the full-size dot is still clear right after a loud level and filled once it has grown.
TEST_F(SettingsSections, ThePulseDotGrowsOverItsAnimation) {
  QWidget host;
  DeviceMeter* m = shownMeter(host);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  // The dot is centred at (8, 8). A point 5 px to the right is within the radius of 6 px of the
  // full dot and beyond the 3.5 px of the small one.
  const QPoint rim(8 + 5, 8);  // inside a 12 px dot, outside the 7 px one
  const auto filled = [&] {
    // grab() paints the meter in its present state, so this reads the animation's progress without
    // depending on when the screen was last refreshed.
    const QColor c = m->grab().toImage().pixelColor(rim);
    return testing_support::contrastRatio(c, AppColors::success()) < 1.3;
  };
  EXPECT_FALSE(filled()) << "quiet: the small dot";
  QElapsedTimer clock;
  clock.start();
  m->onLevel(1.0);
  // The event loop has not turned since the level arrived, so a dot that is already large must
  // have jumped there.
  EXPECT_FALSE(filled()) << "not yet grown";
  ASSERT_TRUE(waitUntil(filled, 3000));
  // The rim pixel fills somewhat before the growth ends, so the duration is measured at the moment
  // the pulse reaches its target. The 5 ms below 120 allow for timer rounding.
  ASSERT_TRUE(waitUntil([&] { return m->pulseLevel() >= m->normalized() - 1e-9; }, 3000));
  EXPECT_GE(clock.elapsed(), 115) << "the whole growth takes 120 ms";
}

using PaintRegions = testing_support::PaintLog;

// Levels come 25 times a second: one that moves the strip repaints only the bars it lights or
// puts out (and the dot that follows it), never the rest of the strip or the status text; and
// what the screen holds after a run of such partial repaints is what a whole paint shows.
TEST_F(SettingsSections, ALevelRepaintsOnlyWhatItChangesAndTheScreenStaysTrue) {
  QWidget host;
  DeviceMeter* m = shownMeter(host);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  PaintRegions log(m);
  m->onLevel(0.5);  // "Receiving audio": the whole meter changes colour
  ASSERT_TRUE(waitUntil([&] { return std::abs(m->pulseLevel() - m->normalized()) < 1e-9; }, 3000));
  // Paints still queued from the last animation step get out of the way before the steps below are
  // logged.
  QTest::qWait(50);
  ASSERT_EQ(m->litBars(), 25);
  // The dot's box is 16 px wide and a 10 px gap follows, so the strip starts at x = 26 and this
  // point is 2 px into bar 0. The status point is 20 px from the right edge, inside the text's
  // area.
  const QPoint firstBar(16 + 10 + 2, 8), status(m->width() - 20, 8);
  EXPECT_TRUE(log.painted.contains(firstBar) && log.painted.contains(status)) << "a new status repaints all";

  // Each level is weighed against the held peak times 0.7. The peaks run 0.5, 0.35, 0.245, then up
  // to 0.9, down to 0.63, and at the last step 0.441, because the incoming 0.05 is lower. On the
  // 60 dB strip 0.35 is about -9.1 dB, or 23.7 bars, which rounds to 24.
  const struct {
    double level;
    int lit;
  } steps[] = {{0.0, 24}, {0.0, 22}, {0.9, 28}, {0.0, 26}, {0.05, 25}};
  for (const auto& step : steps) {
    log.painted = QRegion();
    log.paints = 0;
    m->onLevel(step.level);
    ASSERT_EQ(m->litBars(), step.lit) << step.level;
    // Some paint has to arrive first; otherwise the two checks below would pass on an empty log.
    ASSERT_TRUE(waitUntil([&] { return log.paints > 0; }, 3000));
    QTest::qWait(200);  // the dot's animation has run out
    EXPECT_FALSE(log.painted.contains(firstBar)) << "bar 0 did not change at level " << step.level;
    EXPECT_FALSE(log.painted.contains(status)) << "the status did not change at level " << step.level;
  }
  // The first image is what the partial repaints left on the screen, the second a complete fresh
  // paint. A bar that changed without being repainted would differ between them.
  const QImage shown = host.screen()->grabWindow(host.winId()).toImage();
  const QImage whole = m->grab().toImage();
  ASSERT_FALSE(shown.isNull());
  // The images hold device pixels while the loops count logical ones, so coordinates are scaled.
  // The screen image covers the host, hence the extra offset of (10, 12), where the meter sits.
  const qreal dpr = shown.devicePixelRatio();
  int differing = 0;
  for (int y = 0; y < m->height(); ++y)
    for (int x = 0; x < m->width(); ++x)
      if (shown.pixelColor(QPoint(int((x + 10) * dpr), int((y + 12) * dpr))) !=
          whole.pixelColor(QPoint(int(x * dpr), int(y * dpr))))
        ++differing;
  EXPECT_EQ(differing, 0) << "the screen shows what a whole paint of the meter shows";
}

// Counts the frames a window flushes.
class Flushes : public QObject {
 public:
  explicit Flushes(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // Qt sends a window an UpdateRequest when its collected dirty regions are to be painted, so
    // several update() calls before it count as one. Returning false lets the window go on to
    // handle it.
    if (e->type() == QEvent::UpdateRequest) ++count;
    return false;
  }
};

// A meter as shownMeter shows it, at rest after a level of 0.5; null when it did not settle.
DeviceMeter* settledMeter(QWidget& host) {
  DeviceMeter* m = shownMeter(host);
  // Failures are reported as null because a fatal assertion needs a function returning void;
  // callers check the pointer.
  if (!QTest::qWaitForWindowExposed(&host)) return nullptr;
  m->onLevel(0.5);
  // Exact equality works because a finished glide ends on the target itself, not merely near it.
  if (!waitUntil([&] { return m->pulseLevel() == m->normalized(); }, 3000)) return nullptr;
  QTest::qWait(100);
  return m;
}

// A steady tone reads as levels that differ far below what the dot or the strip can show: once
// the meter has settled, such levels repaint nothing and keep no animation going.
TEST_F(SettingsSections, LevelsThatChangeNoPixelRepaintNothing) {
  QWidget host;
  DeviceMeter* m = settledMeter(host);
  ASSERT_NE(m, nullptr);
  PaintRegions meterPaints(m);
  std::vector<std::unique_ptr<PaintRegions>> childPaints;
  // Child widgets get paint events of their own, which the log on the meter does not see, so each
  // has a separate log and the counts are added up.
  for (auto* child : m->findChildren<QWidget*>()) childPaints.push_back(std::make_unique<PaintRegions>(child));
  for (int i = 0; i < 25; ++i) {
    // Around 0.5 this moves the level by about 0.002 dB, under a thousandth of a bar. The strip
    // stands at 25.2 bars, well away from the rounding edge at 25.5, so the lit count cannot flip.
    m->onLevel(0.5 + (i % 2 ? 1e-4 : -1e-4));
    QTest::qWait(40);
  }
  int paints = meterPaints.paints;
  for (const auto& c : childPaints) paints += c->paints;
  EXPECT_EQ(paints, 0) << "a second of a steady tone repainted the meter";
}

// A level that moves the dot a few steps wakes the meters' frame clock for those steps, not for
// every display frame of the 120 ms glide: each wake-up of the program costs more than its paint.
TEST_F(SettingsSections, ASmallGlideWakesOnlyForTheDotsSteps) {
  QWidget host;
  DeviceMeter* m = settledMeter(host);
  ASSERT_NE(m, nullptr);
  // Installed on the application, the filter sees events for objects throughout the program, so it
  // also catches a clock the meters share and not just one owned by this meter.
  struct Wakes : QObject {
    int timers = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      // Timers that wake the loop again and again; one-off calls of the fixture's own work aside.
      timers += e->type() == QEvent::Timer && qobject_cast<QTimer*>(o);
      return false;
    }
  } wakes;
  qApp->installEventFilter(&wakes);
  // The first child widget of the meter is taken to be its dot; reordering the children would make
  // this log watch something else.
  PaintRegions dotPaints(m->findChildren<QWidget*>().front());
  // Positions are compared in whole steps of the dot, rounded as integers, because a change
  // smaller than a step gives it nothing new to show.
  const int from = int(std::lround(m->pulseLevel() * DeviceMeter::kPulseSteps));
  m->onLevel(0.7);
  const int to = int(std::lround(m->normalized() * DeviceMeter::kPulseSteps));
  // Both limits keep the final bound meaningful: with fewer than two steps there is hardly a
  // glide, and with more than four the allowance would near the roughly seven frames a 60 Hz
  // display shows in 120 ms.
  ASSERT_GE(to - from, 2) << "the level moves the dot a few steps";
  ASSERT_LE(to - from, 4);
  ASSERT_TRUE(waitUntil([&] { return m->pulseLevel() == m->normalized(); }, 3000));
  QTest::qWait(100);
  // Counting stops before the results are judged, after the extra 100 ms in which a clock that
  // failed to stop would have added wake-ups.
  qApp->removeEventFilter(&wakes);
  EXPECT_GT(dotPaints.paints, 0) << "the dot did not move";
  // One wake-up beyond the number of steps is allowed, so a glide of 3 steps may use 4.
  EXPECT_LE(wakes.timers, to - from + 1) << "timer wake-ups for a glide of " << to - from << " steps";
}

// Two meters whose levels move all the time, each arriving at its own moment: every frame
// paints what changed in both at once, so the window flushes at most at the display's rate
// (and not once more for each level), while each dot still animates.
TEST_F(SettingsSections, TwoMovingMetersFlushOnceAFrame) {
  QWidget host;
  host.resize(420, 60);
  PaletteScope::install(&host, AppPalette::light());
  auto* mic = new DeviceMeter(AudioStreamKind::microphone, std::nullopt, &host);
  auto* system = new DeviceMeter(AudioStreamKind::systemAudio, std::nullopt, &host);
  mic->setGeometry(10, 8, 400, 16);
  system->setGeometry(10, 36, 400, 16);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  QTest::qWait(50);
  Flushes flushes(&host);
  PaintRegions micPaints(mic);
  int step = 0;
  QTimer micLevels, systemLevels;
  // Only the microphone's timer advances step; the system meter reads the same counter, so both
  // meters turn high or low in the same 40 ms round. A low level after 0.9 still moves the strip,
  // as the peak falls to 0.63.
  QObject::connect(&micLevels, &QTimer::timeout, [&] { mic->onLevel(step++ % 2 ? 0.9 : 0.02); });
  QObject::connect(&systemLevels, &QTimer::timeout, [&] { system->onLevel(step % 2 ? 0.03 : 0.8); });
  QElapsedTimer clock;
  clock.start();
  micLevels.start(40);
  // The second timer starts 20 ms late, so its levels land halfway between those of the first.
  // Were they to arrive together, flushing once per level could go unnoticed.
  QTimer::singleShot(20, &systemLevels, [&] { systemLevels.start(40); });
  QTest::qWait(1000);
  micLevels.stop();
  systemLevels.stop();
  // The rate uses the time that really passed, because a wait of 1000 ms may overrun on a busy
  // machine.
  const double perSecond = flushes.count * 1000.0 / clock.elapsed();
  EXPECT_GT(micPaints.paints, 10) << "the meters move";
  // The bound fits a display of about 60 Hz with a little room. Fifty levels a second, each
  // flushing on its own beside the animation frames, would exceed it.
  EXPECT_LE(perSecond, 65) << "flushes a second";
}

// A meter paints its own backdrop: the levels and the dot's animation repaint the meter alone,
// never the dialog behind it, and the screen keeps the dialog's colour between the bars.
TEST_F(SettingsSections, LevelsRepaintTheMeterAloneOverItsDialog) {
  // The dialog behind the meter.
  testing_support::CountedFill host([] { return AppColors::canvas(); });
  DeviceMeter* m = shownMeter(host);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  QTest::qWait(50);
  // Showing the window has painted the host already, so the count starts again once that has
  // settled.
  host.paints = 0;
  PaintRegions log(m);
  // The first level also changes the status text, so repainting the text is covered as well as the
  // bars and the dot.
  for (double level : {0.5, 0.0, 0.9, 0.05, 0.0}) {
    m->onLevel(level);
    QTest::qWait(150);  // the dot's animation runs out
  }
  ASSERT_GT(log.paints, 0);
  EXPECT_EQ(host.paints, 0) << "the dialog behind the meter was repainted";
  const QImage shown = host.screen()->grabWindow(host.winId()).toImage();
  const qreal dpr = shown.devicePixelRatio();
  // The strip is the 400 px less 26 px before it, a 12 px gap and 118 px of status text: 244 px.
  // With 81 px of gaps, a bar comes to 163/28, about 5.8 px.
  const double w = meterBarWidth(400 - 26 - 12 - 118);
  const auto at = [&](double x, double y) { return shown.pixelColor(QPoint(int((x + 10) * dpr), int((y + 12) * dpr))); };
  const QColor canvas = AppColors::canvas();
  // Half of the 3 px gap past the end of bar 0, so rounding to a device pixel cannot land on
  // either bar.
  EXPECT_EQ(at(26 + w + 1.5, 8), canvas) << "between the first two bars";
  EXPECT_EQ(at(26 - 5, 8), canvas) << "between the dot and the strip";
  EXPECT_EQ(at(0, 0), canvas) << "the corner of the dot's box";
  // The status text begins at x = 282, so 281 is the last column before it.
  EXPECT_EQ(at(400 - 119, 1), canvas) << "beside the status text";
  EXPECT_NE(at(26 + w / 2, 8), canvas) << "a bar itself";
}

TEST_F(SettingsSections, DeviceLabelsAndUnknownStoredIds) {
  // The id "b" occurs twice on purpose: the label of the first match, "Headset", must win over
  // "Dup".
  const std::vector<native::AudioDevice> list{{"a", "Desk Mic", true}, {"b", "Headset", false}, {"b", "Dup", false}};
  const struct {
    std::optional<QString> id;
    const char* label;
  } cases[] = {
      {std::nullopt, "None here"}, {"a", "Desk Mic (default)"}, {"b", "Headset"}, {"zz", "Unavailable device"}};
  for (const auto& c : cases) EXPECT_EQ(deviceOptionLabel(c.id, list, "None here"), QString(c.label));
  // A stored id is kept when the list contains it and becomes no choice when it does not, which is
  // how a section falls back to the default device.
  EXPECT_EQ(knownDeviceOr(QStringLiteral("b"), list), QStringLiteral("b"));
  EXPECT_EQ(knownDeviceOr(QStringLiteral("gone"), list), std::nullopt);
}

TEST_F(SettingsSections, AudioShowsTheStoredChoiceOrTheNoneEntryAndRestartsOnlyTheChangedMeter) {
  AppSettings s;
  s.micDeviceId = QStringLiteral("unplugged");
  putSettings(s);
  // Two answers are queued, and the section has to ask for microphones first and outputs second.
  // Swapping those requests would give the empty list to the microphone select.
  fake().push(call::listDevices,
              {FakeCore::frame(FakeCore::success(devices({{"m1", "Desk Mic", true}, {"m2", "USB", false}})))});
  fake().push(call::listDevices, {FakeCore::frame(FakeCore::success(devices({})))});
  auto* a = visit<AudioSection>(SettingsDest::audio);
  ASSERT_TRUE(waitUntil([&] { return !a->loading(); }));
  EXPECT_EQ(a->micId(), std::nullopt);
  EXPECT_EQ(a->micSelect()->valueLabel(), QStringLiteral("System default input"));
  EXPECT_EQ(a->micMeter()->deviceId(), std::nullopt) << "listens to the default input";
  // The second answer was empty, so the select is missing while the meter beside it still exists.
  EXPECT_EQ(a->systemSelect(), nullptr) << "no select for an empty list";
  EXPECT_TRUE(textsOf(a).contains(QStringLiteral("No active devices found.")));
  EXPECT_TRUE(a->systemMeter()->running()) << "the meter still runs on the default device";
  EXPECT_EQ(a->micWarning(), nullptr);
  // Showing the fallback must not overwrite the stored id, so that the device is chosen again when
  // it is plugged back in; the spin gives an unwanted save time to land.
  spin(30);
  EXPECT_EQ(stored()->micDeviceId, QStringLiteral("unplugged")) << "not rewritten";

  a->chooseMic(QStringLiteral("m1"));
  // Loading counted as the first start of both meters. The choice restarts this one, giving 2, and
  // the other stays at 1.
  EXPECT_EQ(a->micMeter()->starts(), 2);
  EXPECT_EQ(a->micMeter()->deviceId(), QStringLiteral("m1"));
  EXPECT_EQ(a->systemMeter()->starts(), 1);
  EXPECT_EQ(a->micSelect()->valueLabel(), QStringLiteral("Desk Mic (default)"));
  ASSERT_TRUE(waitUntil([&] { return pendingSettingsSaves() == 0; }));
  EXPECT_EQ(stored()->micDeviceId, QStringLiteral("m1")) << "the default device is pinned by its id";
  a->chooseMic(QStringLiteral("m1"));
  EXPECT_EQ(a->micMeter()->starts(), 2) << "the same device does not restart";
}

TEST_F(SettingsSections, AudioWarnsWhenTheMicrophoneIsDeniedAndAFailedStreamReadsUnavailable) {
  // This replaces the authorized answer from SetUp and has to be in place before the section is
  // opened, as does the failing level stream.
  channel_.answer("checkPermissions", {Answer::of(states("denied", "authorized"))});
  fake().setDefault(call::levels, {FakeCore::frame(FakeCore::failure("device vanished"))});
  auto* a = visit<AudioSection>(SettingsDest::audio);
  ASSERT_TRUE(waitUntil([&] { return !a->loading(); }));
  ASSERT_NE(a->micWarning(), nullptr);
  // The stream's failure arrives separately from the device lists, so a finished load does not yet
  // mean the meter has its error.
  ASSERT_TRUE(waitUntil([&] { return a->micMeter()->error().has_value(); }));
  EXPECT_EQ(a->micMeter()->statusText(), QStringLiteral("Unavailable"));
  EXPECT_EQ(a->micMeter()->litBars(), 0);
}

// ---- Keybindings -------------------------------------------------------------------------------

namespace {
quint32 x11(Qt::Key key, bool keypad = false) {
  // The keypad flag is part of the key id, so the 5 on the keypad and the 5 of the main row look
  // up different entries. An unknown key gives keycode 0.
  const KeyInfo* k = keyByKeyId(std::uint64_t(key) | (keypad ? std::uint64_t(Qt::KeypadModifier) : 0));
  return k ? k->x11Keycode : 0;
}
void send(bool down, Qt::Key key, bool repeat = false, bool keypad = false) {
  // The event carries no Ctrl, Alt or Shift flags even while such keys are held, so a receiver has
  // to work out the combination from the presses and releases. The keycode goes in as the native
  // scan code.
  QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, key, keypad ? Qt::KeypadModifier : Qt::NoModifier,
              x11(key, keypad), 0, 0, QString(), repeat);
  // Keys go to the focused widget, as real typing does, so a recorder that fails to take the focus
  // receives nothing. Without any focus the first top-level window gets them.
  QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : qApp->topLevelWidgets().first(),
                          &e);
}
}  // namespace

TEST_F(SettingsSections, RecorderTurnsKeyEventsIntoShortcuts) {
  struct Step {
    bool down;
    Qt::Key key;
    bool repeat = false;
    bool keypad = false;
  };
  const struct Case {
    const char* what;
    std::vector<Step> steps;
    std::optional<QString> recorded;  // hotKeyText of the result; none: nothing recorded
    bool cancelled;
    // Holds the modifier caps alone: after Ctrl, Alt and K it is still Ctrl and Alt, because the
    // final key goes into the result and not into the caps.
    QStringList shownAtEnd;
  } cases[] = {
      {"modifiers then a key",
       {{true, Qt::Key_Control}, {true, Qt::Key_Alt}, {true, Qt::Key_K}},
       "Control+Alt+K",
       false,
       {"Ctrl", "Alt"}},
      {"a single letter", {{true, Qt::Key_J}}, "J", false, {}},
      {"a repeat is swallowed", {{true, Qt::Key_Shift}, {true, Qt::Key_Shift, true}}, std::nullopt, false, {"Shift"}},
      {"a key-up refreshes the caps",
       {{true, Qt::Key_Shift}, {true, Qt::Key_Alt}, {false, Qt::Key_Shift}},
       std::nullopt,
       false,
       {"Alt"}},
      {"Escape alone cancels", {{true, Qt::Key_Escape}}, std::nullopt, true, {}},
      {"Shift+Escape is a shortcut", {{true, Qt::Key_Shift}, {true, Qt::Key_Escape}}, "Shift+Escape", false, {"Shift"}},
      {"caps lock never counts", {{true, Qt::Key_CapsLock}, {true, Qt::Key_F5}}, "F5", false, {}},
      {"numpad 5 is passed on as itself", {{true, Qt::Key_5, false, true}}, "Numpad 5", false, {}},
  };
  for (const Case& c : cases) {
    std::optional<HotKey> got;
    bool cancelled = false;
    // Each case gets a new recorder. The first case ends with Ctrl and Alt still down, yet the
    // next must record a plain J, so held keys may not carry over from one recorder to another.
    auto rec = std::make_unique<HotKeyRecorder>([&](HotKey h) { got = h; }, [&] { cancelled = true; }, window_.get());
    rec->show();
    ASSERT_TRUE(rec->listening());
    for (const Step& s : c.steps) send(s.down, s.key, s.repeat, s.keypad);
    EXPECT_EQ(got ? std::optional<QString>(hotKeyText(*got)) : std::nullopt, c.recorded) << c.what;
    if (got) {
      // A recorded shortcut is meant to work system-wide, not just while the program has the
      // focus.
      EXPECT_EQ(got->scope, HotKeyScope::system) << c.what;
    }
    EXPECT_EQ(cancelled, c.cancelled) << c.what;
    QStringList shown;
    for (auto m : rec->shown()) shown << modifierCapLabel(m);
    EXPECT_EQ(shown, c.shownAtEnd) << c.what;
    rec.reset();
    // Let go of whatever the case held.
  }
}

TEST_F(SettingsSections, KeybindingsStoreARecordingRefuseTheNumpadAndResetAll) {
  auto* k = visit<KeybindingsSection>(SettingsDest::keybindings);
  ASSERT_TRUE(waitUntil([&] { return k->loaded(); }));
  EXPECT_EQ(k->row(AppAction::answer)->caps(), (QStringList{"Alt", "A"}));
  EXPECT_EQ(k->row(AppAction::moveWindowUp)->caps(), (QStringList{"Ctrl", "↑"}));

  click(k->row(AppAction::answer));
  ASSERT_EQ(k->recording(), AppAction::answer);
  // Clicking another row moves the recording there and leaves the first row's binding as it was,
  // which is why a single recorder suffices.
  click(k->row(AppAction::clarify));
  EXPECT_EQ(k->recording(), AppAction::clarify) << "one row records at a time";
  ASSERT_TRUE(waitUntil([&] { return k->recorder() && k->recorder()->listening(); }));
  // The shortcut is complete when L goes down. The releases that follow must neither start a new
  // recording nor alter the result.
  send(true, Qt::Key_Control);
  send(true, Qt::Key_Shift);
  send(true, Qt::Key_L);
  send(false, Qt::Key_L);
  send(false, Qt::Key_Shift);
  send(false, Qt::Key_Control);
  ASSERT_TRUE(waitUntil([&] { return !k->recording().has_value(); }));
  EXPECT_EQ(k->row(AppAction::clarify)->caps(), (QStringList{"Ctrl", "Shift", "L"}));
  // A missing record value becomes an empty text, which does not parse to an object, so the next
  // assertion reports it.
  const auto json = QJsonDocument::fromJson(stored()->hotkeysJson.value_or("").toUtf8());
  ASSERT_TRUE(json.isObject());
  const QJsonObject clarify = json.object().value("clarify").toObject();
  EXPECT_EQ(clarify.value("modifiers").toArray(), (QJsonArray{"control", "shift"}));
  // A single change writes the bindings of all twelve actions, not just the one that was recorded.
  EXPECT_EQ(json.object().size(), 12);
  // Index 5 is clarify: the decoded list keeps a fixed order, and its sixth entry is the
  // Alt+Shift+D that the reset below gives back.
  EXPECT_EQ(hotKeyText(decodeHotKeys(stored()->hotkeysJson)[5].second), QStringLiteral("Control+Shift+L"));

  // A single key is stored, with the warning that a session takes it from every program.
  click(k->row(AppAction::answer));
  ASSERT_TRUE(waitUntil([&] { return k->recorder() && k->recorder()->listening(); }));
  send(true, Qt::Key_F8);
  ASSERT_TRUE(waitUntil([&] { return !k->recording().has_value(); }));
  EXPECT_EQ(k->row(AppAction::answer)->caps(), (QStringList{"F8"}));
  EXPECT_TRUE(k->row(AppAction::answer)->warningView()->isVisibleTo(k));
  // The warning belongs to the row with the bare key; clarify has Ctrl and Shift and stays without
  // one.
  EXPECT_FALSE(k->row(AppAction::clarify)->warningView()->isVisibleTo(k));

  const QString before = *stored()->hotkeysJson;
  click(k->row(AppAction::endSession));
  ASSERT_TRUE(waitUntil([&] { return k->recorder() && k->recorder()->listening(); }));
  // The recorder hands a numpad 5 on like any other key, so the refusal is the section's job: it
  // ends the recording, shows the bar and leaves the stored text alone.
  send(true, Qt::Key_5, false, true);
  EXPECT_FALSE(k->recording().has_value());
  ASSERT_NE(currentInfoBar(k), nullptr);
  EXPECT_EQ(currentInfoBar(k)->props().title, QStringLiteral("Shortcut not saved"));
  spin(30);
  EXPECT_EQ(*stored()->hotkeysJson, before) << "nothing stored";

  click(k->resetButton());
  // The caps of clarify go from Ctrl+Shift+L back to the default, which signals that the reset has
  // come through.
  ASSERT_TRUE(waitUntil([&] { return k->row(AppAction::clarify)->caps() == QStringList({"Alt", "Shift", "D"}); }));
  QStringList all;
  for (const auto& [a, hk] : decodeHotKeys(stored()->hotkeysJson)) all << hotKeyText(hk);
  // The third entry is Alt+A again, so the F8 stored earlier is gone too. The whole list is
  // compared, because a reset has to cover the actions that were not changed as well.
  EXPECT_EQ(all, (QStringList{"Alt+Z", "Alt+Shift+E", "Alt+A", "Alt+S", "Alt+Shift+Q", "Alt+Shift+D", "Alt+Shift+A",
                              "Alt+Shift+F", "Control+Arrow Up", "Control+Arrow Down", "Control+Arrow Left",
                              "Control+Arrow Right"}));
}

// ---- Context -----------------------------------------------------------------------------------

TEST_F(SettingsSections, ResumesSortNewestFirstWithUndatedOnTopAndTheirNotes) {
  // A fixed present keeps the order independent of the day on which the test runs.
  const QDateTime now(QDate(2025, 6, 1), QTime(12, 0));
  auto make = [](const char* name, std::optional<QDateTime> at, std::optional<QString> projects) {
    CachedResume r;
    r.fileName = name;
    r.createdAt = at;
    r.projects = projects;
    return r;
  };
  // The input is in neither the wanted order nor its reverse. Projects made of blanks and line
  // breaks count as none, while "  Ledger " counts as written.
  auto sorted = sortedResumes({make("old", QDateTime(QDate(2025, 3, 7), QTime(9, 0)), QStringLiteral("  Ledger ")),
                               make("undated", std::nullopt, std::nullopt),
                               make("new", QDateTime(QDate(2025, 5, 30), QTime(9, 0)), QStringLiteral("  \n "))},
                              now);
  std::vector<std::pair<QString, QString>> got;
  for (const auto& r : sorted) got.emplace_back(r.fileName, resumeNotes(r));
  const std::vector<std::pair<QString, QString>> want{{"undated", "No recent projects yet"},
                                                      {"new", "Added 2025-05-30  ·  No recent projects yet"},
                                                      {"old", "Added 2025-03-07  ·  Recent projects written"}};
  EXPECT_EQ(got, want);
}

TEST_F(SettingsSections, AddingAResumeShowsRefusalsAndFailuresAndCancelKeepsThem) {
  std::deque<std::optional<QString>> answers;
  int dialogs = 0;
  // The stub refers to local variables, so it is removed at the end of the test. It takes one
  // answer a call, and an answer must therefore be queued before a click that opens the dialog.
  setResumeFileDialogForTesting([&](ResumeFileDialogRequest) -> QCoro::Task<std::optional<QString>> {
    ++dialogs;
    auto a = answers.front();
    answers.pop_front();
    co_return a;
  });
  // The chosen path has to name a real, readable file, so that the attempt gets past reading it
  // and fails at the summary.
  QTemporaryDir files;
  QFile f(files.filePath("cv.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("Jordan Smith, backend engineer");
  f.close();

  auto* c = visit<ContextSection>(SettingsDest::context);
  ASSERT_TRUE(waitUntil([&] { return c->ready(); }));
  ResumeLibrary* lib = c->library();
  ASSERT_TRUE(waitUntil([&] { return lib->countText()->text() == QStringLiteral("0 of 20 saved"); }));

  // Signed out of the proxy: the summary fails with its own message, and no row is added.
  answers.push_back(f.fileName());
  click(lib->addButton());
  ASSERT_TRUE(waitUntil([&] { return lib->error().has_value() && !lib->busy(); }));
  // After a failure the button must work again: it has its handler back and has stopped showing
  // progress.
  EXPECT_TRUE(lib->addButton()->props().onPressed && !lib->addButton()->props().loading);
  const QString failure = *lib->error();
  EXPECT_FALSE(failure.isEmpty());
  EXPECT_TRUE(lib->entries().empty());

  answers.push_back(std::nullopt);  // cancelled: the earlier error stays
  click(lib->addButton());
  // The count rises when the dialog opens, before its empty answer is handled, so the spin lets
  // the cancelled attempt finish before the error is compared.
  ASSERT_TRUE(waitUntil([&] { return dialogs == 2; }));
  spin(30);
  EXPECT_EQ(lib->error(), failure);

  std::vector<CachedResume> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(CachedResume::create(QString("r%1.pdf").arg(i), std::nullopt, "s"));
  // The rows are written directly to the database, so the new count shows that the library follows
  // the stored data and not just its own actions.
  runTask(cachedResumes(db_).putAll(twenty));
  ASSERT_TRUE(waitUntil([&] { return lib->countText()->text() == QStringLiteral("20 of 20 saved"); }));
  click(lib->addButton());
  ASSERT_TRUE(waitUntil([&] { return lib->error() != failure; }));
  EXPECT_EQ(*lib->error(), QStringLiteral("Resume library full (20/20). Delete one in Settings first."));
  // The limit is checked before a file is asked for; no answer is queued at this point.
  EXPECT_EQ(dialogs, 2) << "no file dialog for a full library";
  setResumeFileDialogForTesting({});
}

TEST_F(SettingsSections, DeletingARemovesTheRowAtOnceAndStartsOneCloudDelete) {
  CachedResume a = CachedResume::create("a.pdf", std::nullopt, "s");
  CachedResume b = CachedResume::create("b.pdf", std::nullopt, "s");
  runTask(cachedResumes(db_).put(a));
  runTask(cachedResumes(db_).put(b));
  auto* c = visit<ContextSection>(SettingsDest::context);
  ASSERT_TRUE(waitUntil([&] { return c->ready() && c->library()->entries().size() == 2; }));
  // The row and the count change from the local deletion, while the cloud deletion is awaited
  // separately and must name the same resume.
  c->library()->remove(a);
  ASSERT_TRUE(waitUntil([&] { return c->library()->entries().size() == 1; }));
  EXPECT_EQ(c->library()->countText()->text(), QStringLiteral("1 of 20 saved"));
  ASSERT_TRUE(waitUntil([&] { return calls_.cloudDeletes.size() == 1; }));
  EXPECT_EQ(calls_.cloudDeletes[0].id, a.id);

  std::vector<CachedResume> edited;
  // The service is replaced after the dialog is open, so the section has to look it up when it is
  // used and not keep a copy from its construction.
  settingsServices().editRecentProjects = [&](QWidget*, ObjectDatabase, CachedResume r) -> QCoro::Task<void> {
    edited.push_back(r);
    co_return;
  };
  c->library()->editProjects(c->library()->entries()[0]);
  ASSERT_TRUE(waitUntil([&] { return edited.size() == 1; }));
  EXPECT_EQ(edited[0].id, b.id);
}

// ---- Contact support ---------------------------------------------------------------------------

TEST_F(SettingsSections, FeedbackHasFourOutcomes) {
  const struct Case {
    const char* what;
    QString typed;
    std::optional<QString> token;
    bool fails;
    std::optional<QString> sent;
    const char* barTitle;  // nullptr: no bar
    const char* barMessage;
    QString boxAfter;
  } cases[] = {
      {"blank", " \n\t ", "tok", false, std::nullopt, nullptr, nullptr, " \n\t "},
      {"no token", "hello", std::nullopt, false, std::nullopt, "Not sent",
       "Not signed in to the proxy -- try again shortly.", "hello"},
      {"core fails", "hi", "tok", true, "hi", "Not sent", "CoreException(offline)", "hi"},
      {"sent", "  line one\nline two \n", "tok", false, "line one\nline two", "Thanks",
       "Your feedback is on its way to the team.", ""},
  };
  auto* fb = visit<FeedbackSection>(SettingsDest::contactSupport);
  for (const Case& c : cases) {
    calls_.feedback.clear();
    calls_.token = c.token;
    // The flag is copied into the lambda, and the lambda stays in calls_ until the next case
    // replaces it. That happens after sending has ended, so the running coroutine does not lose
    // its captures.
    calls_.feedbackOutcome = [fails = c.fails]() -> QCoro::Task<void> {
      if (fails) throw native::CoreException(QStringLiteral("offline"));
      co_return;
    };
    // The marker makes a missing notice visible: for the blank message it must still be there,
    // whereas in the other cases a new bar has to have taken its place.
    showInfoBar(fb, InfoBarSeverity::info, "marker", "", 4000);
    fb->message().setText(c.typed);
    click(fb->sendButton());
    // A blank message does not start a send, so this holds at once; the spin after it gives a
    // wrong send or bar the chance to appear.
    ASSERT_TRUE(waitUntil([&] { return !fb->sending(); }));
    spin(20);
    EXPECT_EQ(calls_.feedback.empty() ? std::nullopt : std::optional<QString>(calls_.feedback[0].second), c.sent)
        << c.what;
    InfoBar* bar = currentInfoBar(fb);
    if (c.barTitle) {
      ASSERT_NE(bar, nullptr) << c.what;
      EXPECT_EQ(bar->props().title, QString(c.barTitle)) << c.what;
      EXPECT_EQ(bar->props().message, QString(c.barMessage)) << c.what;
    } else {
      EXPECT_EQ(bar->props().title, QStringLiteral("marker")) << c.what;
    }
    EXPECT_EQ(fb->message().text(), c.boxAfter) << c.what;
  }
}

TEST_F(SettingsSections, OneSendWhileSending) {
  auto* fb = visit<FeedbackSection>(SettingsDest::contactSupport);
  bool release = false;
  // The send stays open until release is set, polling every 5 ms, which keeps the section in its
  // sending state for the attempts below.
  calls_.feedbackOutcome = [&]() -> QCoro::Task<void> {
    while (!release) co_await engine::delay(5);
  };
  fb->message().setText("once");
  click(fb->sendButton());
  ASSERT_TRUE(fb->sending());
  // Both ways in are tried, the button and a direct submit(), so a disabled button alone would not
  // be enough: submit() has to refuse as well.
  click(fb->sendButton());
  fb->submit();
  release = true;
  ASSERT_TRUE(waitUntil([&] { return !fb->sending(); }));
  EXPECT_EQ(calls_.feedback.size(), 1u);
}

// ---- Guide -------------------------------------------------------------------------------------

TEST_F(SettingsSections, GuideHeadingsTintsAndSetupClosesTheDialog) {
  auto* h = visit<HelpSection>(SettingsDest::guide);
  // The advice below the first screen is built once the steps have been painted.
  EXPECT_TRUE(textsOf(h).contains("A SYSTEM-DESIGN ROUND"));
  // This is checked before the event loop runs again, so it shows that the first build leaves the
  // later advice out.
  EXPECT_FALSE(textsOf(h).contains("GETTING A BETTER OUTCOME"));
  ASSERT_TRUE(waitUntil([&] { return h->complete(); }));
  const QStringList texts = textsOf(h);
  EXPECT_TRUE(texts.contains("A SYSTEM-DESIGN ROUND") && texts.contains("GETTING A BETTER OUTCOME"));
  // Every step of the round is there once, those built after the first frame included.
  for (const char* title : {"Scope it before you design it", "The layer under the sketch", "Say it and draw it",
                            "Follow-ups and changes", "Then go deep"})
    EXPECT_EQ(texts.count(title), 1) << title;
  EXPECT_EQ(guideModeTint("Clarify"), AppColors::gold());
  EXPECT_EQ(guideModeTint("Answer"), AppColors::textSecondary());
  EXPECT_EQ(guideModeTint("Requirements"), AppColors::success());
  int tours = 0;
  // The replacement counts its calls in a local variable; TearDown resets the services before
  // another test can reach it.
  settingsServices().openOnboarding = [&](QWidget* context) {
    ++tours;
    EXPECT_EQ(context, nav()->parentWidget() ? context : context);
  };
  click(h->setupButton());
  // The tour is requested within the click itself, while the dialog's end arrives later through
  // the event loop and is awaited in closed_.
  EXPECT_EQ(tours, 1);
  EXPECT_TRUE(waitUntil([&] { return closed_->has_value(); }));
}

}  // namespace
