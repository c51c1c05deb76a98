/*
 * Runs one live session behind the heads-up display: it starts the transcript, turns requests into
 * streamed answers and diagrams, queues images for the next question and hands the window back to
 * the home screen at exit. initState attaches the view and starts the work; dispose ends it once
 * and is also what the destructor calls. A coroutine can outlive the session, so those that touch
 * members after an await first take a watch from core_ and test it on waking. busy_ lets one
 * answer run at a time, and changes of state reach the screen through refresh().
 */
#include "components/session/hud_session.h"

#include "account_readers.h"
#include "auth_state.h"
#include "cloud_sync.h"
#include "core/core_stream.h"
#include "main_window_ops.h"
#include "microphone_access.h"
#include "model/settings_writer.h"

#include <engine/clock.h>
#include <engine/failure_log.h>
#include <engine/task.h>

#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <utility>

Q_LOGGING_CATEGORY(lcHud, "vantrelle.hud", QtInfoMsg)

namespace {

// The plug-in grabs at once; a failure reaches the awaiting registration loop.
QCoro::Task<void> grabHotKey(HotKey key, std::function<void()> onPressed) {
  ::registerHotKey(key, std::move(onPressed));
  // This makes the function a coroutine: a throw from registerHotKey is kept in the task and comes
  // out at the co_await, not at the call.
  co_return;
}

}  // namespace

HudSession::Deps HudSession::Deps::real() {
  Deps d;
  d.native = HudNative::real();
  d.scheduler = HudScheduler::real();
  d.windowManager = [] { return mainWindowManager(); };
  d.database = [] { return currentDatabase(); };
  d.microphoneAllowed = [] { return MicrophoneAccess::isAllowed(); };
  d.openMicrophoneSettings = [] { engine::spawn(MicrophoneAccess::openSettings(), "microphone settings"); };
  d.syncOnFinish = [](Session s, bool upload) { return syncFinishedSession(std::move(s), upload); };
  d.registerHotKey = grabHotKey;
  d.unregisterHotKey = [](const HotKey& key) { ::unregisterHotKey(key); };
  d.llm = &answers::llmService();
  // The account and its token are set together or not at all.
  if (AuthState* auth = AuthState::instance()) {
    d.account = auth;
    d.accountToken = AccountReaders::signedIn().proxyToken;
  }
  return d;
}

HudSession::HudSession(LivePageArgs args, Deps deps, QObject* parent)
    : QObject(parent),
      args_(std::move(args)),
      deps_(std::move(deps)),
      core_(args_, LiveSessionCore::Deps::of(deps_), {.singleMicrophone = args_.usePhoneMicrophone}, lcHud()),
      geometry_(std::make_shared<HudGeometry>()),
      diagram_(std::make_unique<DiagramController>(deps_.diagramParser)) {
  // The first problem exists from the start, so the answer code can use problems_.back() without a
  // check.
  problems_.push_back(std::make_shared<ProblemContext>());
  // The boxes are read from the view when asked for; with no view, before initState or after
  // dispose, the list is empty.
  hotRects_ = std::make_unique<HotRectSync>(*geometry_, *deps_.scheduler, deps_.native.setHotRect,
                                            [this] { return view_ ? view_->hotBoxes() : std::vector<HotBox>{}; });
  hotKeyGrabs_ = std::make_unique<HudHotKeys>(deps_.registerHotKey, deps_.unregisterHotKey, deps_.native.maskMenuKey,
                                              [this](AppAction a) { runAction(a); });
}

HudSession::~HudSession() { dispose(); }

void HudSession::refresh() {
  if (view_ && !disposed_) view_->refresh();
}

