/*
 * Keeps a live session's state and brings it to an end without drawing anything. Recognised turns
 * go into the transcript and answer chunks into their node, and the page hears of changes through
 * the Host given to start(). Final turns ask for checkpoints until saveSession() stops them and
 * writes the final record, whose outcome its callers share. dispose() ends the lifetime, so
 * callbacks and coroutines holding a watch leave the core alone when they run later; work that
 * outlives the page uses copies.
 */
#include "components/session/live_session_core.h"

#include "core/core_stream.h"
#include "core/llm_service.h"
#include "memory_release.h"
#include "model/settings_writer.h"

#include <engine/clock.h>
#include <engine/failure_log.h>
#include <engine/task.h>

#include <QCoreApplication>
#include <QDebug>

namespace {

QCoro::Task<void> writeSetting(ObjectDatabase db, std::function<void(AppSettings&)> change) {
  auto writing = updateAppSettings(db, std::move(change));
  co_await std::move(writing);
}

// The cloud sync holds its copy of the record, screenshots and all, until its upload ended.
QCoro::Task<void> releaseAfterSync(ObjectDatabase db, std::shared_ptr<engine::OnceEvent> synced) {
  // No event means there is no sync to wait for, and one already set needs no wait; either way the
  // release is asked for at once.
  if (synced && !synced->isSet()) {
    auto syncing = engine::waitFor(synced);
    co_await syncing;
  }
  releaseSessionMemorySoon(std::move(db));
}

}  // namespace

// The read of one answer stream: the reading coroutine waits on `done`, the stream's callbacks
// fill the buffer and publish.
struct LiveSessionCore::AnswerRead {
  engine::Subscription subscription;
  std::shared_ptr<engine::OnceEvent> done = std::make_shared<engine::OnceEvent>();
  QString buffer;
  std::int64_t start = 0;
  std::int64_t lastPublish = 0;
};

LiveSessionCore::LiveSessionCore(LivePageArgs args, Deps deps, Style style, const QLoggingCategory& log)
    : args_(std::move(args)), deps_(std::move(deps)), style_(style), log_(log) {
  if (!deps_.scheduler) deps_.scheduler = HudScheduler::real();
  startedAt_ = engine::wallNow();
  // The checkpoints read the session through the core and report their result back. Once the final
  // save has failed those reports are ignored, so a late checkpoint cannot replace or clear that
  // failure.
  checkpoints_ = std::make_unique<SessionCheckpoints>(
      deps_.scheduler, deps_.database, [this] { return snapshot(); }, log_,
      [this](const std::optional<QString>& failure) {
        if (!finalSaveFailed_) setSaveFailure(failure);
      });
}

LiveSessionCore::~LiveSessionCore() { dispose(); }

void LiveSessionCore::start(Host* host) {
  host_ = host;
  // windowListening_ records that the window was really taken over, so dispose() undoes only what
  // was done here. With closing prevented, a close request arrives as an event and onWindowClose()
  // has to destroy the window itself.
  if (window_manager::WindowManager* wm = deps_.windowManager ? deps_.windowManager() : nullptr) {
    wm->addListener(this);
    windowListening_ = true;
    wm->setPreventClose(true);
  }
}

LiveTranscript& LiveSessionCore::live() {
  if (!live_) live_ = std::make_unique<LiveTranscript>(args_.config->language);
  return *live_;
}

// ---- the transcript ------------------------------------------------------------------------------

void LiveSessionCore::listenTranscript(engine::Stream<native::AudioTurn> turns,
                                       std::function<void(std::exception_ptr)> onError, std::function<void()> onEnd) {
  auto alive = lifetime_.watch();
  turnSubscription_ = turns.listen(
      [this, alive](native::AudioTurn turn) {
        if (alive) handleAudioTurn(turn);
      },
      [onError = std::move(onError)](std::exception_ptr error) {
        if (onError) onError(error);
      },
      [onEnd = std::move(onEnd)] {
        if (onEnd) onEnd();
      });
}

