// The permissions service: what a check reports for each answer of the shell and the core, the
// fallbacks of the two requests, and the onboarding flag file.
#include "onboarding_fixture.h"

#include "native/ports.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

using namespace onboarding_test;
using testing_support::runTask;
using State = PermissionGrantState;

namespace {

// Adds nothing to the shared fixture beyond a suite name. The tests script its fake core and
// channel_, then read back what reached the core, the channel and launched_.
class PermissionsService : public PermissionsFixture {};

// Lets the checks compare states as text, so a failed EXPECT_STREQ prints both names instead of
// enum numbers. The switch has no default, so a value outside the four enumerators falls through
// to "?".
const char* name(State s) {
  switch (s) {
    case State::granted:
      return "granted";
    case State::notDetermined:
      return "notDetermined";
    case State::denied:
      return "denied";
    case State::unavailable:
      return "unavailable";
  }
  return "?";
}

}  // namespace

TEST_F(PermissionsService, CheckMapsTheShellsAnswerAndTheDeviceLists) {
  // A missing handler and a failing one are kept apart because they lead to different results.
  // With the handler missing, the rows expect the microphone state to follow the device lists:
  // notDetermined when a microphone is found, denied when none is.
  enum class Channel { answers, missing, fails };
  // systemFails lets the first listing succeed and fails the second, which must cost the caller
  // both names.
  enum class Listing { both, noMics, systemFails };
  const struct Case {
    const char* what;
    Channel channel;
    EncodableValue reply;
    Listing listing;
    State mic, screen;
    // Empty optionals mean that no name is reported at all, which is not the same as an empty
    // name.
    std::optional<QString> micName, systemName;
  } cases[] = {
      {"restricted, not granted; the default device is listed second", Channel::answers,
       states("restricted", "notGranted"), Listing::both, State::denied, State::notDetermined, "Headset", "Speakers"},
      {"no screenRecording key", Channel::answers, states("authorized"), Listing::both, State::granted,
       State::notDetermined, "Headset", "Speakers"},
      {"both authorized", Channel::answers, states("authorized", "authorized"), Listing::both, State::granted,
       State::granted, "Headset", "Speakers"},
      {"screen recording never possible on this desktop", Channel::answers, states("authorized", "unavailable"),
       Listing::both, State::granted, State::unavailable, "Headset", "Speakers"},
      {"denied; an unknown screen text is never denied", Channel::answers, states("denied", "denied"), Listing::both,
       State::denied, State::notDetermined, "Headset", "Speakers"},
      {"no microphone key, unknown texts", Channel::answers, states(nullptr, "later"), Listing::both,
       State::notDetermined, State::notDetermined, "Headset", "Speakers"},
      {"a reply that is no map", Channel::answers, EncodableValue(true), Listing::both, State::notDetermined,
       State::notDetermined, "Headset", "Speakers"},
      {"missing handler, a microphone listed",
       Channel::missing,
       {},
       Listing::both,
       State::notDetermined,
       State::notDetermined,
       "Headset",
       "Speakers"},
      {"missing handler, no microphone",
       Channel::missing,
       {},
       Listing::noMics,
       State::denied,
       State::notDetermined,
       std::nullopt,
       "Speakers"},
      {"missing handler, the second listing fails: no names at all",
       Channel::missing,
       {},
       Listing::systemFails,
       State::denied,
       State::notDetermined,
       std::nullopt,
       std::nullopt},
      {"any other channel failure",
       Channel::fails,
       {},
       Listing::both,
       State::notDetermined,
       State::notDetermined,
       "Headset",
       "Speakers"},
  };
  for (const Case& c : cases) {
    // Clears queued replies and call counts, so the count of two listings below belongs to this
    // row alone.
    fake().reset();
    // m1 carries the default flag but comes second, so expecting "Headset" proves the pick goes by
    // flag and not by position. The one output has no flag and is still expected as "Speakers".
    const auto mics = devices({{"m0", "Built-in", false}, {"m1", "Headset", true}});
    const auto outputs = devices({{"s0", "Speakers", false}});
    switch (c.listing) {
      case Listing::both:
        listDevices(mics, outputs);
        break;
      case Listing::noMics:
        listDevices({}, outputs);
        break;
      case Listing::systemFails:
        // Replies are taken in the order they were pushed, so the microphones come first and the
        // failure lands on the outputs. The row expects no microphone name either, and denied as
        // the microphone state: the first list is dropped with the second.
        fake().push(call::listDevices, {FakeCore::frame(FakeCore::success(mics))});
        fake().push(call::listDevices, {FakeCore::frame(FakeCore::failure("no sound server"))});
        break;
    }
    // Needed on each turn, because a missing row takes the handler away from this same channel.
    channel_.install();
    switch (c.channel) {
      case Channel::answers:
        channel_.answer("checkPermissions", {Answer::of(c.reply)});
        break;
      case Channel::missing:
        channel_.remove();
        break;
      case Channel::fails:
        channel_.answer("checkPermissions", {Answer::error()});
        break;
    }
    const PlatformPermissionSnapshot s = runTask(PlatformPermissions::check());
    EXPECT_STREQ(name(s.microphone), name(c.mic)) << c.what;
    EXPECT_STREQ(name(s.screenRecording), name(c.screen)) << c.what;
    EXPECT_EQ(s.micDeviceName, c.micName) << c.what;
    EXPECT_EQ(s.systemDeviceName, c.systemName) << c.what;
    // Screen recording that can never be granted is not waited for.
    EXPECT_EQ(s.allRequiredGranted(),
              c.mic == State::granted && (c.screen == State::granted || c.screen == State::unavailable))
        << c.what;
    // Holds even where the shell has answered for both permissions, because the device names come
    // from the lists and not from the reply.
    EXPECT_EQ(fake().calls(call::listDevices), 2) << c.what << ": both lists are fetched";
  }
}

