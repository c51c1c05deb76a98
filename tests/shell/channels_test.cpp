/*
 * Sends method calls by name through a BinaryMessenger and checks both the reply and the side
 * effects recorded by scripted back ends. Tests built on Shell use the channels a whole MainWindow
 * registered; the decision tables register the permissions channel on a bare messenger and
 * QWidget, so the window can be destroyed while the channel stays callable. Table rows get fresh
 * objects, because the scripted counters only grow and preflight answers are used up. The last two
 * updater tests leave the scripted updater out.
 */
#include "main_window.h"
#include "permissions_channel.h"
#include "updater_channel.h"

#include "scripted_os.h"
#include "test_loop.h"

#include "engine/method_channel.h"

#include <gtest/gtest.h>

#include <QTcpServer>

using namespace engine;
using privacy::MicrophoneStatus;
using privacy::PrivacyPane;
using shell_test::ScriptedPrivacy;
using shell_test::ScriptedUpdater;
using testing_support::runTask;

namespace {

// Turns the asynchronous channel call into a plain value. Scripted completions arrive from worker
// threads, so the reply may come later than the call; the temporary MethodChannel lives until
// runTask has returned.
MethodResponse call(BinaryMessenger* messenger, const char* channel, const std::string& method,
                    EncodableValue args = {}) {
  return runTask(MethodChannel(messenger, channel).call(method, std::move(args)));
}

// The kind is checked first, so an error or a missing method is reported as such and not as a
// wrong value. ASSERT leaves only this helper; the calling test goes on with its other
// expectations, and `what` tells which table row failed.
void expectValue(const MethodResponse& r, const EncodableValue& value, const std::string& what) {
  ASSERT_EQ(r.kind, MethodResponse::Kind::Success) << what;
  EXPECT_EQ(r.value, value) << what;
}

// A main window with scripted answers; the channels are those its own set-up registered.
struct Shell {
  // Shared with the window, so a test can still script answers after set-up and read the counters
  // after a call.
  std::shared_ptr<ScriptedPrivacy> os = std::make_shared<ScriptedPrivacy>();
  // Not owned: the constructor gives the updater away with the window's options, so use this only
  // while `window` lives.
  ScriptedUpdater* updater = nullptr;
  std::unique_ptr<shell::MainWindow> window;

  Shell() {
    auto u = std::make_unique<ScriptedUpdater>();
    // Taken before the move, which leaves `u` null.
    updater = u.get();
    window = std::make_unique<shell::MainWindow>(shell::MainWindowOptions{std::move(u), os});
  }
  BinaryMessenger* messenger() { return window->hostView()->messenger(); }
};

}  // namespace

TEST(PermissionsChannel, CheckReportsBothStatusesWithoutAskingOrOpening) {
  struct Case {
    MicrophoneStatus mic;
    bool preflight;
    const char* micText;
    const char* screenText;
    bool unavailable = false;
  };
  // The first row shows that "unavailable" wins over a failed preflight, which otherwise reads
  // "notGranted". The cast 7 has to be reported as "notDetermined", just like the named status.
  const std::vector<Case> cases = {
      {MicrophoneStatus::Authorized, false, "authorized", "unavailable", true},
      {MicrophoneStatus::NotDetermined, false, "notDetermined", "notGranted"},
      {MicrophoneStatus::Authorized, true, "authorized", "authorized"},
      {MicrophoneStatus::Denied, false, "denied", "notGranted"},
      {MicrophoneStatus::Restricted, true, "restricted", "authorized"},
      {static_cast<MicrophoneStatus>(7), false, "notDetermined", "notGranted"},
  };
  for (const auto& c : cases) {
    Shell s;
    // The script reads these fields when it is asked, so setting them after the window is built
    // but before the call is early enough.
    s.os->microphone = c.mic;
    s.os->preflights = {c.preflight};
    s.os->unavailable = c.unavailable;
    const MethodResponse r = call(s.messenger(), shell::kPermissionsChannel, "checkPermissions");
    expectValue(r, EncodableMap{{"microphone", c.micText}, {"screenRecording", c.screenText}}, c.micText);
    // None of the counters ever goes down, so a sum of zero means each of them is zero.
    EXPECT_EQ(s.os->microphonePrompts + s.os->screenRequests + s.os->shareableQueries, 0);
    EXPECT_TRUE(s.os->openedPanes.empty());
  }
}