bool LiveSessionCore::handleAudioTurn(const native::AudioTurn& turn) {
  if (disposed_) return false;
  // Any label other than Candidate counts as the interviewer. The swap then turns the result
  // round, so a Candidate turn is filed under the interviewer while it is on.
  Speaker speaker = turn.speaker == QLatin1String("Candidate") ? Speaker::candidate : Speaker::interviewer;
  if (speakersSwapped_) speaker = speaker == Speaker::candidate ? Speaker::interviewer : Speaker::candidate;
  if (!live().apply(speaker, turn.text, turn.isFinal)) return false;
  // The words stay out of the log: only who spoke and how much.
  if (turn.isFinal) qCInfo(log_).noquote() << "final turn" << label(speaker) << turn.text.size() << "chars";
  if (host_) host_->transcriptChanged();
  if (turn.isFinal) checkpoint();
  return true;
}

void LiveSessionCore::swapSpeakers() {
  speakersSwapped_ = !speakersSwapped_;
  live().swapSpeakers();
  if (host_) host_->transcriptChanged();
}

// ---- answers -------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> LiveSessionCore::readAnswer(engine::Stream<QString> stream,
                                                                std::shared_ptr<TranscriptNode> node,
                                                                AnswerPublishing publishing) {
  auto alive = lifetime_.watch();
  auto read = std::make_shared<AnswerRead>();
  read->start = read->lastPublish = engine::monotonicMs();
  answerRead_ = read;
  // The subscription lies inside the read and holds these callbacks, so a strong pointer in them
  // would keep the read alive through itself.
  std::weak_ptr<AnswerRead> weak = read;
  read->subscription = stream.listen(
      [alive, node, weak, publishing](QString chunk) {
        auto r = weak.lock();
        if (!r || !alive) return;
        const std::int64_t now = engine::monotonicMs();
        if (r->buffer.isEmpty() && publishing.beforeFirstText) publishing.beforeFirstText(now - r->start);
        r->buffer += chunk;
        // The buffer equals the chunk only if it was empty before, which marks the first text.
        // With an interval of 50 and the last publish at 1000, a chunk at 1050 is held back and
        // one at 1051 publishes all text gathered so far.
        if (!publishing.intervalMs || r->buffer == chunk || now - r->lastPublish > *publishing.intervalMs) {
          node->answer = r->buffer;
          r->lastPublish = now;
          if (publishing.published) publishing.published();
        }
      },
      // The waiting coroutine resumes on the next loop turn, not inside the stream's own
      // delivery: its end drops the subscription, which would free the running callback.
      [weak](std::exception_ptr error) {
        if (auto r = weak.lock())
          QMetaObject::invokeMethod(
              qApp, [done = r->done, error] { done->set(error); }, Qt::QueuedConnection);
      },
      [weak] {
        if (auto r = weak.lock())
          QMetaObject::invokeMethod(
              qApp, [done = r->done] { done->set(); }, Qt::QueuedConnection);
      });
  auto reading = engine::waitFor(read->done);
  co_await reading;
  // dispose() sets `done` without an error, so the lifetime is checked first; otherwise a cut-off
  // text would pass for a whole answer.
  if (!alive) co_return std::nullopt;
  // A newer read may have taken the slot meanwhile, and it must stay there for dispose() to
  // cancel.
  if (answerRead_ == read) answerRead_.reset();
  if (read->done->error()) std::rethrow_exception(read->done->error());
  // Chunks held back by the interval at the end are only in this text, so node->answer may be
  // shorter than what is returned.
  co_return read->buffer;
}

// ---- notices and toggles -------------------------------------------------------------------------

void LiveSessionCore::showNotice(const QString& text) {
  if (disposed_) return;
  notice_ = text;
  if (host_) host_->noticeChanged(notice_);
  // Without the cancel the older timer would clear the newer notice: with notices at 0 and 2000
  // ms, the second would go at 3000 instead of 5000.
  if (noticeTimer_) deps_.scheduler->cancelTimer(*noticeTimer_);
  noticeTimer_ = deps_.scheduler->startTimer(kNoticeMs, [this, alive = lifetime_.watch()] {
    if (!alive) return;
    noticeTimer_.reset();
    notice_.reset();
    if (host_) host_->noticeChanged(notice_);
  });
}