void HudSession::initState(View* view) {
  // A second call, or one after dispose, does nothing: listeners, streams and phone links must not
  // be set up twice.
  if (initialised_ || disposed_) return;
  initialised_ = true;
  view_ = view;
  // The listener's id is kept because dispose must remove it. A geometry change needs both a
  // redraw and new hot rectangles, or clicks would go by the old boxes.
  geometryListener_ = geometry_->addListener([this] {
    refresh();
    scheduleHotRectSync();
  });
  if (diagram_) diagramListener_ = diagram_->addListener([this] { scheduleHotRectSync(); });
  core_.start(this);
  engine::spawn(startCorePipeline(), "live transcript");
  core_.startSessionEndWatch();
  startPhone();
  // Hot keys are registered at the end of this read, so without a database this step registers
  // none.
  if (ObjectDatabase db = deps_.database ? deps_.database() : nullptr)
    engine::spawn(readSettingsAndRegisterHotKeys(db), "live session settings");
  // Made before the spawn, because runWindowSetup takes its share of the event as it starts;
  // saveSessionAndExit later waits on it.
  windowSetup_ = std::make_shared<engine::OnceEvent>();
  engine::spawn(runWindowSetup(), "window setup");
}

QCoro::Task<void> HudSession::runWindowSetup() {
  auto alive = core_.watch();
  // A share of its own keeps the event valid for the set() below even if the session is destroyed
  // during the attach.
  std::shared_ptr<engine::OnceEvent> done = windowSetup_;
  std::exception_ptr failure;
  try {
    auto settle = [this, alive](QSizeF target) -> QCoro::Task<void> {
      // Without a view there is no size to read, so the wait gets an empty reader and no
      // scheduler.
      if (!alive || !view_) return settleWindowResize(target, {}, nullptr);
      return settleWindowResize(
          target,
          [this, alive]() -> QSizeF {
            if (!alive || !view_) return QSizeF();
            return view_->logicalSize().value_or(QSizeF());
          },
          deps_.scheduler);
    };
    auto attaching = HudGeometry::attachToMonitor(geometry_, deps_.windowManager ? deps_.windowManager() : nullptr,
                                                  deps_.native, settle);
    co_await std::move(attaching);
  } catch (...) {
    failure = std::current_exception();
  }
  // Set on success and on failure, and before the test of alive, so that whoever waits is released
  // either way; the exception travels inside the event.
  done->set(failure);
  if (!alive) co_return;
  if (!failure)
    qCInfo(lcHud).noquote() << QStringLiteral("hud attached %1x%2 at scale %3")
                                   .arg(geometry_->workAreaSize.width())
                                   .arg(geometry_->workAreaSize.height())
                                   .arg(geometry_->scale);
  refresh();
  scheduleHotRectSync();
}

// ---- pipeline ------------------------------------------------------------------------------------

QCoro::Task<void> HudSession::startCorePipeline() {
  auto alive = core_.watch();
  try {
    auto raw =
        args_.usePhoneMicrophone ? args_.handle->startRemoteMic(args_.remoteMicOnHeadphones) : args_.handle->start();
    core_.listenTranscript(
        answers::unwrapCore(std::move(raw)),
        [this, alive](std::exception_ptr error) {
          // Logged before the test of alive, so an error that arrives after teardown still leaves
          // a trace.
          engine::logFailure("ASR Thread Critical Error: ", error);
          if (!alive) return;
          audioError_ = answers::failureText(error);
          refresh();
        },
        [] { qDebug() << "ASR Thread Stream Terminated."; });
    // Reached only when neither the start nor the listening threw; after a failed start live_ is
    // not set here.
    live_ = true;
    refresh();
    // The permission concerns this computer's microphone, so a session on the phone's microphone
    // skips the check.
    if (!args_.usePhoneMicrophone) engine::spawn(checkMicrophone(), "microphone check");
  } catch (...) {
    engine::logFailure("Failed to initialize system loops: ", std::current_exception());
  }
  // Nothing above awaits, so this is what makes the function a coroutine with a task for spawn to
  // take.
  co_return;
}

