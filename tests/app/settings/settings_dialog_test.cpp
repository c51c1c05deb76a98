// The dialog: lazy sections kept alive with their meters, the palette swap, closing, sign-out and
// quit, the save rule under overlap, and a picture of every section in both palettes.
#include "accessible_tree.h"
#include "screen_probes.h"
#include "settings_fixture.h"

#include "components/settings/audio_section.h"
#include "components/settings/general_section.h"
#include "components/settings/help_section.h"
#include "components/settings/keybindings_section.h"
#include "components/settings/voice_section.h"
#include "components/ui/text_view.h"

#include <QDir>

using namespace settings_test;

namespace {
// Opens the settings dialog in a test window over a fake core and a real settings store, works it
// by clicks or by select(), and checks which sections exist, which calls reached the core and what
// was stored. Loading, saving and closing finish on the event loop, so the tests wait for a
// condition before they read a result. The fixture's closed_ gets a value once the dialog has
// ended, and calls_ counts sign-outs and window closes and lets a test look at the state at that
// very moment.
class SettingsDialogTest : public SettingsFixture {};
}  // namespace

TEST_F(SettingsDialogTest, SectionsAreBuiltOnFirstVisitAndMetersRunUntilTheDialogCloses) {
  SettingsDialog* d = open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->selected(), SettingsDest::general);
  // Checks both directions: General exists from the start, and every other section is still null.
  for (SettingsDest dest : kSettingsDests)
    EXPECT_EQ(d->section(dest) != nullptr, dest == SettingsDest::general) << settingsDestLabel(dest).toStdString();

  click(d->navItem(SettingsDest::audio));
  auto* audio = section<AudioSection>(d, SettingsDest::audio);
  ASSERT_NE(audio, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !audio->loading(); }));
  // One monitor for the microphone and one for the system sound.
  EXPECT_EQ(fake().calls(call::newMonitor), 2);

  click(d->navItem(SettingsDest::general));
  // Gives a wrong stop or rebuild time to happen before the checks that neither did.
  spin(50);
  EXPECT_EQ(d->section(SettingsDest::audio), audio) << "kept, not rebuilt";
  EXPECT_TRUE(audio->micMeter()->running() && audio->systemMeter()->running());
  EXPECT_EQ(fake().calls(call::stopMonitor), 0);
  EXPECT_TRUE(d->navItem(SettingsDest::general)->selected());
  EXPECT_FALSE(d->navItem(SettingsDest::audio)->selected());

  click(d->closeButton());
  ASSERT_TRUE(waitUntil([&] { return closed_->has_value(); }));
  // A separate wait, as the stops may reach the core after the dialog has reported itself closed.
  EXPECT_TRUE(waitUntil([&] { return fake().calls(call::stopMonitor) == 2; }));
}

TEST_F(SettingsDialogTest, TheVoiceDestinationHostsTheVoiceSectionInTheSettingsFrame) {
  SettingsDialog* d = open();
  click(d->navItem(SettingsDest::voice));
  auto* voice = section<VoiceSection>(d, SettingsDest::voice);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->titleView()->text(), QStringLiteral("Voice"));
  EXPECT_EQ(voice->subtitleView()->text(), QStringLiteral("Teach phone calls to tell your voice from theirs"));
  ASSERT_TRUE(waitUntil([&] { return !voice->state().loading; }));
  auto* size = voice->findChild<QWidget*>("voiceModelSize");
  ASSERT_NE(size, nullptr);
  EXPECT_TRUE(size->isVisibleTo(d));
  EXPECT_TRUE(size->accessibleName().startsWith(QStringLiteral("One-off 50 MB download")));
  EXPECT_EQ(fake().calls(testing_support::opId("voiceModelIsInstalled")), 1);

  // Its saves are the settings' counted ones, so "Quit" waits for a profile being stored too.
  putSettings([] {
    // A profile has to be in the store first, or the final check would pass without anything
    // having been deleted.
    AppSettings s;
    s.voiceProfile = std::vector<double>{1, 0};
    return s;
  }());
  voice->deleteProfile();
  // Read before the loop runs again: the save is counted as soon as it is started, not when it
  // reaches the store.
  EXPECT_EQ(pendingSettingsSaves(), 1);
  ASSERT_TRUE(waitUntil([&] { return pendingSettingsSaves() == 0; }));
  EXPECT_FALSE(stored()->voiceProfile);
}

