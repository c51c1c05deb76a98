// The state of one heads-up display session: it owns the pipeline from the moment the launcher
// hands it over, turns recognised speech into the live transcript, runs one answer at a time into
// its transcript node, keeps the window reshaped into the overlay with its hot rectangles,
// checkpoints after every answer, saves exactly once at the end, and gives the window back.
// The views (ActiveSessionCard) draw it and tell it what the user did; everything it calls
// outside itself comes in through Deps, so a test can drive it with fakes.
#pragma once

#include "components/session/hot_rect_sync.h"
#include "components/session/hud_actions.h"
#include "components/session/hud_hotkeys.h"
#include "components/session/phone_audio_health.h"
#include "components/session/phone_control.h"
#include "components/session/hud_geometry.h"
#include "components/session/hud_services.h"
#include "components/session/diagram_controller.h"
#include "components/session/live_session_core.h"
#include "core/llm_service.h"
#include "hotkey_settings.h"
#include "object_store.h"
#include "model/launch_config.h"
#include "model/live_transcript.h"
#include "model/problem_context.h"
#include "model/session.h"
#include "native/api.h"
#include "window_manager/window_manager.h"

#include <engine/change_notifier.h>
#include <engine/lifetime.h>
#include <engine/once_event.h>
#include <engine/stream.h>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QLoggingCategory>

#include <memory>
#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcHud)

inline constexpr char kNoticeDesignOnly[] = "That one is for system design rounds.";
inline constexpr char kNoticeScreenshotsFull[] = "Already have 5 screenshots queued.";
inline constexpr char kNoticeImagesFull[] = "Already have 5 images queued.";
inline constexpr char kNoticeNotOffered[] = "Your phone asked for something this round cannot do.";
inline constexpr char kNoticeArchitectFirst[] = "Ask for the architecture first.";
inline constexpr char kNoticeNothingDrawn[] = "Nothing drawn yet in this round.";
inline constexpr char kMicrophoneBlocked[] =
    "Microphone access is blocked in System Settings. Enable it to transcribe your audio.";
inline constexpr char kSessionEndedTitle[] = "Session ended";
inline constexpr char kSessionEndedMessage[] =
    "Lost connection to the transcription service and couldn't reconnect. This session has ended.";

inline constexpr int kMaxQueuedImages = 5;
inline constexpr int kScreenshotCooldownMs = 600;
inline constexpr int kPublishIntervalMs = 50;
inline constexpr int kWindowSetupWaitMs = 5000;
inline constexpr double kFollowThreshold = 80;

class HudSession : public QObject, private LiveSessionCore::Host {
  Q_OBJECT
 public:
  struct Deps {
    HudNative native;
    std::shared_ptr<HudScheduler> scheduler;
    std::function<window_manager::WindowManager*()> windowManager;
    std::function<ObjectDatabase()> database;
    std::function<QCoro::Task<bool>()> microphoneAllowed;
    std::function<void()> openMicrophoneSettings;
    SessionSync syncOnFinish;
    // Completes once the key is grabbed; throws on a key that cannot be grabbed.
    HudHotKeys::Register registerHotKey;
    std::function<void(const HotKey&)> unregisterHotKey;
    // Makes the phone's companion link (empty: the cloud-document signalling).
    PhoneCompanionFactory makeCompanion;
    const answers::LlmService* llm = nullptr;
    // Lays the diagrams out (empty: the native core's).
    DiagramController::Parser diagramParser;
    // The account whose proxy token is passed on to the pipeline (none: no account state).
    engine::ChangeNotifier* account = nullptr;
    std::function<std::optional<QString>()> accountToken;
    // The real program's: the native core, the main window, the open database, the account.
    static Deps real();
  };

  // What the page's views do for the state.
  class View {
   public:
    virtual ~View() = default;
    virtual void refresh() = 0;
    // The boxes that take clicks, in publication order, in overlay coordinates.
    virtual std::vector<HotBox> hotBoxes() = 0;
    // The view's logical size; none when there is no view to wait for.
    virtual std::optional<QSizeF> logicalSize() = 0;
    virtual void followTranscript() = 0;
    virtual void followAnswer(bool animate) = 0;
    virtual void showTurn(int index, bool animate) = 0;
    // Hidden while the screen is captured, so the grab shows what is under the display.
    virtual void hideForCapture(bool hidden) = 0;
    virtual QCoro::Task<void> showSessionEnded() = 0;
    // Replaces the live page with the root route "/" (which tears this page down).
    virtual void goRoot() = 0;
  };