QCoro::Task<void> HudSession::checkMicrophone() {
  auto alive = core_.watch();
  if (!deps_.microphoneAllowed) co_return;
  auto asking = deps_.microphoneAllowed();
  const bool allowed = co_await std::move(asking);
  // Being allowed needs no message. A refusal uses the same audioError_ as a failing transcript
  // stream, so clearAudioError() removes either.
  if (!alive || allowed) co_return;
  audioError_ = QString::fromUtf8(kMicrophoneBlocked);
  refresh();
}

void HudSession::coreChanged() {
  // A failed save shows in the panel, so the pill alone would hide it.
  if (core_.saveFailure() && geometry_->compact) geometry_->toggleCompact();
  refresh();
}

void HudSession::transcriptChanged() {
  bumpTranscript();
  if (view_) view_->followTranscript();
}

QCoro::Task<void> HudSession::tellSessionEnded() {
  if (!view_) co_return;
  auto dialog = view_->showSessionEnded();
  co_await std::move(dialog);
}

void HudSession::noticeChanged(const std::optional<QString>& text) {
  refresh();
  // Only a text is mirrored to the phone; a notice being cleared (nullopt) is not sent.
  if (!text || !args_.remoteControl || !args_.handle) return;
  try {
    args_.handle->sendRemoteNotice(*text);
  } catch (...) {
    // The display was refreshed first, so a failure here costs the phone's copy and not the notice
    // on screen.
    engine::logFailure("Could not mirror a notice to the phone: ", std::current_exception());
  }
}

// ---- settings and hot keys -----------------------------------------------------------------------

QCoro::Task<void> HudSession::readSettingsAndRegisterHotKeys(ObjectDatabase db) {
  auto alive = core_.watch();
  std::optional<AppSettings> settings;
  try {
    auto reading = readAppSettings(db);
    settings = co_await std::move(reading);
  } catch (...) {
    engine::logFailure("Could not read the settings: ", std::current_exception());
    co_return;
  }
  if (!alive) co_return;
  // No stored settings is not a failure: the opacity keeps its value and the hot keys are still
  // registered, with nullopt given to decodeHotKeys. A failed read has already returned above.
  if (settings) {
    opacity_ = settings->hudOpacity;
    refresh();
  }
  auto registering = hotKeyGrabs_->registerAll(decodeHotKeys(settings ? settings->hotkeysJson : std::nullopt));
  co_await std::move(registering);
}

const HudActionTable& HudSession::actions() {
  if (actions_.empty()) actions_ = makeHudActions(*this);
  return actions_;
}

void HudSession::runAction(AppAction action) {
  // A hot key or a phone command can still arrive after dispose and is dropped here. An action
  // with no entry in the table is ignored.
  if (disposed_) return;
  const HudActionTable& table = actions();
  if (auto it = table.find(action); it != table.end()) it->second();
}

void HudSession::toggleDiagram() {
  if (disposed_) return;
  // Three cases: an open diagram closes, a closed one that has a layout opens again, and with no
  // layout a notice says why nothing opens.
  if (diagram_->isOpen())
    diagram_->close();
  else if (diagram_->layout())
    diagram_->reopen();
  else
    showNotice(QString::fromUtf8(isSystemDesign() ? kNoticeArchitectFirst : kNoticeNothingDrawn));
}

// ---- phone control and phone audio ---------------------------------------------------------------