// Each row checks the returned flag together with the side effects: the pane asked for over the
// channel, the program started directly, and the screenshots taken. A plain refusal must open
// nothing.
TEST_F(PermissionsService, RequestsAnswerOrFallBackByTheKindOfFailure) {
  enum class Channel { answers, missing, fails };
  const struct Case {
    const char* what;
    bool screen;  // requestScreenRecording, else requestMicrophone
    Channel channel;
    EncodableValue reply;
    // Matters only in rows with a missing handler; the other rows must never take a screenshot.
    bool screenshotWorks;
    bool expected;
    std::vector<std::string> paneOverChannel;
    std::vector<QString> launched;  // the settings programs started without the shell
  } cases[] = {
      {"microphone granted", false, Channel::answers, EncodableValue(true), false, true, {}, {}},
      {"microphone refused", false, Channel::answers, EncodableValue(false), false, false, {}, {}},
      {"microphone: no reply counts as false", false, Channel::answers, EncodableValue(), false, false, {}, {}},
      {"microphone: other failure opens the pane", false, Channel::fails, {}, false, false, {"microphone"}, {}},
      {"screen granted", true, Channel::answers, EncodableValue(true), false, true, {}, {}},
      {"screen: a reply that is not true", true, Channel::answers, EncodableValue("yes"), false, false, {}, {}},
      {"screen: other failure opens the pane", true, Channel::fails, {}, false, false, {"screenRecording"}, {}},
      {"screen without handler: a screenshot proves it", true, Channel::missing, {}, true, true, {}, {}},
      {"screen without handler, capture refused",
       true,
       Channel::missing,
       {},
       false,
       false,
       {},
       {"gnome-control-center privacy"}},
  };
  for (const Case& c : cases) {
    fake().reset();
    launched_.clear();
    // Built inside the loop, so the pane arguments recorded for one row cannot show up in the
    // next.
    ScriptedChannel channel;  // fresh call records
    const std::string method = c.screen ? "requestScreenRecording" : "requestMicrophone";
    if (c.channel == Channel::answers) channel.answer(method, {Answer::of(c.reply)});
    if (c.channel == Channel::fails) channel.answer(method, {Answer::error()});
    if (c.channel == Channel::missing) channel.remove();
    // Scripted in each row, yet unused where the handler was removed: the refused capture expects
    // no pane over the channel and the privacy settings started as a program instead.
    channel.answer("openSystemSettings", {Answer::of(true)});
    // Queued whether or not the row needs it. A reply left over is cleared by the reset at the top
    // of the next turn.
    fake().push(call::screenshot, {FakeCore::frame(c.screenshotWorks ? FakeCore::success(core::Bytes{1, 2, 3})
                                                                     : FakeCore::failure("refused"))});
    const bool granted =
        runTask(c.screen ? PlatformPermissions::requestScreenRecording() : PlatformPermissions::requestMicrophone());
    EXPECT_EQ(granted, c.expected) << c.what;
    EXPECT_EQ(channel.arguments("openSystemSettings"), c.paneOverChannel) << c.what;
    EXPECT_EQ(launched_, c.launched) << c.what;
    // A capture is the fallback for a missing handler. Any other failure must go to the settings
    // pane without trying one.
    EXPECT_EQ(fake().calls(call::screenshot), c.channel == Channel::missing ? 1 : 0) << c.what;
    // The microphone row without a handler has its own test below, so no row here may open a
    // monitor.
    EXPECT_EQ(fake().calls(call::newMonitor), 0) << c.what;
  }
}

