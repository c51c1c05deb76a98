/*
 * Starts a live session and swaps the screen over to it. The main startSession coroutine reads
 * stored settings, waits for a proxy token, mints speech credentials, builds the pipeline from
 * them, then hands the pipeline to a page that becomes the sole route. Its outside effects go
 * through a LauncherCalls value; the short overloads fill that with real(), so the same sequence
 * can run against substitutes. A phone-call page factory must be registered before the real() call
 * of the start that needs it.
 */
#include "session_launcher.h"

#include "auth_state.h"
#include "cloud_sync.h"
#include "components/session/active_session_card.h"
#include "microphone_access.h"
#include "components/ui/navigator.h"
#include "model/session_languages.h"
#include "model/settings_writer.h"
#include "my_app.h"

#include <engine/lifetime.h>
#include <engine/once_event.h>
#include <engine/task.h>

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace {

// Held as a function-local static, so it is constructed on first use and a registration made
// during static initialisation still finds a valid object.
std::function<QWidget*(LivePageArgs)>& phonePageSlot() {
  static std::function<QWidget*(LivePageArgs)> slot;
  return slot;
}

// A value that matches no case falls through to deepgram.
native::AsrModelType nativeModel(AsrModelType model) {
  switch (model) {
    case AsrModelType::deepgram:
      return native::AsrModelType::deepgram;
    case AsrModelType::soniox:
      return native::AsrModelType::soniox;
    case AsrModelType::assemblyAi:
      return native::AsrModelType::assemblyAi;
  }
  return native::AsrModelType::deepgram;
}

// The provider named in the credential decides the model, so the system and microphone sources of
// one session can differ. The voice filter stays off here; only the shared-credential branch of
// startSession turns it on.
native::AsrSource sourceFrom(const native::AsrCredential& credential, const QString& language) {
  native::AsrSource s;
  s.model = nativeModel(asrModelFromProvider(credential.provider));
  s.key = credential.key;
  s.voiceFilter = false;
  s.language = asrLanguage(language);
  return s;
}

constexpr int kFadeMs = 300;  // the navigator's page transition

// The live page's route: fades in; opaque for the phone-call page, see-through for the overlay.
class LivePageRoute : public Route {
 public:
  LivePageRoute(QWidget* page, bool opaque) : Route(Kind::page, page), opaque_(opaque) {
    if (!opaque) setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(opaque);
  }

 protected:
  // Opacity is set to 0 before the effect is attached, so the page cannot flash at full strength
  // before the fade's first step. The route owns both objects, so one destroyed in mid-fade takes
  // them with it.
  void didPush() override {
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The effect goes when the fade ends: a child of a graphics effect cannot be grabbed for
    // painting elsewhere, and the overlay must paint straight into its window.
    connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }

 private:
  bool opaque_;
};

void showInRoute(QWidget* context, QWidget* page, bool opaque) {
  // The root view's own stack: the caller (the home screen or a dialog over it) sits under it.
  MyApp* app = nullptr;
  // Two searches: first up the parent chain of the context, then, for a context inside an overlay
  // navigator, up from that navigator, looking among each ancestor's descendants.
  for (QWidget* w = context; w && !app; w = w->parentWidget()) app = qobject_cast<MyApp*>(w);
  if (!app)
    if (Navigator* overlay = Navigator::of(context))
      for (QWidget* w = overlay->parentWidget(); w && !app; w = w->parentWidget())
        if (auto* found = w->findChild<MyApp*>()) app = found;
  // Without a MyApp this is the context's own navigator; the overlay test below then finds the two
  // equal, and the push alone empties that stack.
  Navigator* nav = app ? app->navigator() : Navigator::of(context);
  // The dialog that started the session sits in the window's overlay navigator, above the root's
  // stack: it goes with the rest, or it would cover the live page.
  if (Navigator* overlay = Navigator::of(context); overlay && overlay != nav)
    overlay->removeUntil([](const Route*) { return false; });
  // The navigator and route are passed as parameters, not captured, because a coroutine's
  // parameters are kept in its frame while captures would die with the temporary lambda. The
  // QPointer turns null if the navigator is destroyed before the body runs.
  engine::spawn(
      [](QPointer<Navigator> nav, Route* route) -> QCoro::Task<void> {
        if (!nav) co_return;
        auto pushed = nav->pushAndRemoveUntil(route, [](const Route*) { return false; });
        co_await std::move(pushed);
      }(nav, new LivePageRoute(page, opaque)),
      "live page route");
  // The root's pages go too: the live page is alone and the home screen is torn down.
  if (app) app->clearRoot();
}

}  // namespace