void HudSession::startPhone() {
  // The phone's microphone and phone control are separate choices: either part of this method can
  // run without the other.
  if (args_.usePhoneMicrophone && args_.handle) {
    // The status reader holds its own share of the handle, so it does not reach through this
    // session to read it.
    std::shared_ptr<native::PipelineHandle> handle = args_.handle;
    phoneAudio_ = std::make_unique<PhoneAudioWatch>(
        *deps_.scheduler, [handle] { return handle->remoteAudioStatus(); },
        [this] {
          if (disposed_) return;
          refresh();
          emit phoneAudioChanged();
        });
    phoneAudio_->start();
  }
  if (!args_.remoteControl) return;
  PhoneLink::Hooks hooks;
  // Phone commands enter by the same methods as local ones, so the checks on disposal, a running
  // answer and the image limit hold for them too.
  hooks.run = [this](AppAction a) { runAction(a); };
  hooks.notice = [this](const QString& text) { showNotice(text); };
  hooks.attachImage = [this](const QByteArray& bytes) { attachRemoteImage(bytes); };
  phone_ = std::make_unique<PhoneLink>(args_.handle, std::move(hooks), deps_.makeCompanion);
  phone_->start(isSystemDesign(), deps_.database ? deps_.database() : nullptr, args_.config->interviewType,
                args_.sessionId, args_.config->title);
}

const PhoneAudioHealth& HudSession::phoneAudioHealth() const {
  // The method returns a reference, so the value for a session without a watch must outlive the
  // call.
  static const PhoneAudioHealth none;
  return phoneAudio_ ? phoneAudio_->health() : none;
}

void HudSession::attachRemoteImage(const QByteArray& bytes) {
  if (disposed_) return;
  // A full queue refuses the new image and keeps the older ones. Screenshots fill the same queue
  // and count towards the same limit.
  if (queuedImages_.size() >= kMaxQueuedImages) {
    showNotice(QString::fromUtf8(kNoticeImagesFull));
    return;
  }
  queuedImages_.append(bytes);
  imagesChanged();
}

void HudSession::imagesChanged() {
  refresh();
  // refresh() tests disposed_ itself; the signal needs its own test.
  if (!disposed_) emit queuedImagesChanged();
}

// ---- answers -------------------------------------------------------------------------------------

QCoro::Task<void> HudSession::executeRequest(ResponseMode mode) {
  // The checks run from the request's kind to its content, and a refusal changes nothing but the
  // notice. Once they pass, everything up to the stream happens without an await, so no second
  // request can come between the test of busy_ and its setting.
  auto alive = core_.watch();
  if (disposed_) co_return;
  if (!isSystemDesign() && mode != ResponseMode::answer) {
    showNotice(QString::fromUtf8(kNoticeDesignOnly));
    co_return;
  }
  if (busy_) {
    showNotice(QString::fromUtf8(kNoticeStillAnswering));
    co_return;
  }
  // Only looked at here, and taken once all checks have passed, so a refused request leaves the
  // text for the next one.
  const QString unsent = live().unsent();
  if (!ResponseModeNeeds::canAsk(mode, !unsent.isEmpty(), !queuedImages_.isEmpty())) {
    showNotice(QString::fromUtf8(kNoticeNothingNew));
    co_return;
  }
  live().takeUnsent();
  bumpTranscript();
  busy_ = true;
  inFlight_ = mode;
  refresh();
  // The turn gets the images before the queue is cleared below; the next request then starts with
  // an empty queue.
  auto node = std::make_shared<TranscriptNode>(unsent, mode, queuedImages_);
  QList<std::shared_ptr<TranscriptNode>>& asked = core_.turns();
  asked.append(node);
  // The new turn becomes the visible one: as the third turn it makes the size 3 and the index 2.
  visibleIndex_ = static_cast<int>(asked.size()) - 1;
  queuedImages_.clear();
  imagesChanged();
  if (view_) view_->showTurn(visibleIndex_, asked.size() > 1);
  scrollToBottom();
  qCInfo(lcHud) << "answer asked" << asked.size();
  auto streaming = streamAnswerInto(node, mode);
  co_await std::move(streaming);
  (void)alive;
}

// Asks again on the same turn, with the question, images and mode it already holds. No turn is
// added, and unsent transcript stays unsent.
QCoro::Task<void> HudSession::retryTurn(std::shared_ptr<TranscriptNode> node) {
  auto alive = core_.watch();
  if (busy_ || disposed_ || !node) co_return;
  busy_ = true;
  inFlight_ = node->mode;
  // The old error goes before the stream starts, so the turn shows as generating and not as
  // failed.
  node->error.reset();
  node->generating = true;
  refresh();
  auto streaming = streamAnswerInto(node, node->mode);
  co_await std::move(streaming);
  (void)alive;
}

