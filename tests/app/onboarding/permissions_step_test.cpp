// The permissions page of the onboarding and its level meter: the rows each snapshot gives, the
// requests and tests, the return to the program, and the meter's arithmetic and failures.
#include "onboarding_fixture.h"

#include "components/onboarding/audio_level_meter.h"
#include "components/onboarding/onboarding_list.h"
#include "components/onboarding/permissions_step.h"
#include "components/ui/level_meter_math.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "paint_probes.h"
#include "theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QTest>

#include <cmath>

using namespace onboarding_test;
using native::AudioStreamKind;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// Tests the permissions page through its rows: scripted permission states and device listings go
// in, and subtitles, button labels, done marks and the level meter come out. show() puts a new
// page into step_, and shownAndRead() also waits for its first snapshot, so the answers have to be
// scripted before either is called. The meter is also tested without the page: its arithmetic on
// plain numbers, its painting with a monitor fed by hand, and its failures against the fake core's
// streams. TearDown() drops the page before the base fixture clears the settings it uses.
class OnboardingPermissionsStep : public PermissionsFixture {
 protected:
  void SetUp() override {
    PermissionsFixture::SetUp();
    AppColors::setActive(AppPalette::light());
  }
  void TearDown() override {
    step_.reset();
    PermissionsFixture::TearDown();
  }
  PermissionsStep* show() {
    // The new page is built before the assignment destroys the old one, so both exist for a
    // moment. A case that needs the old page gone first has to reset step_ itself.
    step_ = std::make_unique<PermissionsStep>();
    step_->resize(500, 400);
    step_->show();
    return step_.get();
  }
  PermissionsStep* shownAndRead() {
    PermissionsStep* s = show();
    EXPECT_TRUE(waitUntil([&] { return s->snapshot().has_value(); }));
    return s;
  }
  // A row without a subtitle reads as an empty string, so a wrong row fails its comparison instead
  // of crashing.
  static QString subtitle(OnboardingItem* row) { return row->subtitleView() ? row->subtitleView()->text() : QString(); }
  static QString trailing(OnboardingItem* row) {
    // The cast gives null both for no trailing widget and for one that is not a button, and either
    // reads as an empty label.
    auto* b = qobject_cast<PremiumButton*>(row->props().trailing);
    return b ? b->props().label : QString();
  }
  static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
  // Carries out pending deleteLater() calls at once, so a pointer can be checked right after the
  // click that dropped its widget.
  static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  std::unique_ptr<PermissionsStep> step_;
};

}  // namespace