void setPhoneSessionPageFactory(std::function<QWidget*(LivePageArgs)> factory) { phonePageSlot() = std::move(factory); }

LauncherCalls LauncherCalls::real() {
  LauncherCalls c;
  c.wait = [](int ms) { return engine::delay(ms); };
  c.readSettings = [](ObjectDatabase db) { return readAppSettings(std::move(db)); };
  c.account = AccountReaders::signedIn();
  c.mintAsrCredential = [](QString token) { return native::mintAsrCredential(token); };
  c.mintAsrSession = [](QString token, QString language) { return native::mintAsrSession(token, language); };
  c.voiceModelIsInstalled = [] { return native::voiceModelIsInstalled(); };
  c.voiceModelPath = [] { return native::voiceModelPath(); };
  c.createPipeline = [](const native::PipelineHandle::Options& o) { return native::PipelineHandle::create(o); };
  c.syncSessionOpened = [](InterviewType type, QString id, QDateTime start, QString title) {
    engine::spawn(::syncSessionOpened(type, std::move(id), std::move(start), std::move(title)), "session-open sync");
  };
  c.makeHudPage = [](LivePageArgs args) -> QWidget* { return new ActiveSessionCard(std::move(args)); };
  // Copied when real() runs: a factory registered later reaches the next LauncherCalls, not this
  // one.
  c.makePhonePage = phonePageSlot();
  c.showLivePage = showInRoute;
  c.promptMicrophone = [](QWidget* context) { return MicrophoneAccess::promptIfNeeded(context); };
  return c;
}

QCoro::Task<std::optional<QString>> startSession(QWidget* context, LaunchConfigRef config, ObjectDatabase db,
                                                 StartFlags flags) {
  auto starting = startSession(context, std::move(config), std::move(db), flags, LauncherCalls::real());
  co_return co_await std::move(starting);
}