// Both callers set busy_ and inFlight_ before coming here; this method clears them, with
// streaming_, after success and after failure. The returns for a torn-down session skip that,
// since members may no longer be touched. The turn joins its problem only at the end, once its
// answer and diagram are settled.
QCoro::Task<void> HudSession::streamAnswerInto(std::shared_ptr<TranscriptNode> node, ResponseMode mode) {
  auto alive = core_.watch();
  const QString recent = node->question;
  std::shared_ptr<ProblemContext> problem = problems_.back();
  // Copied before the stream: it is the diagram sent with the question, and the one the turn falls
  // back on if the answer draws nothing.
  const std::optional<QString> previousDiagram = problem->diagram;
  const QStringList images = answers::LlmService::encodeImages(node->images);
  // Only this mode puts the diagram into its generating state, so each way out below has to end
  // that state: a shown source, a cancel or a failure.
  if (mode == ResponseMode::architect) diagram_->beginGenerating();
  streaming_ = node;
  std::exception_ptr failure;
  QString whole;
  try {
    answers::ResponseOptions options;
    options.statement = problem->statement;
    options.images = images;
    options.isDesign = isSystemDesign();
    options.currentDiagram = previousDiagram;
    options.currentCode = problem->solution();
    options.speakersGuessed = speakersGuessed();
    engine::Stream<QString> stream = deps_.llm->streamResponse(*args_.config, problem->history, mode, recent, options);
    LiveSessionCore::AnswerPublishing publishing;
    publishing.intervalMs = kPublishIntervalMs;
    publishing.beforeFirstText = [this, node, images](std::int64_t sinceStart) {
      node->timeToFirstToken = std::chrono::milliseconds(sinceStart);
      // The flag stays on the turn, so a retry does not ask for the same text again. The reading
      // is spawned because the answer must not wait for it.
      if (!images.isEmpty() && !node->screenTextRequested) {
        node->screenTextRequested = true;
        engine::spawn(extractScreenContext(node, images), "screen text");
      }
    };
    publishing.published = [this] {
      answerRevision_.setValue(answerRevision_.value() + 1);
      if (view_) view_->followAnswer(false);
    };
    auto reading = core_.readAnswer(std::move(stream), node, std::move(publishing));
    std::optional<QString> text = co_await std::move(reading);
    if (!alive || !text) co_return;  // torn down mid-stream: no split, no checkpoint
    whole = *text;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Logged even when the session is gone; the members below are touched only while it lives.
    engine::logFailure("LLM Stream Generation Error: ", failure);
    if (!alive) co_return;
    if (mode == ResponseMode::architect) diagram_->failGenerating(answers::failureText(failure));
    node->error = answers::failureText(failure);
    node->generating = false;
    busy_ = false;
    inFlight_.reset();
    streaming_.reset();
    refresh();
    // A failed turn is neither absorbed into its problem nor saved as a checkpoint here. It stays
    // in the list with its error, where retryTurn can take it up.
    co_return;
  }

  auto [text, source] = splitMermaid(whole);
  // A diagram source is shown whatever the mode was, not only when a diagram was asked for.
  if (source) {
    diagram_->showSource(*source, true);
    // The layout runs off the UI thread; what the turn keeps depends on whether it was drawn.
    auto settling = diagram_->settled();
    co_await std::move(settling);
    if (!alive) co_return;
  } else if (mode == ResponseMode::architect) {
    // An answer without a source must still end the generating state; the earlier diagram is
    // handed back for it.
    diagram_->cancelGenerating(previousDiagram);
  }
  const std::optional<QString> drawn = source ? diagram_->drawnSource() : std::nullopt;

  node->answer = text;
  node->generating = false;
  const std::optional<QString> statement = problemStatement(text);
  // A statement opens a new problem only outside system design and only when the current problem
  // already has turns. The first answer's statement finds no turns, so it fills the problem made
  // in the constructor; a statement in a later answer pushes a second problem.
  const bool newProblem = statement && !isSystemDesign() && !problems_.back()->turns.isEmpty();
  if (newProblem) problems_.push_back(std::make_shared<ProblemContext>());
  std::shared_ptr<ProblemContext> current = problems_.back();
  // A statement already held is kept. This matters in system design, where no new problem starts
  // and later statements reach this line.
  if (!current->statement) current->statement = statement;
  // A diagram drawn now wins. Without one, a turn in the same problem inherits the previous
  // diagram, while the first turn of a new problem gets none: with A drawn earlier, a follow-up
  // keeps A and a new problem starts empty.
  node->diagram = drawn ? drawn : (newProblem ? std::nullopt : previousDiagram);
  current->diagram = node->diagram;
  // The diagram on show belongs to the problem just left, and the new one drew nothing to replace
  // it.
  if (newProblem && previousDiagram && !drawn) diagram_->retire();
  current->absorb(node);
  busy_ = false;
  inFlight_.reset();
  streaming_.reset();
  answerRevision_.setValue(answerRevision_.value() + 1);
  refresh();
  qCInfo(lcHud) << "answer finished" << text.size() << "chars";
  checkpointSession();
  scrollToBottom();
}

