// What every live page shares, free of widgets: the live transcript with its speakers, the asked
// turns, the transient notice, the answer-format and answer-length toggles, the token passed on
// to the pipeline, the session-end watch, the window-close path, the reading of one answer stream,
// the checkpoints while the session runs and the one final save with its cloud sync. A page owns
// one core, tells it what happened, and draws what the core tells it through its Host.
#pragma once

#include "components/session/hud_services.h"
#include "components/session/session_checkpoints.h"
#include "components/session/session_save.h"
#include "components/session/session_record.h"
#include "object_store.h"
#include "model/launch_config.h"
#include "model/live_transcript.h"
#include "model/session.h"
#include "model/transcript_node.h"
#include "native/api.h"
#include "window_manager/window_manager.h"

#include <engine/change_notifier.h>
#include <engine/lifetime.h>
#include <engine/once_event.h>
#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

inline constexpr char kNoticeStillAnswering[] = "Still answering the last one.";
inline constexpr char kNoticeNothingNew[] = "Nothing new has been said yet.";

inline constexpr char kSaveFailedTitle[] = "This session is not saved yet";
inline constexpr char kSaveFailedMessage[] =
    "It stays here until it is stored. Make room on the disk or check the data folder, then try again.";
inline constexpr char kSaveRetry[] = "Try again";

inline constexpr int kNoticeMs = 3000;
inline constexpr int kCloseSyncWaitMs = 10000;

// What the launcher gives the page.
struct LivePageArgs {
  LaunchConfigRef config;
  std::shared_ptr<native::PipelineHandle> handle;
  std::optional<QString> proxyToken;
  QString pipelineSessionId;
  QString sessionId;
  bool usePhoneMicrophone = false;
  bool remoteControl = true;
  bool remoteMicOnHeadphones = false;
};

class LiveSessionCore : public window_manager::WindowListener {
 public:
  struct Deps {
    std::shared_ptr<HudScheduler> scheduler;
    std::function<window_manager::WindowManager*()> windowManager;
    std::function<ObjectDatabase()> database;
    SessionSync syncOnFinish;
    // The account whose proxy token is passed on to the pipeline (none: no account state).
    engine::ChangeNotifier* account = nullptr;
    std::function<std::optional<QString>()> accountToken;

    // The core's part of a page's own deps, which carry these under the same names; a page
    // without a scheduler is given the real one first, so that page and core share it.
    template <typename PageDeps>
    static Deps of(PageDeps& page) {
      if (!page.scheduler) page.scheduler = HudScheduler::real();
      return {page.scheduler, page.windowManager, page.database, page.syncOnFinish, page.account, page.accountToken};
    }
  };

  // What the core asks of its page.
  class Host {
   public:
    virtual ~Host() = default;
    // Flags, turns, toggles or the save state changed: redraw.
    virtual void coreChanged() = 0;
    // The notice appeared or went (text: the new one, or none).
    virtual void noticeChanged(const std::optional<QString>& text) = 0;
    // A recognised turn or a swap changed the transcript.
    virtual void transcriptChanged() = 0;
    // Tells the user the transcription was lost and waits until they close the message.
    virtual QCoro::Task<void> tellSessionEnded() = 0;
    // The page's own way out (save, then back to the root route).
    virtual QCoro::Task<void> leave() = 0;
    // Runs before a window close saves (the phone page stops its audio first).
    virtual void beforeCloseSave() {}
    // Images waiting for the next question, saved with the session.
    virtual QList<QByteArray> imagesToKeep() const { return {}; }
  };

  // The texts and log that tell the pages apart.
  struct Style {
    bool singleMicrophone = false;
    const char* endWatchFailed = "Session end watch failed: ";
  };

  LiveSessionCore(LivePageArgs args, Deps deps, Style style, const QLoggingCategory& log);
  ~LiveSessionCore() override;

  // Starts listening to the window (prevent-close on).
  void start(Host* host);
  // Passes refreshed tokens on to the pipeline and listens to its session-end stream.
  void startSessionEndWatch();
  // Ends every watch, the window listener, the subscriptions, the timers and a running answer;
  // runs once.
  void dispose();
  bool disposed() const { return disposed_; }
  engine::Watch watch() const { return lifetime_.watch(); }

  // ---- the transcript ------------------------------------------------------------------------
  LiveTranscript& live();
  // Listens to the pipeline's turns; an error goes to onError (not once torn down).
  void listenTranscript(engine::Stream<native::AudioTurn> turns, std::function<void(std::exception_ptr)> onError,
                        std::function<void()> onEnd = {});
  // One recognised utterance: its speaker (swapped when asked) applied to the live transcript; a
  // final one asks for a checkpoint. False when nothing changed.
  bool handleAudioTurn(const native::AudioTurn& turn);
  void swapSpeakers();
  bool speakersSwapped() const { return speakersSwapped_; }

