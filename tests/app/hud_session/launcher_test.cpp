// Starting a session: the order of the steps, the two credential paths, failures before the
// pipeline exists, a caller gone during minting, the microphone check, and the page in the window.
#include "hud_fixture.h"

#include "session_launcher.h"

#include "auth_state.h"
#include "components/ui/app_dialog.h"
#include "components/ui/navigator.h"
#include "my_app.h"

#include <engine/host_view.h>
#include <engine/task.h>

#include <QPointer>
#include <QVBoxLayout>

using namespace hud_test;

namespace {

// Holds what one start is given (token, settings, provider, gates) and what came out of it
// (options, page, log). calls() returns closures over this object, so it has to stay in place
// until the start has finished.
struct LaunchRig {
  CallLog log;
  std::optional<QString> token = QStringLiteral("proxy-token");
  std::optional<AppSettings> settings;
  QString systemProvider = QStringLiteral("deepgram");
  std::shared_ptr<engine::OnceEvent> mintGate;  // when set, minting waits for it
  std::shared_ptr<engine::OnceEvent> exchange;  // a sign-in exchange under way until it is set
  std::optional<native::PipelineHandle::Options> options;
  // The fake showLivePage gives the page no parent, so the rig owns it and deletes it at the end.
  // It stays null when no page was shown, and deleting null does nothing.
  QWidget* shownPage = nullptr;
  bool shownOpaque = false;
  std::optional<LivePageArgs> pageArgs;
  bool pageIsPhone = false;
  FakePipeline* pipeline = nullptr;

  LauncherCalls calls() {
    LauncherCalls c;
    c.wait = [this](int ms) -> QCoro::Task<void> {
      // The delay is logged and skipped, so tests check its length without waiting for it.
      log.add(QStringLiteral("wait %1").arg(ms));
      co_return;
    };
    c.readSettings = [this](ObjectDatabase) -> QCoro::Task<std::optional<AppSettings>> {
      log.add("readSettings");
      co_return settings;
    };
    c.account.proxyToken = [this] {
      // Every read is logged and returns the field as it is at that moment, so a token set while a
      // start is waiting is the one a later read gets.
      log.add("token");
      return token;
    };
    // Returns the event only while it is unset. After that it returns null, as when no sign-in is
    // under way, so a start is not asked to wait for an exchange that has ended.
    c.account.exchange = [this] { return exchange && !exchange->isSet() ? exchange : nullptr; };
    c.mintAsrCredential = [this](QString t) -> QCoro::Task<native::AsrStreamCredential> {
      log.add("mintAsrCredential " + t);
      // The call is logged before the gate, so the log shows minting as begun while its result is
      // held back.
      if (mintGate) {
        auto w = engine::waitFor(mintGate);
        co_await w;
      }
      // The provider named here differs from the model the one-credential test expects, which
      // shows that this path does not choose the model by that name.
      co_return native::AsrStreamCredential{"deepgram", "stream-key", "sess-phone"};
    };
    c.mintAsrSession = [this](QString t, QString lang) -> QCoro::Task<native::AsrSessionCredentials> {
      log.add("mintAsrSession " + lang + " " + t);
      if (mintGate) {
        auto w = engine::waitFor(mintGate);
        co_await w;
      }
      // The two channels get different providers and keys, so a launcher that swapped them would
      // fail the test. systemProvider lets a test put an unknown name on the system channel.
      co_return native::AsrSessionCredentials{"sess-hud", native::AsrCredential{"assemblyai", "mic-key", ""},
                                              native::AsrCredential{systemProvider, "sys-key", ""}};
    };
    c.voiceModelIsInstalled = [this] {
      log.add("voiceModelIsInstalled");
      return true;
    };
    c.voiceModelPath = [this] {
      log.add("voiceModelPath");
      return QStringLiteral("/models/voice.onnx");
    };
    c.createPipeline = [this](const native::PipelineHandle::Options& o) -> std::shared_ptr<native::PipelineHandle> {
      log.add("createPipeline");
      // A copy of what the launcher passed; it stays empty when the start failed before the
      // pipeline, so tests assert it before reading its fields.
      options = o;
      auto p = std::make_shared<FakePipeline>(&log);
      pipeline = p.get();
      return p;
    };
    c.syncSessionOpened = [this](InterviewType, QString id, QDateTime, QString title) {
      log.add("syncSessionOpened " + id + " " + title);
    };
    c.makeHudPage = [this](LivePageArgs a) -> QWidget* {
      log.add("makeHudPage");
      pageArgs = a;
      // A plain widget is enough, since these tests look at the arguments and the order of calls.
      // Nothing starts the pipeline here, as a real page would.
      return new QWidget;
    };
    c.makePhonePage = [this](LivePageArgs a) -> QWidget* {
      log.add("makePhonePage");
      pageArgs = a;
      pageIsPhone = true;
      return new QWidget;
    };
    c.showLivePage = [this](QWidget*, QWidget* page, bool opaque) {
      log.add("showLivePage");
      shownPage = page;
      shownOpaque = opaque;
    };
    c.promptMicrophone = [this](QWidget*) -> QCoro::Task<bool> {
      log.add("promptMicrophone");
      // Refuses, so a false result from microphoneReady can only come from the prompt, and a true
      // one means the prompt was skipped.
      co_return false;
    };
    return c;
  }
  ~LaunchRig() { delete shownPage; }
};

LaunchConfigRef configOf(InterviewType type) {
  auto c = std::make_shared<LaunchConfig>(QStringLiteral("Round one"), type);
  // Set so that the language can be followed into both the mint call and the channel options.
  c->language = QStringLiteral("de");
  return c;
}

}  // namespace