TEST_F(OnboardingPermissionsStep, RowsFollowTheSnapshot) {
  // The microphone row is done by its permission alone, even with no input listed, and names the
  // device only once it is authorized: the undecided row has a headset but still shows the request
  // text. The system audio row has no permission and is done when an output device is listed.
  const struct Case {
    const char* what;
    EncodableValue states;
    std::vector<core::AudioDevice> mics, outputs;
    const char *micSubtitle, *micButton;
    bool micDone;
    const char* screenButton;
    const char* systemSubtitle;
    bool systemDone;
  } cases[] = {
      {"granted with devices",
       states("authorized", "authorized"),
       {{"m", "Headset", true}},
       {{"s", "Speakers", true}},
       "Headset",
       "Test",
       true,
       "Test",
       "Speakers",
       true},
      {"granted, no input listed",
       states("authorized", "notGranted"),
       {},
       {},
       "No input device found",
       "Test",
       true,
       "Allow",
       "No output device found",
       false},
      {"undecided",
       states("notDetermined", "notGranted"),
       {{"m", "Headset", true}},
       {{"s", "Speakers", true}},
       "So Vantrelle can hear you.",
       "Allow",
       false,
       "Allow",
       "Speakers",
       true},
      {"denied",
       states("denied", "notGranted"),
       {{"m", "Headset", true}},
       {},
       "Blocked. Turn it on in your sound settings.",
       "Open Settings",
       false,
       "Allow",
       "No output device found",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both listings are queued before the page exists, because it starts reading on its own. The
    // order matters: swapped, the microphone row would show "Speakers".
    listDevices(c.mics, c.outputs);
    channel_.answer("checkPermissions", {Answer::of(c.states)});
    PermissionsStep* s = shownAndRead();
    EXPECT_EQ(subtitle(s->microphoneRow()), c.micSubtitle);
    EXPECT_EQ(trailing(s->microphoneRow()), c.micButton);
    EXPECT_EQ(s->microphoneRow()->props().done, c.micDone);
    EXPECT_EQ(s->microphoneRow()->shownIcon(), c.micDone ? Icons::completedSolid : Icons::microphone);
    EXPECT_EQ(trailing(s->screenRow()), c.screenButton);
    EXPECT_EQ(subtitle(s->screenRow()), "For coding problems (Alt + S).");
    EXPECT_FALSE(s->screenRow()->props().done) << "never done before a test worked";
    EXPECT_EQ(subtitle(s->systemRow()), c.systemSubtitle);
    EXPECT_EQ(trailing(s->systemRow()), "Test");
    EXPECT_EQ(s->systemRow()->props().done, c.systemDone);
    // Reading the states opens no meter by itself, even when the microphone is already granted.
    EXPECT_EQ(s->meter(), nullptr);
  }
}

// A desktop that can never allow capture: the row says what the program does and asks nothing.
TEST_F(OnboardingPermissionsStep, ScreenRecordingThatCanNeverBeGrantedIsExplainedNotAsked) {
  channel_.answer("checkPermissions", {Answer::of(states("authorized", "unavailable"))});
  PermissionsStep* s = shownAndRead();
  EXPECT_TRUE(subtitle(s->screenRow()).contains("Wayland")) << subtitle(s->screenRow()).toStdString();
  EXPECT_TRUE(subtitle(s->screenRow()).contains("without screenshots"));
  EXPECT_EQ(s->screenRow()->props().trailing, nullptr) << "nothing to allow or open";
  EXPECT_FALSE(s->screenRow()->props().done);
  // Showing the page makes no request of its own; it only checks.
  EXPECT_EQ(channel_.count("requestScreenRecording"), 0);
  testing_support::spin(100);
  QDir().mkpath(testing_support::artifactsDir() + "/onboarding");
  s->window()->grab().save(testing_support::artifactsDir() + "/onboarding/permissions_wayland.png");
}

TEST_F(OnboardingPermissionsStep, BeforeTheFirstReadEverythingIsUndecided) {
  // The late answer keeps the page in its first state while the rows are read. It grants
  // everything, so rows that had already used it would say "Test" instead of "Allow". show() is
  // called because shownAndRead() would wait for the answer.
  channel_.answer("checkPermissions", {Answer::of(states("authorized", "authorized"), 300)});
  PermissionsStep* s = show();
  EXPECT_FALSE(s->snapshot().has_value());
  EXPECT_EQ(subtitle(s->microphoneRow()), "So Vantrelle can hear you.");
  EXPECT_EQ(trailing(s->microphoneRow()), "Allow");
  EXPECT_EQ(trailing(s->screenRow()), "Allow");
  EXPECT_EQ(subtitle(s->systemRow()), "No output device found");
  EXPECT_FALSE(s->systemRow()->props().done);
}

TEST_F(OnboardingPermissionsStep, AllowingTheMicrophoneOpensItsMeterOnlyWhenGranted) {
  for (bool grants : {true, false}) {
    SCOPED_TRACE(grants ? "granted" : "still undecided");
    // This channel takes over from channel_ for one pass, so its count of requests starts at 0.
    // Its destructor clears the messenger, and the next pass installs another.
    ScriptedChannel channel;
    // The first answer serves the read on opening, the second the read after the request. Being
    // the last, the second also repeats for later reads.
    channel.answer("checkPermissions",
                   {Answer::of(states("notDetermined")), Answer::of(states(grants ? "authorized" : "notDetermined"))});
    // Answered late enough that the second press surely lands while the first is pending.
    channel.answer("requestMicrophone", {Answer::of(grants, 1500)});
    PermissionsStep* s = shownAndRead();
    click(s->microphoneButton());
    // The button turns busy within the click, before any event loop runs, which is what blocks the
    // second press.
    EXPECT_TRUE(s->microphoneButton()->props().loading);
    click(s->microphoneButton());
    ASSERT_TRUE(waitUntil([&] { return !s->microphoneButton()->props().loading; }, 15000));
    EXPECT_EQ(channel.count("requestMicrophone"), 1) << "the busy button takes no second press";
    // Fatal on a mismatch, so the meter is not used below when it is null.
    ASSERT_EQ(s->meter() != nullptr, grants);
    if (grants) {
      EXPECT_EQ(s->meter()->kind(), AudioStreamKind::microphone);
    }
    // A grant goes straight into the test: the row offers to stop a meter that is already running,
    // with no extra press of "Test".
    EXPECT_EQ(trailing(s->microphoneRow()), grants ? "Stop" : "Allow");
    // The page has to go before this pass's channel, which is destroyed at the end of the loop
    // body.
    step_.reset();
  }
}

TEST_F(OnboardingPermissionsStep, OneMeterAtATimeAndStopEndsIt) {
  channel_.answer("checkPermissions", {Answer::of(states("authorized", "authorized"))});
  PermissionsStep* s = shownAndRead();
  click(s->microphoneButton());
  QPointer<AudioLevelMeter> mic = s->meter();
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->label(), "Say something");
  click(s->systemButton());
  flushDeletes();
  EXPECT_TRUE(mic.isNull()) << "testing system audio ends the microphone test";
  ASSERT_NE(s->meter(), nullptr);
  EXPECT_EQ(s->meter()->kind(), AudioStreamKind::systemAudio);
  EXPECT_EQ(s->meter()->label(), "Play any sound");
  EXPECT_EQ(trailing(s->systemRow()), "Stop");
  EXPECT_EQ(trailing(s->microphoneRow()), "Test");
  click(s->systemButton());
  flushDeletes();
  EXPECT_EQ(s->meter(), nullptr);
  // Exact counts: one monitor for the microphone and one for system audio. Two stops show that a
  // meter releases its monitor both when another test replaces it and when Stop is pressed.
  EXPECT_EQ(fake().calls(call::newMonitor), 2);
  EXPECT_EQ(fake().calls(call::stopMonitor), 2) << "each monitor stopped with its meter";
}