void LiveSessionCore::toggleAnswerFormat() {
  LaunchConfig& c = *args_.config;
  // Any format but prose turns into prose. The value is captured by copy, so the write stores the
  // choice made here even if the config flips again before it runs.
  const AnswerFormat value = c.answerFormat == AnswerFormat::prose ? AnswerFormat::points : AnswerFormat::prose;
  c.answerFormat = value;
  storeSetting([value](AppSettings& s) { s.answerFormat = value; });
}

void LiveSessionCore::toggleAnswerLength() {
  LaunchConfig& c = *args_.config;
  const AnswerLength value = c.answerLength == AnswerLength::concise ? AnswerLength::detailed : AnswerLength::concise;
  c.answerLength = value;
  storeSetting([value](AppSettings& s) { s.answerLength = value; });
}

void LiveSessionCore::storeSetting(std::function<void(AppSettings&)> change) {
  changed();
  // Without a database the change lasts for this session only.
  if (ObjectDatabase db = database()) engine::spawn(writeSetting(db, std::move(change)), "answer setting");
}

// ---- ending --------------------------------------------------------------------------------------

void LiveSessionCore::startSessionEndWatch() {
  if (deps_.account && deps_.accountToken) {
    tokenListener_ = deps_.account->addListener([this] {
      // A token that went away is not forwarded: the pipeline keeps the last one.
      if (auto token = deps_.accountToken()) args_.handle->setSessionToken(*token);
    });
  }
  const char* failed = style_.endWatchFailed;
  try {
    auto reasons = answers::unwrapCore(args_.handle->watchSessionEnd());
    auto alive = lifetime_.watch();
    sessionEndSubscription_ = reasons.listen(
        [this, alive](native::SessionEndReason reason) {
          if (alive) engine::spawn(handleSessionEnded(reason), "session end");
        },
        [failed](std::exception_ptr error) { engine::logFailure(failed, error); });
  } catch (...) {
    engine::logFailure(failed, std::current_exception());
  }
}

bool LiveSessionCore::beginExit() {
  if (exiting_ || disposed_) return false;
  exiting_ = true;
  // An exit takes over from an earlier window close, so a retry after a failed save goes to the
  // page's leave() and does not close the window.
  closing_ = false;
  changed();
  return true;
}

void LiveSessionCore::cancelExit() {
  exiting_ = false;
  changed();
}

QCoro::Task<void> LiveSessionCore::handleSessionEnded(native::SessionEndReason reason) {
  auto alive = lifetime_.watch();
  if (reason != native::SessionEndReason::transcriptionLost || disposed_ || exiting_) co_return;
  // The result is not looked at: the message and leave() follow a failed save too, and leave() is
  // expected to save again.
  auto saving = saveSession();
  co_await std::move(saving);
  if (!alive) co_return;
  if (host_) {
    auto telling = host_->tellSessionEnded();
    co_await std::move(telling);
  }
  if (!alive || !host_) co_return;
  auto leaving = host_->leave();
  co_await std::move(leaving);
}

QCoro::Task<void> LiveSessionCore::onWindowClose() {
  auto alive = lifetime_.watch();
  // Copied into the coroutine because the core may be gone after a wait, while the window still
  // has to be destroyed at the end.
  std::shared_ptr<HudScheduler> scheduler = deps_.scheduler;
  auto windowManager = deps_.windowManager;
  if (host_) host_->beforeCloseSave();
  closing_ = true;
  auto saving = saveSession();
  const bool saved = co_await std::move(saving);
  // An unsaved session keeps the window: the failure shows with its retry.
  if (!saved) co_return;
  // Read after the save: the sync exists only once the record was written.
  std::shared_ptr<engine::OnceEvent> synced = alive ? syncDone_ : nullptr;
  if (synced) {
    auto waiting = engine::waitFor(synced, kCloseSyncWaitMs, *scheduler);
    co_await std::move(waiting);
  }
  if (window_manager::WindowManager* wm = windowManager ? windowManager() : nullptr) wm->destroy();
}