TEST_F(SettingsDialogTest, BarrierClickCloses) {
  ASSERT_NE(open(), nullptr);
  auto* route = qobject_cast<DialogRoute*>(nav()->top());
  // A point by the route's corner lies outside the dialog's card, so the click lands on the
  // barrier.
  QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(waitUntil([&] { return closed_->has_value(); }));
}

TEST_F(SettingsDialogTest, PaletteSwapRebuildsEveryVisitedSectionAndKeepsTheSelection) {
  SettingsDialog* d = open();
  d->select(SettingsDest::audio);
  // Waiting for the load means the first two monitors have started before the swap, which the
  // counts at the end depend on.
  ASSERT_TRUE(waitUntil([&] { return !section<AudioSection>(d, SettingsDest::audio)->loading(); }));
  d->select(SettingsDest::keybindings);
  // A QPointer turns null when its object is destroyed, so it shows that the old section is gone
  // even if the new one gets the same address.
  QPointer<QWidget> oldGeneral = d->section(SettingsDest::general);
  QPointer<QWidget> oldAudio = d->section(SettingsDest::audio);
  const int builds = d->cardBuilds();

  // A mode change that keeps the palette only repaints.
  appThemeMode().setValue(ThemeMode::system);
  // Time for an unwanted rebuild to show up before the count is compared.
  spin(30);
  EXPECT_EQ(d->cardBuilds(), builds);

  // The palette is swapped before the mode value changes, because it is the mode change that makes
  // the dialog look at the palette again; in the other order it would find the old one.
  AppColors::setActive(AppPalette::dark());
  appThemeMode().setValue(ThemeMode::dark);
  ASSERT_TRUE(waitUntil([&] { return d->cardBuilds() == builds + 1; }));
  EXPECT_EQ(d->selected(), SettingsDest::keybindings);
  // Only visited sections are rebuilt; Context was never opened and must still be null after the
  // swap.
  EXPECT_EQ(d->visited(),
            (std::set<SettingsDest>{SettingsDest::general, SettingsDest::audio, SettingsDest::keybindings}));
  EXPECT_TRUE(oldAudio.isNull()) << "the old section, with its meters, is gone";
  EXPECT_NE(d->section(SettingsDest::audio), nullptr);
  // A new section may be built where the old one stood in memory: what counts is that the old one is gone.
  EXPECT_TRUE(oldGeneral.isNull());
  EXPECT_NE(d->section(SettingsDest::general), nullptr);
  EXPECT_EQ(d->section(SettingsDest::context), nullptr);
  EXPECT_TRUE(d->navItem(SettingsDest::keybindings)->selected());
  auto* audio = section<AudioSection>(d, SettingsDest::audio);
  ASSERT_TRUE(waitUntil([&] { return !audio->loading(); }));
  // Two monitors from before the swap and two from the rebuilt section make 4, while the old
  // section accounts for the 2 stops.
  EXPECT_EQ(fake().calls(call::newMonitor), 4) << "the new section's meters start again";
  EXPECT_EQ(fake().calls(call::stopMonitor), 2);
}

TEST_F(SettingsDialogTest, SignOutClosesTheDialogFirst) {
  SettingsDialog* d = open();
  // Taken before the click, since the route may no longer be on top by the time the sign-out
  // callback runs.
  Route* route = nav()->top();
  // Stays empty if the callback never runs, so comparing it with false fails both for a missing
  // sign-out and for one that came while the route was still active.
  std::optional<bool> routeActiveAtSignOut;
  calls_.onSignOut = [&] { routeActiveAtSignOut = route->isActive(); };
  click(d->signOutItem());
  EXPECT_EQ(calls_.signOuts, 1);
  EXPECT_EQ(routeActiveAtSignOut, false);
  EXPECT_TRUE(waitUntil([&] { return closed_->has_value(); }));
}