QCoro::Task<void> HudSession::extractScreenContext(std::shared_ptr<TranscriptNode> node, QStringList images) {
  auto alive = core_.watch();
  auto extracting = deps_.llm->extractScreenText(std::move(images));
  const QString text = co_await std::move(extracting);
  // An empty result leaves the turn as it was, with no history to rebuild.
  if (!alive || text.isEmpty()) co_return;
  node->screenText = text;
  // The text can arrive before or after the turn is absorbed. If a problem already holds the turn,
  // its history was built without the text and is compiled again; if none does, the text waits on
  // the turn.
  for (const auto& problem : problems_) {
    if (std::find(problem->turns.begin(), problem->turns.end(), node) != problem->turns.end()) {
      problem->recompileHistory();
      break;
    }
  }
}

void HudSession::setVisibleIndex(int index) {
  const auto& asked = core_.turns();
  if (asked.isEmpty()) return;
  // Out of range goes to the nearest end: with three turns, 5 becomes 2 and -1 becomes 0.
  visibleIndex_ = std::clamp(index, 0, static_cast<int>(asked.size()) - 1);
  refresh();
}

std::shared_ptr<TranscriptNode> HudSession::visibleTurn() const {
  const auto& asked = core_.turns();
  if (asked.isEmpty()) return nullptr;
  // Clamped again on reading, because the list belongs to core_ and the index is stored apart from
  // it.
  return asked[std::clamp(visibleIndex_, 0, static_cast<int>(asked.size()) - 1)];
}

void HudSession::scrollToBottom() {
  if (!view_) return;
  view_->followTranscript();
  view_->followAnswer(true);
}