TEST(PermissionsChannel, RequestMicrophoneDecisionTable) {
  struct Case {
    const char* what;
    MicrophoneStatus status;
    // What the prompt would answer. It is true in the denied and restricted rows, so a prompt made
    // there by mistake would also show up as a wrong reply.
    bool grant;
    bool windowGone;
    bool reply;
    int prompts;
    bool paneOpened;
  };
  // Only NotDetermined leads to a prompt, and the reply is then the prompt's answer. Denied and
  // Restricted reply false and open the pane instead, while the cast 9 replies false and does
  // neither.
  const std::vector<Case> cases = {
      {"authorized: true at once", MicrophoneStatus::Authorized, false, false, true, 0, false},
      {"denied opens the pane", MicrophoneStatus::Denied, true, false, false, 0, true},
      {"restricted opens the pane", MicrophoneStatus::Restricted, true, false, false, 0, true},
      {"denied, window gone: no pane", MicrophoneStatus::Denied, true, true, false, 0, false},
      {"not determined, granted", MicrophoneStatus::NotDetermined, true, false, true, 1, false},
      {"not determined, refused", MicrophoneStatus::NotDetermined, false, false, false, 1, false},
      {"unknown status", static_cast<MicrophoneStatus>(9), true, false, false, 0, false},
  };
  for (const auto& c : cases) {
    BinaryMessenger messenger;
    auto os = std::make_shared<ScriptedPrivacy>();
    os->microphone = c.status;
    os->grantMicrophone = c.grant;
    auto window = std::make_unique<QWidget>();
    shell::registerPermissionsChannel(&messenger, window.get(), os);
    // Destroyed after registration and before the call: the channel must still reply, but without
    // opening a pane for a window that no longer exists.
    if (c.windowGone) window.reset();
    expectValue(call(&messenger, shell::kPermissionsChannel, "requestMicrophone"), c.reply, c.what);
    EXPECT_EQ(os->microphonePrompts, c.prompts) << c.what;
    // The whole list is compared, so a pane opened twice fails as well as a wrong one.
    EXPECT_EQ(os->openedPanes,
              c.paneOpened ? std::vector<PrivacyPane>{PrivacyPane::Microphone} : std::vector<PrivacyPane>{})
        << c.what;
  }
}

TEST(PermissionsChannel, RequestScreenRecordingDecisionTable) {
  struct Case {
    const char* what;
    // Used up one per preflight, with the last answer repeating: {false} fails every time, while
    // {false, true} fails before the request and passes after it.
    std::deque<bool> preflights;
    bool requestAnswer;
    bool shareable;
    bool windowGone;
    bool reply;
    bool asked;  // request and shareable-content query made
    bool paneOpened;
    bool unavailable = false;
  };
  // A reply of true needs one of three things: a passing first preflight, shareable content, or a
  // passing second preflight. The refused row and the granted-without-capture row both reply false
  // and differ only in requestAnswer; the pane opens just for the refusal, since a granted request
  // leaves nothing to change there.
  const std::vector<Case> cases = {
      {"already allowed: no request, no query", {true}, false, false, false, true, false, false},
      {"never possible on this desktop: nothing asked, no pane", {false}, false, false, false, false, false, false,
       true},
      {"content came back", {false}, false, true, false, true, true, false},
      {"second preflight passes", {false, true}, false, false, false, true, true, false},
      {"refused: pane opened", {false}, false, false, false, false, true, true},
      {"request granted but no capture yet: no pane", {false}, true, false, false, false, true, false},
      {"refused, window gone: no pane", {false}, false, false, true, false, true, false},
  };
  for (const auto& c : cases) {
    BinaryMessenger messenger;
    auto os = std::make_shared<ScriptedPrivacy>();
    os->preflights = c.preflights;
    os->requestAnswer = c.requestAnswer;
    os->shareableContent = c.shareable;
    os->unavailable = c.unavailable;
    auto window = std::make_unique<QWidget>();
    shell::registerPermissionsChannel(&messenger, window.get(), os);
    if (c.windowGone) window.reset();
    expectValue(call(&messenger, shell::kPermissionsChannel, "requestScreenRecording"), c.reply, c.what);
    // When asking is due, the request and the content query are each made exactly once, even if
    // the request is refused.
    EXPECT_EQ(os->screenRequests, c.asked ? 1 : 0) << c.what;
    EXPECT_EQ(os->shareableQueries, c.asked ? 1 : 0) << c.what;
    EXPECT_EQ(os->openedPanes,
              c.paneOpened ? std::vector<PrivacyPane>{PrivacyPane::ScreenCapture} : std::vector<PrivacyPane>{})
        << c.what;
  }
}