TEST(SessionLauncherTest, AHudSessionMintsSessionCredentialsBuildsSystemFirstAndCreatesThePipelineLast) {
  LaunchRig rig;
  AppSettings s;
  s.micDeviceId = QStringLiteral("mic-1");
  s.systemDeviceId = QStringLiteral("sys-1");
  rig.settings = s;
  QWidget context;
  TempDatabase db;
  // runTask drives the start to its end, so the whole log is in place before the checks.
  const auto id = runTask(startSession(&context, configOf(InterviewType::technical), db.db, {}, rig.calls()));
  EXPECT_EQ(id, QStringLiteral("sess-hud"));
  EXPECT_EQ(rig.log.calls,
            (QStringList{"wait 80", "readSettings", "token", "mintAsrSession de proxy-token", "createPipeline",
                         "syncSessionOpened sess-hud Round one", "makeHudPage", "showLivePage"}));
  ASSERT_TRUE(rig.options);
  // The mint names deepgram for the system channel and assemblyai for the microphone; the names
  // are turned into model types, and each key has to stay with its own channel.
  EXPECT_EQ(rig.options->system.model, native::AsrModelType::deepgram);
  EXPECT_EQ(rig.options->system.key, QStringLiteral("sys-key"));
  EXPECT_EQ(rig.options->mic.model, native::AsrModelType::assemblyAi);
  EXPECT_EQ(rig.options->mic.key, QStringLiteral("mic-key"));
  EXPECT_FALSE(rig.options->system.voiceFilter);
  EXPECT_EQ(rig.options->system.language, QStringLiteral("de"));
  EXPECT_EQ(rig.options->micDeviceId, QStringLiteral("mic-1"));
  EXPECT_EQ(rig.options->systemDeviceId, QStringLiteral("sys-1"));
  EXPECT_EQ(rig.options->sessionId, QStringLiteral("sess-hud"));
  EXPECT_FALSE(rig.options->phoneMic);
  EXPECT_FALSE(rig.shownOpaque);
  ASSERT_TRUE(rig.pageArgs);
  EXPECT_TRUE(rig.pageArgs->remoteControl);
  EXPECT_EQ(rig.pageArgs->sessionId, rig.pageArgs->pipelineSessionId);
  EXPECT_EQ(rig.log.count("pipeline.start"), 0);  // the page starts it, not the launcher
}

TEST(SessionLauncherTest, APhoneCallAndThePhoneMicrophoneUseOneCredentialForBothChannels) {
  struct Case {
    InterviewType type;
    bool phoneMic;
    bool phonePage;
  };
  // Both cases take the one-credential path but part at the page: the call opens the opaque phone
  // page, while the technical interview with a phone microphone keeps the heads-up page.
  for (const Case c : {Case{InterviewType::phoneCall, false, true}, Case{InterviewType::technical, true, false}}) {
    LaunchRig rig;
    AppSettings s;
    // Both values are exact in float as well as double, so the comparison after the conversion
    // needs no tolerance.
    s.voiceProfile = std::vector<double>{0.25, -1.5};
    rig.settings = s;
    QWidget context;
    TempDatabase db;
    const auto id =
        runTask(startSession(&context, configOf(c.type), db.db, {.usePhoneMicrophone = c.phoneMic}, rig.calls()));
    EXPECT_EQ(id, QStringLiteral("sess-phone"));
    EXPECT_EQ(rig.log.count("mintAsrCredential proxy-token"), 1);
    EXPECT_EQ(rig.log.count("mintAsrSession"), 0);
    ASSERT_TRUE(rig.options);
    EXPECT_EQ(rig.options->system.model, native::AsrModelType::soniox);  // whatever the credential names
    EXPECT_TRUE(rig.options->system.voiceFilter);
    EXPECT_EQ(rig.options->system.voiceModelPath, QStringLiteral("/models/voice.onnx"));
    ASSERT_TRUE(rig.options->system.voiceProfile);
    EXPECT_EQ(rig.options->system.voiceProfile->items(), (std::vector<float>{0.25f, -1.5f}));
    // Compares the whole channel options, so any field set for one channel and not for the other
    // shows up here.
    EXPECT_EQ(rig.options->mic, rig.options->system);
    EXPECT_EQ(rig.options->phoneMic, c.phoneMic);
    EXPECT_EQ(rig.pageIsPhone, c.phonePage);
    EXPECT_EQ(rig.shownOpaque, c.phonePage);
  }
}