// Without the shell, the microphone is opened for a short while through the core's monitor. That
// cannot tell whether access was given, so the result is false and the sound settings follow.
TEST_F(PermissionsService, MicrophoneRequestWithoutHandlerListensForAMomentAndGivesFalse) {
  channel_.remove();
  QElapsedTimer clock;
  clock.start();
  const bool granted = runTask(PlatformPermissions::requestMicrophone());
  EXPECT_FALSE(granted) << "even if the user allowed access in the prompt";
  // Only the lower bound is checked, 600 * 0.95 = 570, so a slow machine cannot fail the test.
  EXPECT_GE(clock.elapsed(), 570) << "600 ms, less the 5 % a coarse timer may fire early";
  EXPECT_EQ(fake().calls(call::newMonitor), 1);
  EXPECT_EQ(fake().calls(call::levels), 1);
  EXPECT_EQ(fake().calls(call::stopMonitor), 1) << "the monitor is stopped before the request ends";
  // Checked apart from stopMonitor, since a stopped monitor alone does not prove that its stream
  // was closed.
  EXPECT_EQ(native::bridge::Ports::openCount(), 0u) << "the level stream was cancelled";
  // Nobody answers the pane either, so the desktop's sound settings are started directly.
  ASSERT_FALSE(launched_.empty());
  EXPECT_EQ(launched_[0], "gnome-control-center sound");
}

TEST_F(PermissionsService, OnboardingFlagLivesInTheDataDirectory) {
  EXPECT_FALSE(runTask(PlatformPermissions::isOnboardingCompleted()));
  runTask(PlatformPermissions::markOnboardingCompleted());
  EXPECT_TRUE(runTask(PlatformPermissions::isOnboardingCompleted()));
  // Opens the file by its full path rather than through the service, which pins both the folder
  // and the file name.
  QFile flag(QDir(data_.filePath("support")).filePath(kOnboardingFlagName));
  ASSERT_TRUE(flag.open(QIODevice::ReadOnly));
  // The flag holds the time of completion as ISO text with milliseconds.
  const QDateTime written = QDateTime::fromString(QString::fromUtf8(flag.readAll()), Qt::ISODateWithMs);
  EXPECT_TRUE(written.isValid());
  // The absolute difference accepts a clock reading on either side, and five seconds leaves room
  // for a slow run.
  EXPECT_LE(qAbs(written.secsTo(QDateTime::currentDateTime())), 5);

  // An older copy in Documents is moved over and counts.
  QTemporaryDir other;
  // Only Documents is made here; the support folder is left for the code under test to create.
  QDir().mkpath(other.filePath("Documents"));
  QFile legacy(QDir(other.filePath("Documents")).filePath(kOnboardingFlagName));
  // The old flag is left empty, so its presence must count and not a time inside it.
  ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
  legacy.close();
  setAppDirsOverrides({.appData = other.filePath("support"), .documents = other.filePath("Documents"), .rename = {}});
  EXPECT_TRUE(runTask(PlatformPermissions::isOnboardingCompleted()));
  EXPECT_TRUE(QFile::exists(QDir(other.filePath("support")).filePath(kOnboardingFlagName)));

  // A data directory that cannot be made: nothing throws, and the onboarding reads as not done.
  QFile blocker(other.filePath("file"));
  // A plain file stands where a parent folder is needed, so creating "file/support" fails. Unlike
  // withdrawn write permission, this also holds for a privileged user.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // Documents points to a folder that does not exist, so no older copy can turn the expected false
  // into true.
  setAppDirsOverrides({.appData = other.filePath("file/support"), .documents = other.filePath("none"), .rename = {}});
  EXPECT_NO_THROW(runTask(PlatformPermissions::markOnboardingCompleted()));
  EXPECT_FALSE(runTask(PlatformPermissions::isOnboardingCompleted()));
}