  // ---- turns and answers ---------------------------------------------------------------------
  QList<std::shared_ptr<TranscriptNode>>& turns() { return turns_; }
  const QList<std::shared_ptr<TranscriptNode>>& turns() const { return turns_; }
  QDateTime startedAt() const { return startedAt_; }

  struct AnswerPublishing {
    // Publishes the first chunk at once and then when more than this passed; none: every chunk.
    std::optional<int> intervalMs;
    // Before the first chunk is added to an empty answer: the time since the read began.
    std::function<void(std::int64_t sinceStartMs)> beforeFirstText;
    // After the node's answer was set to the text read so far.
    std::function<void()> published;
  };
  // Reads `stream` into the node's answer; gives the whole text, none when the page was torn
  // down meanwhile; the stream's error is thrown.
  QCoro::Task<std::optional<QString>> readAnswer(engine::Stream<QString> stream, std::shared_ptr<TranscriptNode> node,
                                                 AnswerPublishing publishing);

  // ---- notices and toggles -------------------------------------------------------------------
  const std::optional<QString>& notice() const { return notice_; }
  // Shows the text for 3 s; a newer notice replaces it and gets its own 3 s.
  void showNotice(const QString& text);
  // Flip the shared config and write the new value into the settings when a database is open.
  void toggleAnswerFormat();
  void toggleAnswerLength();

  // ---- ending --------------------------------------------------------------------------------
  bool exiting() const { return exiting_; }
  // Sets exiting once; false when it was already set.
  bool beginExit();
  // After a failed save the page stays, so that a later End tries again.
  void cancelExit();
  QCoro::Task<void> handleSessionEnded(native::SessionEndReason reason);
  // A close request while the page is up: save, wait for the upload at most 10 s, destroy.
  QCoro::Task<void> onWindowClose();
  void onWindowEvent(window_manager::WindowEvent event) override;

  // ---- saving --------------------------------------------------------------------------------
  SessionSnapshot snapshot() const;
  Session buildSessionRecord() const;
  // Asks for a checkpoint: written at once, or coalesced into the next one within 5 s.
  void checkpoint();
  const SessionCheckpoints& checkpoints() const { return *checkpoints_; }
  SessionCheckpoints& checkpoints() { return *checkpoints_; }
  // The one final save: the first call writes, every later one waits for that write; true once
  // the session is stored (or there is no database). After a failure the next call tries again.
  QCoro::Task<bool> saveSession();
  std::shared_ptr<engine::OnceEvent> syncDone() const { return syncDone_; }
  // The failure of the last save or checkpoint, shown with a retry until a write succeeds.
  const std::optional<QString>& saveFailure() const { return saveFailure_; }
  // The retry: the end that waited on the failed save (exit or close), or a checkpoint now.
  void retrySave();

  const LivePageArgs& args() const { return args_; }
  LaunchConfig& config() const { return *args_.config; }
  HudScheduler& scheduler() const { return *deps_.scheduler; }
  std::shared_ptr<HudScheduler> sharedScheduler() const { return deps_.scheduler; }
  ObjectDatabase database() const { return deps_.database ? deps_.database() : nullptr; }

 private:
  struct AnswerRead;
  void changed() {
    if (host_ && !disposed_) host_->coreChanged();
  }
  void storeSetting(std::function<void(AppSettings&)> change);
  void setSaveFailure(std::optional<QString> failure);

  LivePageArgs args_;
  Deps deps_;
  Style style_;
  const QLoggingCategory& log_;
  Host* host_ = nullptr;
  engine::Lifetime lifetime_;
  bool disposed_ = false;

  std::unique_ptr<LiveTranscript> live_;
  bool speakersSwapped_ = false;
  QList<std::shared_ptr<TranscriptNode>> turns_;
  QDateTime startedAt_;
  bool exiting_ = false;

  std::optional<QString> notice_;
  std::optional<HudScheduler::TimerId> noticeTimer_;

  engine::ChangeNotifier::ListenerId tokenListener_ = 0;
  bool windowListening_ = false;
  engine::Subscription turnSubscription_;
  engine::Subscription sessionEndSubscription_;
  std::shared_ptr<AnswerRead> answerRead_;

  std::unique_ptr<SessionCheckpoints> checkpoints_;
  std::shared_ptr<engine::OnceEvent> saveDone_;  // the one save, once asked
  std::shared_ptr<engine::OnceEvent> syncDone_;  // the cloud sync the save started
  std::optional<QString> saveFailure_;
  bool finalSaveFailed_ = false;
  bool closing_ = false;  // the failed save was a window close's
};