  HudSession(LivePageArgs args, Deps deps, QObject* parent = nullptr);
  ~HudSession() override;

  // The start-up sequence; nothing in it waits for anything else.
  void initState(View* view);
  // Teardown in its fixed order; runs once (also from the destructor).
  void dispose();
  bool disposed() const { return disposed_; }
  // The live-session logic the heads-up display shares with the phone-call page.
  LiveSessionCore& core() { return core_; }

  // ---- actions -------------------------------------------------------------------------------
  QCoro::Task<void> executeRequest(ResponseMode mode);
  QCoro::Task<void> retryTurn(std::shared_ptr<TranscriptNode> node);
  QCoro::Task<void> redrawArchitecture() { return executeRequest(ResponseMode::architect); }
  QCoro::Task<void> captureScreenshot();
  void removeScreenshot(int index);
  void toggleAnswerFormat() { core_.toggleAnswerFormat(); }
  void toggleAnswerLength() { core_.toggleAnswerLength(); }
  void showNotice(const QString& text) { core_.showNotice(text); }
  void clearAudioError();
  void openMicrophoneSettings() {
    if (deps_.openMicrophoneSettings) deps_.openMicrophoneSettings();
  }
  void handleDrag(QPointF delta);
  void handleResize(QPointF delta);
  void toggleCompact();
  void toggleTranscript();
  void swapSpeakers();
  void scheduleHotRectSync();
  QCoro::Task<void> saveSessionAndExit();
  // A close request while the page is up: save, wait for the upload at most 10 s, destroy.
  QCoro::Task<void> onWindowClose() { return core_.onWindowClose(); }
  QCoro::Task<void> handleSessionEnded(native::SessionEndReason reason) { return core_.handleSessionEnded(reason); }
  void handleAudioTurn(const native::AudioTurn& turn) { core_.handleAudioTurn(turn); }
  QCoro::Task<bool> saveSession() { return core_.saveSession(); }
  void checkpointSession() { core_.checkpoint(); }
  Session buildSessionRecord() const { return core_.buildSessionRecord(); }
  void onWindowEvent(window_manager::WindowEvent event) { core_.onWindowEvent(event); }

  // ---- state the views read ------------------------------------------------------------------
  const LivePageArgs& args() const { return args_; }
  LaunchConfig& config() const { return *args_.config; }
  const HudGeometry& geometry() const { return *geometry_; }
  LiveTranscript& live() { return core_.live(); }
  bool isLive() const { return live_; }
  bool busy() const { return busy_; }
  std::optional<ResponseMode> inFlight() const { return inFlight_; }
  bool exiting() const { return core_.exiting(); }
  bool transcriptCollapsed() const { return transcriptCollapsed_; }
  bool speakersSwapped() const { return core_.speakersSwapped(); }
  const QList<std::shared_ptr<TranscriptNode>>& turns() const { return core_.turns(); }
  int visibleIndex() const { return visibleIndex_; }
  void setVisibleIndex(int index);
  std::shared_ptr<TranscriptNode> visibleTurn() const;
  // The node an answer streams into now (possibly not on the last page, after a retry).
  std::shared_ptr<TranscriptNode> streamingNode() const { return streaming_; }
  const std::vector<std::shared_ptr<ProblemContext>>& problems() const { return problems_; }
  const std::optional<QString>& audioError() const { return audioError_; }
  const std::optional<QString>& notice() const { return core_.notice(); }
  const std::optional<QString>& saveFailure() const { return core_.saveFailure(); }
  void retrySave() { core_.retrySave(); }
  const QList<QByteArray>& queuedImages() const { return queuedImages_; }
  double opacity() const { return opacity_; }
  QDateTime startedAt() const { return core_.startedAt(); }
  const std::vector<HotKey>& hotKeys() const { return hotKeyGrabs_->keys(); }
  DiagramController& diagram() { return *diagram_; }
  engine::ValueNotifier<int>& transcriptRevision() { return transcriptRevision_; }
  engine::ValueNotifier<int>& answerRevision() { return answerRevision_; }
  bool isSystemDesign() const { return args_.config->interviewType == InterviewType::systemDesign; }
  bool speakersGuessed() const { return args_.usePhoneMicrophone && !args_.remoteMicOnHeadphones; }
  HudScheduler& scheduler() { return *deps_.scheduler; }
  std::shared_ptr<engine::OnceEvent> windowSetup() const { return windowSetup_; }