TEST_F(SettingsDialogTest, QuitLetsAPendingSaveFinishThenClosesTheWindow) {
  SettingsDialog* d = open();
  std::optional<AppSettings> atClose;
  int pendingAtClose = -1;
  // Count and store are read inside the callback, because only there can they show that the save
  // finished before the window closed; read later, they would look right in either order.
  calls_.onClose = [&] {
    pendingAtClose = pendingSettingsSaves();
    atClose = stored();
  };
  // Started but not waited for, so one save is still open when Quit is clicked.
  startSettingsSave(db_, [](AppSettings& s) { s.micDeviceId = QStringLiteral("late"); });
  ASSERT_EQ(pendingSettingsSaves(), 1);
  click(d->quitItem());
  ASSERT_TRUE(waitUntil([&] { return calls_.closes == 1; }));
  EXPECT_EQ(pendingAtClose, 0);
  ASSERT_TRUE(atClose);
  EXPECT_EQ(atClose->micDeviceId, QStringLiteral("late"));
  EXPECT_FALSE(closed_->has_value()) << "quit does not close the dialog itself";
}

TEST_F(SettingsDialogTest, OverlappingSavesBothSurviveAndTheFirstCreatesTheDefaults) {
  // The store must hold no settings yet, or the defaults checked at the end could have come from
  // an earlier record.
  ASSERT_FALSE(stored());
  // The second save starts before the first has finished. If each wrote back a copy read at its
  // start, the later write would put syncEnabled back to false, so each change has to be applied
  // to what the previous save left.
  startSettingsSave(db_, [](AppSettings& s) { s.syncEnabled = true; });
  startSettingsSave(db_, [](AppSettings& s) { s.hudOpacity = 0.55; });
  ASSERT_TRUE(waitUntil([&] { return pendingSettingsSaves() == 0; }));
  auto s = stored();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->syncEnabled);
  EXPECT_EQ(s->hudOpacity, 0.55);
  // Neither save touched this field or the two after it, so they show that a full record with
  // defaults was created.
  EXPECT_EQ(s->themeMode, QStringLiteral("system"));
  EXPECT_FALSE(s->syncResumes);
  EXPECT_EQ(s->answerFormat, AnswerFormat::prose);
}

// A screen reader reads the settings' sections as tabs, the shown section's title as a heading,
// and its switches and selects with their state.
TEST_F(SettingsDialogTest, AssistiveTechnologyReadsTheSettings) {
  using testing_support::findAccessible;
  SettingsDialog* d = open();
  ASSERT_NE(d, nullptr);
  spin(100);
  const auto tree = testing_support::accessibleTree(window_.get());
  // The whole tree as text, added to each failure message so that a missing entry can be compared
  // with what was there.
  const std::string all = testing_support::describeAccessible(tree);
  EXPECT_TRUE(testing_support::hasTab(tree, "General", true)) << all;
  EXPECT_TRUE(testing_support::hasTab(tree, "Audio", false)) << all;
  EXPECT_TRUE(findAccessible(tree, QAccessible::Heading, "General")) << all;
  EXPECT_TRUE(findAccessible(tree, QAccessible::Button, "Quit")) << all;
  d->close();
  ASSERT_TRUE(waitUntil([&] { return closed_->has_value(); }));
}

// The dialog darkens the window behind it by 72 %, and the keybindings' groups are headed
// "General" and "Window".
TEST_F(SettingsDialogTest, TheBarrierDarkensTheWindowBy72PercentAndGroupsAreNamedInWords) {
  // Taken before the dialog opens and at the same point as the later picture; the corner is
  // covered by the barrier but not by the dialog.
  const QColor before = window_->grab().toImage().pixelColor(4, 4);
  SettingsDialog* d = open();
  ASSERT_NE(d, nullptr);
  spin(100);
  const QColor behind = window_->grab().toImage().pixelColor(4, 4);
  // A black layer of 72 % leaves 28 % of the colour: a red of 250 becomes 70. The margin of 3
  // allows for rounding.
  EXPECT_NEAR(behind.red(), before.red() * 0.28, 3) << behind.name().toStdString() << " over " << before.name().toStdString();
  d->select(SettingsDest::keybindings);
  spin(50);
  QStringList texts;
  for (QWidget* w : section<KeybindingsSection>(d, SettingsDest::keybindings)->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<TextView*>(w)) texts << t->text();
  // The list compares whole strings with their case, so "General" is not satisfied by "GENERAL",
  // which is ruled out separately below.
  EXPECT_TRUE(texts.contains("General"));
  EXPECT_TRUE(texts.contains("Window"));
  EXPECT_FALSE(texts.contains("GENERAL"));
  d->close();
  ASSERT_TRUE(waitUntil([&] { return closed_->has_value(); }));
}