QCoro::Task<std::optional<QString>> startSession(QWidget* context, LaunchConfigRef config, ObjectDatabase db,
                                                 StartFlags flags, LauncherCalls calls) {
  // Set up before the first suspension, since the context may be destroyed during any of the waits
  // that follow.
  auto alive = engine::watch(context);
  const bool isPhoneCall = config->interviewType == InterviewType::phoneCall;
  // Checked before any credentials are minted. As this is a coroutine, the exception reaches the
  // caller through the awaited task.
  if (isPhoneCall && !calls.makePhonePage) throw std::logic_error("The phone-call page is not available.");
  auto waiting = calls.wait(80);
  co_await std::move(waiting);

  // Stays empty without a database; the start then goes on with no voice profile and no chosen
  // devices.
  std::optional<AppSettings> settings;
  if (db) {
    auto reading = calls.readSettings(db);
    settings = co_await std::move(reading);
  }

  // Home shows before a sign-in's token exchange ends: a session started meanwhile waits for it.
  std::optional<QString> token = calls.account.proxyToken();
  // The token is read again after each exchange, because a finished exchange may have produced
  // none. The loop ends on a token, or when no exchange is offered, which leads to the throw
  // below.
  while (!token && calls.account.exchange) {
    const std::shared_ptr<engine::OnceEvent> exchange = calls.account.exchange();
    if (!exchange) break;
    co_await engine::waitFor(exchange);
    if (!alive) co_return std::nullopt;
    token = calls.account.proxyToken();
  }
  if (!token) throw SessionStartStateError(kNotSignedInToAsr);

  native::AsrSource system, mic;
  QString sessionId;
  // One credential serves both sources here, so system and microphone are identical copies with
  // the voice filter on. The other branch gets a separate credential for each.
  if (isPhoneCall || flags.usePhoneMicrophone) {
    auto minting = calls.mintAsrCredential(*token);
    const native::AsrStreamCredential credential = co_await std::move(minting);
    std::optional<QString> modelPath;
    if (calls.voiceModelIsInstalled()) modelPath = calls.voiceModelPath();
    native::AsrSource source;
    source.model = native::AsrModelType::soniox;
    source.key = credential.key;
    source.voiceFilter = true;
    source.voiceModelPath = modelPath;
    // An absent profile and an empty one are treated alike: the source's voiceProfile is left at
    // its default. Stored doubles are narrowed to floats for the native list.
    if (settings && settings->voiceProfile && !settings->voiceProfile->empty()) {
      std::vector<float> profile;
      for (double v : *settings->voiceProfile) profile.push_back(static_cast<float>(v));
      source.voiceProfile = native::List<float>(profile);
    }
    source.language = asrLanguage(config->language);
    system = source;
    mic = source;
    sessionId = credential.sessionId;
  } else {
    auto minting = calls.mintAsrSession(*token, config->language);
    const native::AsrSessionCredentials credentials = co_await std::move(minting);
    system = sourceFrom(credentials.system, config->language);
    mic = sourceFrom(credentials.mic, config->language);
    sessionId = credentials.sessionId;
  }

  native::PipelineHandle::Options options;
  options.system = system;
  options.mic = mic;
  options.token = token;
  options.sessionId = sessionId;
  if (settings) {
    options.systemDeviceId = settings->systemDeviceId;
    options.micDeviceId = settings->micDeviceId;
  }
  options.phoneMic = flags.usePhoneMicrophone;
  std::shared_ptr<native::PipelineHandle> handle = calls.createPipeline(options);

  // The caller went away while the credentials were minted: the handle is released, not stopped.
  if (!alive) co_return std::nullopt;

  // Comes after the pipeline exists and the context is known to be alive, so a start that failed
  // or was abandoned earlier is not synced.
  calls.syncSessionOpened(config->interviewType, sessionId, QDateTime::currentDateTime(), config->title);

  LivePageArgs args;
  args.config = config;
  args.handle = std::move(handle);
  args.proxyToken = token;
  args.pipelineSessionId = sessionId;
  args.sessionId = sessionId;
  args.usePhoneMicrophone = flags.usePhoneMicrophone;
  args.remoteControl = true;
  args.remoteMicOnHeadphones = flags.remoteMicOnHeadphones;
  // The page receives the pipeline handle through args, which is moved from and must not be read
  // afterwards. Showing the page may tear down the context, so nothing below touches it.
  QWidget* page = isPhoneCall ? calls.makePhonePage(std::move(args)) : calls.makeHudPage(std::move(args));
  calls.showLivePage(context, page, isPhoneCall);
  co_return sessionId;
}

QCoro::Task<bool> microphoneReady(QWidget* context, InterviewType type, bool usePhoneMicrophone) {
  auto asking = microphoneReady(context, type, usePhoneMicrophone, LauncherCalls::real());
  co_return co_await std::move(asking);
}

QCoro::Task<bool> microphoneReady(QWidget* context, InterviewType type, bool usePhoneMicrophone, LauncherCalls calls) {
  // A phone call passes without a prompt even when usePhoneMicrophone is false; any other type is
  // prompted unless that flag is set.
  if (type == InterviewType::phoneCall || usePhoneMicrophone) co_return true;
  auto asking = calls.promptMicrophone(context);
  co_return co_await std::move(asking);
}

// The exception is not examined, so a missing token and a failed pipeline give the same text.
QString startFailureMessage(std::exception_ptr) { return QString::fromUtf8(kStartFailure); }