  // ---- hot keys, phone control and phone audio -------------------------------------------------
  // The one action table of hot keys, phone and footer buttons, built at first use.
  const HudActionTable& actions();
  // Runs one action of the table (nothing once torn down).
  void runAction(AppAction action);
  void toggleDiagram();
  // A phone image: queued when there is room and it decodes, else refused with a notice.
  void attachRemoteImage(const QByteArray& bytes);
  // The phone link (controls offered this round, the companion); none before initState.
  const PhoneLink* phone() const { return phone_.get(); }
  // The phone-audio header: shown only with the phone microphone.
  bool showsPhoneAudio() const { return args_.usePhoneMicrophone; }
  QString phoneAudioText() const { return phoneAudioHealth().text(); }
  QColor phoneAudioColor() const { return phoneAudioHealth().color(); }
  const PhoneAudioHealth& phoneAudioHealth() const;

 signals:
  // After each phone-audio poll (the header's text or colour may have changed).
  void phoneAudioChanged();
  // After any change of queuedImages() (added, removed, sent with a question).
  void queuedImagesChanged();

 private:
  // LiveSessionCore::Host
  void coreChanged() override;
  void noticeChanged(const std::optional<QString>& text) override;
  void transcriptChanged() override;
  QCoro::Task<void> tellSessionEnded() override;
  QCoro::Task<void> leave() override { return saveSessionAndExit(); }
  QList<QByteArray> imagesToKeep() const override { return queuedImages_; }

  void refresh();
  void bumpTranscript() { transcriptRevision_.setValue(transcriptRevision_.value() + 1); }
  void scrollToBottom();
  QCoro::Task<void> streamAnswerInto(std::shared_ptr<TranscriptNode> node, ResponseMode mode);
  QCoro::Task<void> extractScreenContext(std::shared_ptr<TranscriptNode> node, QStringList images);
  QCoro::Task<void> startCorePipeline();
  QCoro::Task<void> checkMicrophone();
  QCoro::Task<void> readSettingsAndRegisterHotKeys(ObjectDatabase db);
  void startPhone();
  void imagesChanged();
  QCoro::Task<void> runWindowSetup();

  LivePageArgs args_;
  Deps deps_;
  LiveSessionCore core_;
  View* view_ = nullptr;
  bool disposed_ = false;
  bool initialised_ = false;

  bool live_ = false;
  bool busy_ = false;
  std::optional<ResponseMode> inFlight_;
  bool transcriptCollapsed_ = false;

  std::shared_ptr<HudGeometry> geometry_;
  std::unique_ptr<HotRectSync> hotRects_;
  engine::ChangeNotifier::ListenerId geometryListener_ = 0;
  engine::ChangeNotifier::ListenerId diagramListener_ = 0;

  std::optional<QString> audioError_;

  std::shared_ptr<TranscriptNode> streaming_;
  engine::ValueNotifier<int> transcriptRevision_{0};
  engine::ValueNotifier<int> answerRevision_{0};
  std::vector<std::shared_ptr<ProblemContext>> problems_;
  int visibleIndex_ = 0;

  std::shared_ptr<engine::OnceEvent> windowSetup_;  // attachment to the monitor

  double opacity_ = 0.9;
  QList<QByteArray> queuedImages_;
  std::optional<std::int64_t> lastScreenshotAt_;
  // The display is see-through for a capture that has not come back yet.
  bool hiddenForCapture_ = false;
  std::unique_ptr<HudHotKeys> hotKeyGrabs_;
  HudActionTable actions_;
  std::unique_ptr<PhoneLink> phone_;
  std::unique_ptr<PhoneAudioWatch> phoneAudio_;
  std::unique_ptr<DiagramController> diagram_;
};