QCoro::Task<void> HudSession::captureScreenshot() {
  auto alive = core_.watch();
  if (disposed_) co_return;
  if (queuedImages_.size() >= kMaxQueuedImages) {
    showNotice(QString::fromUtf8(kNoticeScreenshotsFull));
    co_return;
  }
  const std::int64_t now = engine::monotonicMs();
  // A press within the cooldown is dropped without a notice. The time is stamped before the
  // capture, so the wait counts from the start of the last attempt, even a failed one.
  if (lastScreenshotAt_ && now - *lastScreenshotAt_ < kScreenshotCooldownMs) co_return;
  lastScreenshotAt_ = now;
  // Local copies, because the frames and the capture are awaited and the session may be gone
  // before they end.
  std::shared_ptr<HudScheduler> scheduler = deps_.scheduler;
  auto capture = deps_.native.captureScreenshot;
  try {
    if (view_) {
      // The flag records that the display is owed its return. This method, the exit and dispose
      // each exchange it for false before showing the display, so only the first to get there does
      // it.
      hiddenForCapture_ = true;
      view_->hideForCapture(true);
      // Two frames for the server to repaint what was under the display.
      for (int i = 0; i < 2; ++i) {
        auto frame = scheduler->nextFrame();
        co_await std::move(frame);
      }
    }
    auto capturing = capture();
    native::Bytes bytes = co_await std::move(capturing);
    // If the session ended meanwhile the picture is dropped; dispose has its own step for bringing
    // the display back.
    if (!alive) co_return;
    if (view_ && std::exchange(hiddenForCapture_, false)) view_->hideForCapture(false);
    queuedImages_.append(bytes.data());
    qCInfo(lcHud) << "screenshot attached" << queuedImages_.size();
    imagesChanged();
  } catch (...) {
    engine::logFailure("Screenshot capture failed: ", std::current_exception());
    // The display must come back after a failed capture too, or it would stay hidden with the
    // session running.
    if (alive && view_ && std::exchange(hiddenForCapture_, false)) view_->hideForCapture(false);
  }
}

void HudSession::removeScreenshot(int index) {
  // An index outside the queue is ignored, as one can be when the queue was emptied by a request
  // in the meantime.
  if (index < 0 || index >= queuedImages_.size()) return;
  queuedImages_.removeAt(index);
  imagesChanged();
}

void HudSession::clearAudioError() {
  audioError_.reset();
  refresh();
}

// No refresh is called here: the listener that initState put on geometry_ refreshes and syncs the
// hot rectangles when a change is reported.
void HudSession::handleDrag(QPointF delta) { geometry_->drag(delta); }
void HudSession::handleResize(QPointF delta) { geometry_->resize(delta); }

void HudSession::toggleCompact() {
  geometry_->toggleCompact();
  qCInfo(lcHud) << "compact" << geometry_->compact;
}

void HudSession::toggleTranscript() {
  transcriptCollapsed_ = !transcriptCollapsed_;
  refresh();
  // The dock's width animates for 160 ms; the boxes are read once it has settled.
  deps_.scheduler->startTimer(200, [this, alive = core_.watch()] {
    // The timer is not cancelled at dispose, so the watch decides whether the session may still be
    // touched.
    if (alive) scheduleHotRectSync();
  });
}

void HudSession::swapSpeakers() { core_.swapSpeakers(); }

void HudSession::scheduleHotRectSync() {
  if (!disposed_) hotRects_->schedule();
}

// ---- saving --------------------------------------------------------------------------------------