TEST(PermissionsChannel, OpenSystemSettingsPicksPaneAndAlwaysRepliesTrue) {
  struct Case {
    const char* what;
    EncodableValue argument;
    bool windowGone;
    std::vector<PrivacyPane> opened;
  };
  // Only the exact string "microphone" selects the microphone pane. Different case, another type
  // or no argument falls back to screen capture, and the reply is true even when the window is
  // gone and nothing opens.
  const std::vector<Case> cases = {
      {"microphone", "microphone", false, {PrivacyPane::Microphone}},
      {"screenRecording", "screenRecording", false, {PrivacyPane::ScreenCapture}},
      {"capital M", "Microphone", false, {PrivacyPane::ScreenCapture}},
      {"a number", std::int32_t{1}, false, {PrivacyPane::ScreenCapture}},
      {"no argument", EncodableValue(), false, {PrivacyPane::ScreenCapture}},
      {"window gone", "microphone", true, {}},
  };
  for (const auto& c : cases) {
    BinaryMessenger messenger;
    auto os = std::make_shared<ScriptedPrivacy>();
    auto window = std::make_unique<QWidget>();
    shell::registerPermissionsChannel(&messenger, window.get(), os);
    if (c.windowGone) window.reset();
    expectValue(call(&messenger, shell::kPermissionsChannel, "openSystemSettings", c.argument), true, c.what);
    EXPECT_EQ(os->openedPanes, c.opened) << c.what;
  }
}

TEST(PermissionsChannel, UnknownMethodIsNotImplementedNotAnError) {
  Shell s;
  EXPECT_EQ(call(s.messenger(), shell::kPermissionsChannel, "requestCamera").kind,
            MethodResponse::Kind::NotImplemented);
}

// The updater is started lazily by the first check. Two calls therefore give one start and two
// checks; the script's empty `starts` list makes that start succeed, and the argument has no
// effect.
TEST(UpdaterChannel, StartsOnceThenOnlyChecks) {
  Shell s;
  EXPECT_FALSE(s.window->updaterStarted()) << "created unstarted with the window";
  EXPECT_EQ(s.updater->startCalls, 0);
  for (int i = 0; i < 2; ++i) {
    const MethodResponse r = call(s.messenger(), shell::kUpdaterChannel, "checkInBackground", "ignored");
    ASSERT_EQ(r.kind, MethodResponse::Kind::Success);
    EXPECT_TRUE(r.value.isNull());
  }
  EXPECT_EQ(s.updater->startCalls, 1);
  EXPECT_EQ(s.updater->checks, 2);
  EXPECT_TRUE(s.window->updaterStarted());
}

