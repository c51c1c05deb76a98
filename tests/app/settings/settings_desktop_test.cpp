// The settings on a real desktop: keys typed on an X server into the shortcut recorder are stored
// and are the keys a session then grabs; and the audio meters on the real core under a private
// sound server, moved by a tone played into each virtual device.
#include "components/settings/audio_section.h"
#include "components/settings/keybindings_section.h"
#include "app_dirs.h"
#include "fonts_icons.h"
#include "hotkey_settings.h"
#include "object_store.h"
#include "model/settings_writer.h"
#include "native/core_lib.h"
#include "theme.h"

#include "test_loop.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

class SettingsDesktop : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!native::CoreLib::instance().isInitialised()) runTask(native::CoreLib::instance().init());
  }
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    setAppDirsOverrides({dir.filePath("support"), dir.filePath("Documents"), {}});
    registerAppFonts();
    AppColors::setActive(AppPalette::light());
    runTask(resetObjectStoreForTesting());
    db = runTask(openObjectStoreForUser(QStringLiteral("tester")));
    window = std::make_unique<QWidget>();
    window->resize(900, 720);
  }
  void TearDown() override {
    unregisterAllHotKeys();
    window.reset();
    testing_support::spin(30);
    runTask(resetObjectStoreForTesting());
    db.reset();
    setAppDirsOverrides({});
  }
  static void xdotoolKey(const QString& chord) {
    QProcess p;
    p.start("xdotool", {"key", chord});
    ASSERT_TRUE(p.waitForFinished(10000));
  }
  // Plays two seconds of a 440 Hz tone into a sink, without blocking the loop.
  static std::unique_ptr<QProcess> tone(const QString& sink) {
    auto p = std::make_unique<QProcess>();
    p->start("sh", {"-c", "sox -q -n -r 16000 -c 1 -b 16 -t wav - synth 2 sine 440 vol 0.5 | paplay -d " + sink});
    return p;
  }

  QTemporaryDir dir;
  ObjectDatabase db;
  std::unique_ptr<QWidget> window;
};

HotKey storedBinding(const ObjectDatabase& db, AppAction action) {
  const auto s = runTask(readAppSettings(db));
  for (const auto& [a, hk] : decodeHotKeys(s ? s->hotkeysJson : std::nullopt))
    if (a == action) return hk;
  return {};
}

}  // namespace

TEST_F(SettingsDesktop, KeysTypedIntoTheRecorderAreStoredAndAreTheOnesASessionGrabs) {
  auto* section = new KeybindingsSection(db, window.get());
  section->resize(window->size());
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_TRUE(waitUntil([&] { return section->loaded(); }));

  // Recorded twice: the same combination for two actions is kept for both.
  for (AppAction action : {AppAction::answer, AppAction::clarify}) {
    SCOPED_TRACE(AppActionMeta::name(action).toStdString());
    QTest::mouseClick(section->row(action), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return section->recorder() && section->recorder()->listening(); }));
    xdotoolKey("ctrl+shift+k");
    ASSERT_TRUE(waitUntil([&] { return !section->recording().has_value(); }, 10000));
    EXPECT_EQ(section->row(action)->caps(), (QStringList{"Ctrl", "Shift", "K"}));
    ASSERT_TRUE(waitUntil([&] { return hotKeyText(storedBinding(db, action)) == QStringLiteral("Control+Shift+K"); }));
  }
  EXPECT_EQ(hotKeyText(storedBinding(db, AppAction::answer)), hotKeyText(storedBinding(db, AppAction::clarify)));

  // The stored key, grabbed as a session grabs it, fires when the same keys are typed again.
  int fired = 0;
  registerHotKey(storedBinding(db, AppAction::answer), [&] { ++fired; });
  xdotoolKey("ctrl+shift+k");
  EXPECT_TRUE(waitUntil([&] { return fired == 1; }, 10000));
  xdotoolKey("ctrl+shift+j");
  testing_support::spin(300);
  EXPECT_EQ(fired, 1) << "another key is not the recorded one";
}

TEST_F(SettingsDesktop, EachAudioMeterRisesWithAToneIntoItsDeviceAndFallsAfter) {
  auto* section = new AudioSection(db, window.get());
  section->resize(window->size());
  window->show();
  ASSERT_TRUE(waitUntil([&] { return !section->loading(); }, 20000));
  const struct {
    DeviceMeter* meter;
    const char* sink;  // what feeds the meter's default device
  } cases[] = {{section->micMeter(), "vmic_sink"}, {section->systemMeter(), "vsink"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sink);
    ASSERT_TRUE(c.meter->running());
    testing_support::spin(500);
    EXPECT_FALSE(c.meter->error().has_value()) << c.meter->error().value_or("").toStdString();
    EXPECT_FALSE(c.meter->receiving()) << "the null devices are silent";
    EXPECT_EQ(c.meter->statusText(), QStringLiteral("No signal yet"));

    // A loaded machine can underrun the player: play it again, as a person would.
    bool rose = false;
    for (int attempt = 0; attempt < 3 && !rose; ++attempt) {
      auto player = tone(c.sink);
      rose = waitUntil([&] { return c.meter->receiving() && c.meter->litBars() > 0; }, 10000);
      if (rose) {
        EXPECT_EQ(c.meter->statusText(), QStringLiteral("Receiving audio"));
      }
      player->waitForFinished(15000);
    }
    EXPECT_TRUE(rose) << "the meter never rose; peak " << c.meter->peak();
    EXPECT_TRUE(waitUntil([&] { return !c.meter->receiving(); }, 10000)) << "still receiving after the tone";
    EXPECT_EQ(c.meter->statusText(), QStringLiteral("No signal yet"));
  }
  QDir().mkpath(testing_support::artifactsDir());
  window->grab().save(testing_support::artifactsDir() + "/settings_audio_live.png");
}