QCoro::Task<void> HudSession::saveSessionAndExit() {
  // Saves first and touches the window only after a successful save. Then the order is: wait for
  // the setup, undo the display's window modes, set the home size, wait until the view has it,
  // restore the frame and leave the page.
  auto alive = core_.watch();
  if (disposed_ || !core_.beginExit()) co_return;
  auto saving = core_.saveSession();
  const bool saved = co_await std::move(saving);
  if (!alive) co_return;
  if (!saved) {
    // The session stays on screen with the failure and its retry; nothing is dropped.
    core_.cancelExit();
    co_return;
  }

  std::shared_ptr<HudScheduler> scheduler = deps_.scheduler;
  // The attach from initState may still be changing the window; restoring at the same time would
  // let it undo the home size. The wait has a limit, and a setup that failed or ran over it is
  // only logged, so the exit goes on.
  if (windowSetup_) {
    auto waiting = engine::waitFor(windowSetup_, kWindowSetupWaitMs, *scheduler);
    const bool finished = co_await std::move(waiting);
    if (!alive) co_return;
    if (!finished)
      qDebug().noquote()
          << QStringLiteral("Window setup failed: it did not finish within %1 ms").arg(kWindowSetupWaitMs);
    else if (windowSetup_->error())
      engine::logFailure("Window setup failed: ", windowSetup_->error());
  }
  // A capture still out would otherwise leave the home screen see-through.
  if (view_ && std::exchange(hiddenForCapture_, false)) view_->hideForCapture(false);
  // The home screen has to receive clicks.
  deps_.native.setClickThroughMode(false);
  window_manager::WindowManager* wm = deps_.windowManager ? deps_.windowManager() : nullptr;
  if (wm) {
    wm->setAlwaysOnTop(false);
    // Resizable only while the size changes; it is turned off again once the window has settled.
    wm->setResizable(true);
    // Both limits become the home size, so none left from the display can hold the window at
    // another one.
    wm->setMinimumSize(homeWindowSize);
    wm->setMaximumSize(homeWindowSize);
    if (geometry_->attached()) {
      const QPointF o = geometry_->monitorOrigin;
      const QSizeF a = geometry_->workAreaSize;
      // Centred in the work area of the display's monitor. With an origin x of 1920, a work area
      // 1920 wide and, say, a home width of 1000, the left edge is 1920 + 460 = 2380; leaving out
      // the origin would move the window to another monitor.
      wm->setBounds(QRect(QPoint(static_cast<int>(std::lround(o.x() + (a.width() - homeWindowSize.width()) / 2)),
                                 static_cast<int>(std::lround(o.y() + (a.height() - homeWindowSize.height()) / 2))),
                          homeWindowSize));
    } else {
      // The attach never filled in a monitor, so the pointer's display serves instead.
      wm->setSize(homeWindowSize);
      wm->centreOnPointerDisplay();
    }
  }
  if (view_) {
    auto settling = settleWindowResize(
        QSizeF(homeWindowSize),
        [this, alive]() -> QSizeF { return alive && view_ ? view_->logicalSize().value_or(QSizeF()) : QSizeF(); },
        scheduler);
    co_await std::move(settling);
    if (!alive) co_return;
  }
  // Asked for again, because the window manager may have changed during the wait.
  wm = deps_.windowManager ? deps_.windowManager() : nullptr;
  if (wm) {
    wm->setTitleBarStyle(window_manager::TitleBarStyle::hidden, true);
    wm->setMovable(true);
    wm->setResizable(false);
  }
  qCInfo(lcHud) << "window restored";
  // Last, so the home screen appears in a window that already has its size and frame.
  if (alive && view_) view_->goRoot();
}

// ---- teardown ------------------------------------------------------------------------------------

void HudSession::dispose() {
  if (disposed_) return;
  // Set before the steps below, so a callback they trigger finds refresh(), runAction() and the
  // image signal already silent.
  disposed_ = true;
  hotRects_->stop();
  core_.dispose();
  if (phone_) phone_->stop();
  if (phoneAudio_) phoneAudio_->stop();
  if (diagram_) {
    // An unset id means initState never added the listener. It is removed before the controller is
    // disposed, so that step cannot call back into this session.
    if (diagramListener_) diagram_->removeListener(diagramListener_);
    diagram_->dispose();
  }
  if (geometryListener_) geometry_->removeListener(geometryListener_);
  // Disposed explicitly, not just released: the geometry is shared, and a window setup still
  // running may hold it.
  geometry_->dispose();
  if (args_.handle) args_.handle->stop();
  // A session that was never initialised leaves the window's click-through mode alone.
  if (initialised_ && deps_.native.setClickThroughMode) deps_.native.setClickThroughMode(false);
  hotKeyGrabs_->close();
  // Needs view_, so it comes before the pointer is dropped.
  if (view_ && std::exchange(hiddenForCapture_, false)) view_->hideForCapture(false);
  // The view is not owned, only forgotten; the tests of view_ elsewhere then keep late calls away
  // from it.
  view_ = nullptr;
}