void LiveSessionCore::onWindowEvent(window_manager::WindowEvent event) {
  if (event == window_manager::WindowEvent::close && !disposed_) engine::spawn(onWindowClose(), "window close");
}

// ---- saving --------------------------------------------------------------------------------------

SessionSnapshot LiveSessionCore::snapshot() const {
  static const LiveTranscript empty(QStringLiteral("auto"));
  return SessionSnapshot::take(args_.sessionId, startedAt_, style_.singleMicrophone, *args_.config,
                               live_ ? *live_ : empty, turns_, host_ ? host_->imagesToKeep() : QList<QByteArray>());
}

Session LiveSessionCore::buildSessionRecord() const { return ::buildSessionRecord(snapshot(), engine::wallNow()); }

void LiveSessionCore::checkpoint() {
  if (!disposed_) checkpoints_->request();
}

QCoro::Task<bool> LiveSessionCore::saveSession() {
  auto alive = lifetime_.watch();
  // A write starts when there was none yet or the last one ended in an error. One that is still
  // running or already stored is joined instead, so two callers at the same time produce one
  // record.
  if (!saveDone_ || (saveDone_->isSet() && saveDone_->error())) {
    // From here on the final record replaces the checkpoints.
    checkpoints_->stop();
    SessionSave save = startSessionSave(
        database(), [this] { return buildSessionRecord(); }, deps_.syncOnFinish, log_);
    saveDone_ = save.saved;
    syncDone_ = save.synced;
  }
  // A local copy, as a later call may put a new attempt into saveDone_ and the core may be gone
  // when the wait ends.
  std::shared_ptr<engine::OnceEvent> done = saveDone_;
  auto saved = engine::waitFor(done);
  co_await saved;
  if (!done->error()) {
    if (alive && finalSaveFailed_) {
      finalSaveFailed_ = false;
      setSaveFailure(std::nullopt);
    }
    co_return true;
  }
  if (alive) {
    // Set before the failure is shown: the flag shuts out checkpoint reports and tells retrySave()
    // to repeat the exit or close instead of a checkpoint.
    finalSaveFailed_ = true;
    setSaveFailure(answers::failureText(done->error()));
  }
  co_return false;
}

void LiveSessionCore::setSaveFailure(std::optional<QString> failure) {
  if (failure == saveFailure_) return;
  saveFailure_ = std::move(failure);
  changed();
}

void LiveSessionCore::retrySave() {
  if (disposed_ || !saveFailure_) return;
  // Without this flag the failure came from a checkpoint, so a new checkpoint is enough and the
  // session goes on.
  if (!finalSaveFailed_) {
    checkpoints_->writeSoon();
    return;
  }
  if (closing_)
    engine::spawn(onWindowClose(), "window close");
  else if (host_)
    engine::spawn(host_->leave(), "session end");
}

// ---- teardown ------------------------------------------------------------------------------------

void LiveSessionCore::dispose() {
  if (disposed_) return;
  // The flag and the lifetime go first, so that whatever the steps below set off already finds the
  // core closed.
  disposed_ = true;
  lifetime_.end();
  window_manager::WindowManager* wm = deps_.windowManager ? deps_.windowManager() : nullptr;
  if (wm && windowListening_) {
    wm->removeListener(this);
    wm->setPreventClose(false);
  }
  windowListening_ = false;
  if (deps_.account && tokenListener_) deps_.account->removeListener(tokenListener_);
  tokenListener_ = 0;
  turnSubscription_.cancel();
  sessionEndSubscription_.cancel();
  if (answerRead_) {
    // The answer's coroutine resumes, sees the page gone and ends.
    auto read = std::move(answerRead_);
    // Cancelled before `done` is set, so no further chunk reaches the node; setting it then frees
    // the coroutine from a wait nothing else would end.
    read->subscription.cancel();
    read->done->set();
  }
  if (noticeTimer_) deps_.scheduler->cancelTimer(*noticeTimer_);
  noticeTimer_.reset();
  checkpoints_->stop();
  host_ = nullptr;
  // Spawned with copies and without `this`, since the upload can go on after the core is
  // destroyed.
  engine::spawn(releaseAfterSync(database(), syncDone_), "memory release");
}