TEST_F(OnboardingPermissionsStep, ScreenshotTestReportsItsSize) {
  // The size is given in units of 1024 bytes, rounded to a whole number: 1536 / 1024 = 1.5 is
  // shown as 2.
  const struct {
    const char* what;
    std::optional<int> bytes;  // none: the capture fails
    const char* text;
    bool done;
  } cases[] = {
      {"1.5 KB rounds away from zero", 1536, "Captured a 2 KB screenshot", true},
      {"an empty capture still worked", 0, "Captured a 0 KB screenshot", true},
      {"refused", std::nullopt, "Blocked. Screen capture works in an X11 session only.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    channel_.answer("checkPermissions", {Answer::of(states("authorized", "authorized"))});
    PermissionsStep* s = shownAndRead();
    EXPECT_EQ(trailing(s->screenRow()), "Test");
    // The delay of 50 ms keeps the capture pending long enough for the busy button to be seen. The
    // expected texts depend on the number of bytes, not on their content.
    fake().push(call::screenshot, {FakeCore::frame(c.bytes ? FakeCore::success(core::Bytes(std::size_t(*c.bytes), 7))
                                                           : FakeCore::failure("refused"),
                                                   50)});
    click(s->screenButton());
    EXPECT_TRUE(s->screenButton()->props().loading);
    ASSERT_TRUE(waitUntil([&] { return !s->screenButton()->props().loading; }));
    EXPECT_EQ(subtitle(s->screenRow()), c.text);
    // The permission reads as authorized in all three rows, so the text, colour and done mark here
    // come from the outcome of the capture and not from the snapshot.
    EXPECT_EQ(s->screenRow()->props().subtitleColor, c.done ? AppColors::success() : AppColors::danger());
    EXPECT_EQ(s->screenRow()->props().done, c.done);
  }
}

TEST_F(OnboardingPermissionsStep, ReturningToTheProgramRereadsTheStates) {
  channel_.answer("checkPermissions", {Answer::of(states("denied", "notGranted"))});
  PermissionsStep* s = shownAndRead();
  EXPECT_EQ(trailing(s->microphoneRow()), "Open Settings");
  click(s->microphoneButton());
  // No answer is scripted for this method, so the channel replies that it is not implemented. The
  // call is counted all the same, because the handler records it before looking for an answer.
  ASSERT_TRUE(waitUntil([&] { return channel_.count("openSystemSettings") == 1; }));
  EXPECT_EQ(channel_.arguments("openSystemSettings"), std::vector<std::string>{"microphone"});
  // The user turns it on elsewhere and comes back.
  channel_.answer("checkPermissions", {Answer::of(states("authorized", "authorized"))});
  // The application's signal is emitted by hand, so no real change of focus is needed. The new
  // answer is already in place, so a re-read at this point would change the label.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  spin(30);
  EXPECT_EQ(trailing(s->microphoneRow()), "Open Settings") << "only becoming active again re-reads";
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(waitUntil([&] { return s->microphoneRow()->props().done; }));
  EXPECT_EQ(trailing(s->screenRow()), "Test");
  // A page that is gone no longer listens, and a read in flight finds it gone.
  channel_.answer("checkPermissions", {Answer::of(states("authorized"), 100)});
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  // Destroys the page while its read is still up to 100 ms from its answer. The signal after it
  // would reach a listener that had been left behind.
  step_.reset();
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  // Runs past the 100 ms, so the late reply arrives with the page gone. The case passes if nothing
  // crashes.
  spin(200);
}

TEST(LevelMeter, ArithmeticOfThePeakAndTheBar) {
  using namespace level_meter;
  // A peak becomes 20 * log10(peak) decibels, and -60 to 0 dB is mapped to 0 to 1: 0.01 is -40 dB,
  // so (60 - 40) / 60 = 1/3. Peaks above 1 are capped at 1. The fill is the same value but at
  // least 0.02, so the bar does not vanish in silence. The rows 0.0018 and 0.0017 enclose the
  // level from which a source counts as working.
  const struct {
    double peak, scaled, fill;
    bool working;
  } cases[] = {
      {0, 0, 0.02, false},
      {0.001, 0, 0.02, false},  // -60 dB: empty bar of 2 %, the hint
      {0.002, 0.1003, 0.1003, true},
      {0.0018, 0.0850, 0.085, true},
      {0.0017, 0.0775, 0.0775, false},  // just under the threshold
      {0.01, 1.0 / 3, 1.0 / 3, true},
      {1, 1, 1, true},
      {3, 1, 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(scaled(c.peak), c.scaled, 1e-3) << c.peak;
    EXPECT_NEAR(fillFraction(c.peak), c.fill, 1e-3) << c.peak;
    EXPECT_EQ(isWorking(c.peak, false), c.working) << c.peak;
    EXPECT_FALSE(isWorking(c.peak, true)) << "never working after a failure";
  }
  // Zero has no finite logarithm, so it is held at the bottom of the scale.
  EXPECT_EQ(decibels(0), -60);
  EXPECT_NEAR(decibels(0.01), -40, 1e-9);
  // The peak decays by 0.7 per value and jumps up at once.
  double peak = 0;
  // The peak runs 0.5, 0.35, 0.245, then jumps to 0.4, which is above the decayed 0.1715, and ends
  // at 0.28. A NaN taken as it is would spoil every later peak.
  for (double v : {0.5, 0.0, 0.0, 0.4, std::nan("")}) peak = nextPeak(peak, v);
  EXPECT_NEAR(peak, 0.4 * 0.7, 1e-12) << "a value that is no number counts as silence";
}

// A level source the test feeds on the loop, as the bridge adds the core's items.
class FedMonitor : public native::AudioMonitor {
 public:
  // Kind and device are ignored: whatever the meter asks for, it gets the stream the test feeds.
  engine::Stream<native::ValueChunk> levels(AudioStreamKind, const std::optional<QString>&) override {
    return controller.stream();
  }
  void stop() override { controller.close(); }
  engine::StreamController<native::ValueChunk> controller;
};

// A meter paints the group's fill under itself: levels repaint the meter alone, never the row,
// the group or the card behind it, and the screen around the bar keeps the group's colour.
TEST_F(OnboardingPermissionsStep, LevelsRepaintTheMeterAloneOverItsGroup) {
  // The card behind the group.
  testing_support::CountedFill card([] { return AppColors::surfaceHigh(); });
  card.resize(360, 120);
  // Shared, because the test keeps feeding the monitor after handing it to the meter.
  auto monitor = std::make_shared<FedMonitor>();
  auto* meter = new AudioLevelMeter(AudioStreamKind::microphone, "Say something", nullptr, monitor);
  auto* item = new OnboardingItem({.title = "Microphone", .meter = meter});
  auto* group = new OnboardingGroup({item}, &card);
  group->setGeometry(10, 10, 340, 100);
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  spin(100);
  // The first paints are over by now. The counters start here, so they hold only what the levels
  // cause.
  card.paints = 0;
  testing_support::PaintLog groupPaints(group), meterPaints(meter);
  // Rising and falling levels keep the bar changing, and each gets its own turn of the loop, since
  // Qt merges updates that are pending together.
  for (double level : {0.5, 0.0, 0.9, 0.05, 0.0, 0.3}) {
    monitor->controller.add(native::ValueChunk{level, {}});
    spin(30);
  }
  // Without this check the two zero counts below would also hold if nothing had been painted at
  // all.
  ASSERT_GT(meterPaints.paints, 0);
  EXPECT_EQ(groupPaints.paints, 0) << "the group behind the meter was repainted";
  EXPECT_EQ(card.paints, 0) << "the card behind the meter was repainted";
  // Taken from the screen because QWidget::grab() would render the widgets anew and hide what the
  // partial repaints left behind.
  const QImage shown = card.screen()->grabWindow(card.winId()).toImage();
  const qreal dpr = shown.devicePixelRatio();
  const QPoint origin = meter->mapTo(&card, QPoint(0, 0));
  // Takes a point in the meter's coordinates, shifts it by the meter's place on the card and
  // scales it to the pixels of the picture. At a pixel ratio of 2, a point 40 from the card's edge
  // is read at pixel 80.
  const auto at = [&](int x, int y) { return shown.pixelColor(QPoint(int((origin.x() + x) * dpr), int((origin.y() + y) * dpr))); };
  // Beside the group, inside it away from the meter, and in the meter above its bar.
  const QPoint groupInside = group->mapTo(&card, QPoint(group->width() / 2, 3));
  const QColor fill = shown.pixelColor(QPoint(int(groupInside.x() * dpr), int(groupInside.y() * dpr)));
  // The meter paints this colour itself, which is why the group need not repaint under it. A
  // different shade would show as a box around the bar.
  EXPECT_EQ(AudioLevelMeter::backdrop(), fill) << "the meter's backdrop is the group's fill";
  EXPECT_EQ(at(meter->width() / 2, 0), fill) << "above the bar";
  EXPECT_NE(at(1, meter->height() / 2), fill) << "the bar itself";
}

TEST_F(OnboardingPermissionsStep, LevelMeterFollowsItsStreamAndFailsForGood) {
  // The peak jumps to 0.5 and then decays by 0.7 on the silent value, giving the 0.35 awaited
  // below.
  levelsOf({0.5, 0.0});
  auto meter = std::make_unique<AudioLevelMeter>(AudioStreamKind::systemAudio, "Play any sound");
  EXPECT_EQ(fake().calls(call::levels), 0) << "nothing is heard before the meter is shown";
  meter->resize(300, 18);
  meter->show();
  ASSERT_TRUE(waitUntil([&] { return std::abs(meter->peak() - 0.35) < 1e-9; }));
  // The last value was silence, yet the source still counts as working, because the decaying peak
  // is judged and not the latest level.
  EXPECT_TRUE(meter->working());
  EXPECT_EQ(meter->label(), "Working");
  EXPECT_EQ(meter->color(), AppColors::success());
  meter.reset();
  // Counted straight after the destruction, with no event loop in between, so the stop has to be
  // requested by the destructor itself.
  EXPECT_EQ(fake().calls(call::stopMonitor), 1);

  // A failing stream: "Unavailable" in the danger colour, also after later values.
  fake().push(call::levels, {FakeCore::frame(FakeCore::success(core::ValueChunk{0.5, {}})),
                             FakeCore::frame(FakeCore::success(core::ValueChunk{std::nullopt, std::string("lost")}))});
  meter = std::make_unique<AudioLevelMeter>(AudioStreamKind::microphone, "Say something");
  meter->show();
  ASSERT_TRUE(waitUntil([&] { return meter->failed(); }));
  EXPECT_EQ(meter->label(), "Unavailable");
  EXPECT_EQ(meter->color(), AppColors::danger());
  // The good value before the error left a peak high enough to count as working, so the failure
  // has to override it.
  EXPECT_FALSE(meter->working());

  // No monitor can be made: unavailable from the start, and nothing to stop.
  meter.reset();
  // Clears the earlier stops from the count, so the 0 expected at the end concerns the next meter
  // alone. The old meter has to be gone by then, or its own stop would be counted as well.
  fake().reset();
  fake().push(call::newMonitor, {FakeCore::frame(FakeCore::failure("no sound server"))});
  meter = std::make_unique<AudioLevelMeter>(AudioStreamKind::microphone, "Say something");
  meter->show();
  // Asked without waiting: the failure to make a monitor is known by the time show() returns.
  EXPECT_TRUE(meter->failed());
  EXPECT_EQ(meter->label(), "Unavailable");
  meter.reset();
  EXPECT_EQ(fake().calls(call::stopMonitor), 0);
}