TEST(SessionLauncherTest, FailuresBeforeThePipelineReachTheCallerWithNothingCreated) {
  // No token: after the wait and the settings read, with no native call.
  {
    LaunchRig rig;
    rig.token.reset();
    QWidget context;
    TempDatabase db;
    try {
      runTask(startSession(&context, configOf(InterviewType::technical), db.db, {}, rig.calls()));
      FAIL() << "started without a token";
    } catch (const SessionStartStateError& e) {
      EXPECT_STREQ(e.what(), kNotSignedInToAsr);
      // Has to stay inside the handler, because std::current_exception() is null once the catch
      // block has been left.
      EXPECT_EQ(startFailureMessage(std::current_exception()), QString::fromUtf8(kStartFailure));
    }
    // The full list shows that the start ended at the token: nothing was minted and no pipeline
    // was made.
    EXPECT_EQ(rig.log.calls, (QStringList{"wait 80", "readSettings", "token"}));
  }
  // An unknown provider on the system channel.
  {
    LaunchRig rig;
    // The name matches no known model, so the failure comes when the minted credentials are turned
    // into options, before createPipeline.
    rig.systemProvider = QStringLiteral("whisperer");
    QWidget context;
    EXPECT_THROW(runTask(startSession(&context, configOf(InterviewType::technical), nullptr, {}, rig.calls())),
                 std::logic_error);
    EXPECT_EQ(rig.log.count("createPipeline"), 0);
    EXPECT_EQ(rig.log.count("readSettings"), 0);  // no database: no settings read, no pinned devices
  }
}

// Starts a technical session in the background and notes its outcome: its id, or the failure.
QCoro::Task<void> startNoting(LaunchRig* rig, QWidget* context, std::optional<QString>* outcome) {
  try {
    // Nothing escapes this coroutine: success, an empty id and a failure all end as text in the
    // outcome, which stays empty until the start is over. The test can therefore poll the outcome
    // alone.
    auto starting = startSession(context, configOf(InterviewType::technical), nullptr, {}, rig->calls());
    const std::optional<QString> id = co_await std::move(starting);
    *outcome = id.value_or(QStringLiteral("none"));
  } catch (const std::exception& e) {
    *outcome = QString::fromUtf8(e.what());
  }
}

// Home shows before a sign-in's token exchange ends: a session started meanwhile waits for it,
// then starts with the token it gave, or says it is not signed in when it gave none.
TEST(SessionLauncherTest, ASessionStartedDuringTheSignInExchangeWaitsForItsToken) {
  for (const std::optional<QString>& exchanged : {std::optional<QString>("proxy-late"), std::optional<QString>()}) {
    SCOPED_TRACE(exchanged.value_or("no token").toStdString());
    LaunchRig rig;
    // There is no token at first, which without the exchange under way would end the start at once
    // with the not-signed-in error.
    rig.token.reset();
    rig.exchange = std::make_shared<engine::OnceEvent>();
    QWidget context;
    std::optional<QString> outcome;
    engine::spawn(startNoting(&rig, &context, &outcome), "start");
    // Long enough for the start to reach its wait; an outcome by now would mean that it had not
    // waited.
    spin(30);
    EXPECT_FALSE(outcome) << outcome.value_or("").toStdString();
    EXPECT_EQ(rig.log.count("createPipeline"), 0);
    // The token is put in place before the event is set, because the woken start reads it and must
    // not find the old empty one.
    rig.token = exchanged;
    rig.exchange->set();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    if (exchanged) {
      ASSERT_TRUE(rig.options);
      EXPECT_EQ(rig.options->token, exchanged);
      EXPECT_EQ(rig.log.count("showLivePage"), 1);
    } else {
      EXPECT_EQ(*outcome, QString::fromUtf8(kNotSignedInToAsr));
      EXPECT_EQ(rig.log.count("createPipeline"), 0);
    }
  }
}