TEST(UpdaterChannel, FailedStartIsAnErrorUntilOneSucceeds) {
  Shell s;
  // Two queued failures serve the two calls in the loop. The third call finds the list empty and
  // succeeds, which gives three starts but one check: a failed start is not remembered as started,
  // and no check follows it.
  s.updater->starts = {updater::StartError{"Feed unreachable."}, updater::StartError{"Feed unreachable."}};
  for (int i = 0; i < 2; ++i) {
    const MethodResponse r = call(s.messenger(), shell::kUpdaterChannel, "checkInBackground");
    ASSERT_EQ(r.kind, MethodResponse::Kind::Error);
    EXPECT_EQ(r.error.code, updater::kErrorCode);
    EXPECT_EQ(r.error.message, std::optional<std::string>("Feed unreachable."));
    EXPECT_TRUE(r.error.details.isNull());
    EXPECT_FALSE(s.window->updaterStarted());
  }
  EXPECT_EQ(s.updater->checks, 0);
  EXPECT_EQ(call(s.messenger(), shell::kUpdaterChannel, "checkInBackground").kind, MethodResponse::Kind::Success);
  EXPECT_EQ(s.updater->startCalls, 3);
  EXPECT_EQ(s.updater->checks, 1);
}

TEST(UpdaterChannel, UnknownMethodOrWindowGoneIsNotImplemented) {
  Shell s;
  EXPECT_EQ(call(s.messenger(), shell::kUpdaterChannel, "checkForUpdates").kind, MethodResponse::Kind::NotImplemented);

  // A separate messenger keeps the channel callable after the window is destroyed. The empty
  // second option is a null privacy back end, which is enough because no permissions call is made
  // here.
  BinaryMessenger messenger;
  auto window = std::make_unique<shell::MainWindow>(shell::MainWindowOptions{std::make_unique<ScriptedUpdater>(), {}});
  shell::registerUpdaterChannel(&messenger, window.get());
  window.reset();
  EXPECT_EQ(call(&messenger, shell::kUpdaterChannel, "checkInBackground").kind, MethodResponse::Kind::NotImplemented);
}

TEST(UpdaterChannel, BuildWithoutFeedFailsWithDescribableError) {
  // Must come before the window is built, so that a feed address inherited from the environment
  // cannot change the outcome.
  qunsetenv("VANTRELLE_UPDATE_FEED_URL");
  shell::MainWindow window;
  const MethodResponse r = call(window.hostView()->messenger(), shell::kUpdaterChannel, "checkInBackground");
  ASSERT_EQ(r.kind, MethodResponse::Kind::Error);
  EXPECT_EQ(r.error.code, updater::kErrorCode);
  EXPECT_EQ(r.error.message, std::optional<std::string>("No update feed is configured for this build."));
}

TEST(UpdaterChannel, RepliesBeforeTheBackgroundCheckFinishes) {
  // A feed that accepts the connection and never answers.
  QTcpServer feed;
  ASSERT_TRUE(feed.listen(QHostAddress::LocalHost));
  // The address can be built only once listen() has succeeded, because the system picks the free
  // port at that point.
  auto real =
      std::make_unique<updater::FeedUpdater>(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(feed.serverPort()));
  bool finished = false;
  // Connected while `real` still holds the updater. Moving the pointer does not move the object,
  // so the connection stays in force inside the window. `finished` is declared before the window
  // and so outlives it.
  QObject::connect(real.get(), &updater::FeedUpdater::checkFinished, [&] { finished = true; });
  shell::MainWindow window(shell::MainWindowOptions{std::move(real), {}});
  const MethodResponse r = call(window.hostView()->messenger(), shell::kUpdaterChannel, "checkInBackground");
  EXPECT_EQ(r.kind, MethodResponse::Kind::Success);
  // The check is under way (the feed got its request) while the reply has already arrived.
  ASSERT_TRUE(testing_support::waitUntil([&] { return feed.hasPendingConnections(); }, 5000));
  // Nothing answers the request, so the flag could be set here only by a check that ended without
  // a reply from the feed.
  EXPECT_FALSE(finished);
}