// Every section in both palettes: its texts read and its scroll bars are the kit's, on the
// dialog's own background.
TEST_F(SettingsDialogTest, EverySectionReadsInBothPalettes) {
  // Summed over all sections and both palettes, because a section that fits the window shows no
  // scroll bar and cannot be required to have one.
  int scrollBars = 0;
  // A default reply rather than a queued one, since the dialog is opened once per palette and the
  // audio section asks for the devices again each time.
  fake().setDefault(
      call::listDevices,
      {FakeCore::frame(FakeCore::success(devices({{"m1", "Desk Mic", true}, {"m2", "USB Headset", false}})))});
  // A steady level, sent after 20 ms, so that the meters are pictured with a signal.
  fake().setDefault(call::levels, {FakeCore::frame(FakeCore::success(core::ValueChunk{0.2, {}}), 20)});
  CachedResume r =
      CachedResume::create(QStringLiteral("Jordan Smith - Backend.pdf"), std::nullopt, QStringLiteral("s"));
  r.createdAt = QDateTime(QDate(2025, 3, 7), QTime(10, 0));
  r.projects = QStringLiteral("Payments ledger");
  // With a resume stored, the section that lists them is checked with an entry and not just empty.
  runTask(cachedResumes(db_).put(r));
  for (const AppPalette* palette : {&AppPalette::light(), &AppPalette::dark()}) {
    // Set before the dialog opens, so that its sections are built in this palette and no swap is
    // involved.
    AppColors::setActive(*palette);
    // Comparing addresses works because dark() returns a reference to the same palette object on
    // each call.
    const char* mode = palette == &AppPalette::dark() ? "dark" : "light";
    SettingsDialog* d = open();
    ASSERT_NE(d, nullptr);
    for (SettingsDest dest : kSettingsDests) {
      d->select(dest);
      if (dest == SettingsDest::keybindings) section<KeybindingsSection>(d, dest)->toggle(AppAction::answer);
      // The Guide builds what lies below its first screen after that screen's frame; a loaded
      // machine may not have laid it out within a fixed wait.
      if (dest == SettingsDest::guide) {
        ASSERT_TRUE(waitUntil([&] { return section<HelpSection>(d, dest)->complete(); }));
      }
      // Lets loading and painting settle before the picture is taken.
      spin(400);
      // The label becomes part of a file name: "Audio" in the dark palette gives
      // settings_audio_dark.png.
      const QString name = settingsDestLabel(dest).toLower().replace(' ', '_');
      SCOPED_TRACE((name + " " + mode).toStdString());
      const QImage shot = window_->grab().toImage();
      testing_support::keepPicture(shot, QString("settings_%1_%2.png").arg(name, mode));
      // Asking for at least three texts keeps a blank or unfinished section from passing because
      // there was nothing to read.
      EXPECT_GE(testing_support::expectTextsReadable(window_.get(), shot), 3);
      scrollBars += testing_support::expectScrollBarsBlendIn(window_.get(), shot);
    }
    d->close();
    ASSERT_TRUE(waitUntil([&] { return closed_->has_value(); }));
    // The route has to be gone as well, so that the next round's dialog is not opened over this
    // one.
    ASSERT_TRUE(waitUntil([&] { return nav()->top() == nullptr; }));
  }
  // Without this the scroll bar check could pass by never having met a scroll bar.
  EXPECT_GT(scrollBars, 0) << "some section scrolls";
}