TEST(SessionLauncherTest, ACallerGoneDuringMintingGetsNoneAndNoPageOpens) {
  LaunchRig rig;
  rig.mintGate = std::make_shared<engine::OnceEvent>();
  // On the heap, so the test can destroy it while the start is suspended.
  auto* context = new QWidget;
  // The outer optional says whether the start has finished and the inner one is its result, so a
  // finished start that returned no id differs from one still running.
  std::optional<std::optional<QString>> result;
  // The lambda captures nothing and takes pointers as parameters. Parameters are kept in the
  // coroutine's frame, while captures would die with the temporary lambda at the end of this
  // statement.
  engine::spawn([](LaunchRig* rig, QWidget* context, std::optional<std::optional<QString>>* out) -> QCoro::Task<void> {
    auto starting = startSession(context, configOf(InterviewType::technical), nullptr, {}, rig->calls());
    *out = co_await std::move(starting);
  }(&rig, context, &result));
  spin(10);
  // The order matters: the caller goes while minting is held, and only then is the gate opened, so
  // the start resumes with its context already destroyed.
  delete context;
  rig.mintGate->set();
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  // The pipeline is still created after the caller has gone; the launcher notices afterwards,
  // before the session is announced or a page is made.
  EXPECT_EQ(rig.log.count("createPipeline"), 1);
  EXPECT_EQ(rig.log.count("pipeline.stop"), 0);  // released, not stopped
  EXPECT_EQ(rig.log.count("syncSessionOpened"), 0);
  EXPECT_EQ(rig.log.count("showLivePage"), 0);
}

TEST(SessionLauncherTest, TheMicrophoneIsAskedOnlyForTheComputersMicrophone) {
  LaunchRig rig;
  QWidget context;
  // A phone call, or an interview heard through the phone, does not use this computer's
  // microphone, so both answer true with no prompt.
  EXPECT_TRUE(runTask(microphoneReady(&context, InterviewType::phoneCall, false, rig.calls())));
  EXPECT_TRUE(runTask(microphoneReady(&context, InterviewType::technical, true, rig.calls())));
  EXPECT_EQ(rig.log.count("promptMicrophone"), 0);
  EXPECT_FALSE(runTask(microphoneReady(&context, InterviewType::technical, false, rig.calls())));
  EXPECT_EQ(rig.log.count("promptMicrophone"), 1);
}

namespace {

// The new-session dialog lives in the window's overlay navigator, above the root view: the live
// page must not open under it.
TEST(SessionLauncherTest, TheLivePageTakesTheWholeWindowAndTheStartingDialogGoes) {
  AuthState auth;
  engine::HostView host;
  host.resize(900, 600);
  auto* hostLayout = new QVBoxLayout(&host);
  auto* app = new MyApp(auth, &host);
  hostLayout->addWidget(app);
  host.show();
  spin(50);

  auto* dialogContent = new QWidget;
  auto* route = new DialogRoute([dialogContent](DialogRoute&) -> QWidget* { return dialogContent; }, true);
  // Looking up the navigator from a widget inside the app finds the overlay one, and the next
  // check makes sure that it is not the app's own.
  auto* underTheDialog = new QWidget(app);
  Navigator* overlay = Navigator::of(underTheDialog);
  ASSERT_NE(overlay, app->navigator());
  // push() is awaited in a spawned task, because it may not return until the route is gone, and
  // the test has to go on meanwhile.
  engine::spawn([](Navigator* n, Route* r) -> QCoro::Task<void> { co_await n->push(r); }(overlay, route), "dialog");
  ASSERT_TRUE(testing_support::waitUntil([&] { return overlay->routes().size() == 1; }, 2000));
  // Closing the dialog may delete its content. A QPointer turns null then, so the later check
  // accepts a deleted dialog as well as a hidden one.
  QPointer<QWidget> dialog(dialogContent);

  auto* page = new QWidget;
  // Uses the real call and not the rig's fake, with the dialog's own content as context, just as a
  // start from that dialog would have it.
  LauncherCalls::real().showLivePage(dialogContent, page, false);
  ASSERT_TRUE(testing_support::waitUntil([&] { return app->navigator()->top() != nullptr; }, 2000));
  EXPECT_TRUE(overlay->routes().empty());
  EXPECT_FALSE(overlay->isVisible());  // nothing left over the live page to take its clicks
  EXPECT_TRUE(!dialog || !dialog->isVisible());
  EXPECT_EQ(app->navigator()->routes().size(), 1u);
  EXPECT_TRUE(page->isVisibleTo(&host));
}

}  // namespace
