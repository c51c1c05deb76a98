// The live page of a phone interview, in the ordinary window: the call's transcript heard by one
// microphone, a suggested answer on "Get Answer" or Enter, streamed into a Markdown card by an
// answer service of the page's own, and one stored record at the end.
#pragma once

#include "components/session/hud_services.h"
#include "components/session/live_session_core.h"
#include "core/llm_service.h"
#include "object_store.h"
#include "model/live_transcript.h"
#include "model/session.h"
#include "model/transcript_node.h"
#include "window_manager/window_manager.h"

#include <engine/change_notifier.h>
#include <engine/lifetime.h>
#include <engine/once_event.h>
#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

inline constexpr char kCallEndedTitle[] = "Call ended";
inline constexpr char kCallEndedMessage[] =
    "Lost connection to the transcription service and couldn't reconnect. This call has ended.";
inline constexpr char kAskIdle[] = "Press Answer that when the interviewer has finished asking.";
inline constexpr char kAskFailed[] = "That request didn't go through.";

// Whole minutes (two digits at least, no wrap at 60), a colon, seconds in two digits.
QString formatElapsed(std::chrono::seconds elapsed);

// Forward declarations are enough because the class holds these types by pointer, so the widget
// headers stay out of whatever includes this one.
class TextView;
class PremiumButton;
class QScrollArea;
class ScrollColumn;
class QVBoxLayout;
class MarkdownView;
class AnswerToggle;
class LiveDot;
class InfoBar;

// QWidget has to come first among the bases, as moc requires of a QObject class. Host is a private
// base, so the page can hand itself to core_ for callbacks while outside code can't convert a page
// to a Host or call those overrides on it.
class PhoneSessionPage : public QWidget, private LiveSessionCore::Host {
  Q_OBJECT
 public:
  // What the page needs from outside, passed in so that a caller can substitute its own. An unset
  // std::function throws std::bad_function_call when called, so a Deps built by hand needs the
  // ones the page will reach.
  struct Deps {
    std::shared_ptr<HudScheduler> scheduler;
    std::function<window_manager::WindowManager*()> windowManager;
    std::function<ObjectDatabase()> database;
    SessionSync syncOnFinish;
    // The page's own answer service.
    std::function<std::unique_ptr<answers::LlmService>()> makeLlm;
    engine::ChangeNotifier* account = nullptr;
    std::function<std::optional<QString>()> accountToken;
    std::function<QCoro::Task<void>(QWidget*, QString, QString)> showNotice;
    // Replaces the page with the root route.
    std::function<void(QWidget* page)> goRoot;
    static Deps real();
  };

  PhoneSessionPage(LivePageArgs args, Deps deps, QWidget* parent = nullptr);
  ~PhoneSessionPage() override;

  // ---- actions -------------------------------------------------------------------------------
  QCoro::Task<void> ask();
  // The node is taken by value: the coroutine frame then owns a share of it, so the node outlives
  // a suspension even if the transcript drops it meanwhile. A reference could dangle after the
  // first co_await. stream() takes its node the same way.
  QCoro::Task<void> retry(std::shared_ptr<TranscriptNode> node);
  // Also the core's way out: leave() returns this task, so a change here affects exits the core
  // starts as well.
  QCoro::Task<void> saveAndExit();
  QCoro::Task<bool> saveSession() { return core_.saveSession(); }
  QCoro::Task<void> onWindowClose() { return core_.onWindowClose(); }
  QCoro::Task<void> handleSessionEnded(native::SessionEndReason reason) { return core_.handleSessionEnded(reason); }
  void handleAudioTurn(const native::AudioTurn& turn) { core_.handleAudioTurn(turn); }
  void swapSpeakers() { core_.swapSpeakers(); }
  void toggleAnswerFormat() { core_.toggleAnswerFormat(); }
  void toggleAnswerLength() { core_.toggleAnswerLength(); }
  void showNotice(const QString& text) { core_.showNotice(text); }
  void onWindowEvent(window_manager::WindowEvent event) { core_.onWindowEvent(event); }
  void dispose();

  // ---- state ---------------------------------------------------------------------------------
  LaunchConfig& config() const { return *args_.config; }
  LiveTranscript& live() { return core_.live(); }
  const QList<std::shared_ptr<TranscriptNode>>& turns() const { return core_.turns(); }
  // history_, answering_, pipelineError_, revision_ and elapsed_ are the page's own state. Turns,
  // exiting, the speaker swap and the notice are read through core_, and no second copy is kept
  // here that could drift from it.
  const QString& history() const { return history_; }
  bool answering() const { return answering_; }
  bool exiting() const { return core_.exiting(); }
  bool speakersSwapped() const { return core_.speakersSwapped(); }
  const std::optional<QString>& notice() const { return core_.notice(); }
  const std::optional<QString>& pipelineError() const { return pipelineError_; }
  int revision() const { return revision_; }
  // Whole seconds, the unit formatElapsed() takes: 3725 seconds read 62:05, since the minutes
  // don't wrap into hours.
  std::chrono::seconds elapsed() const { return elapsed_; }
  Session buildRecord() const { return core_.buildSessionRecord(); }
  // The live-session logic the page shares with the heads-up display.
  LiveSessionCore& core() { return core_; }
  // Every answer text the page showed, in order (one per chunk).
  int answerPublishes() const { return answerPublishes_; }

  // ---- what is shown -------------------------------------------------------------------------
  // "idle", "failed", "progress" or "answer".
  QString answerViewKind() const { return answerKind_; }
  MarkdownView* answerView() const { return markdown_; }
  PremiumButton* retryButton() const { return retryButton_; }
  PremiumButton* askButton() const { return askButton_; }
  PremiumButton* endButton() const { return endButton_; }
  PremiumButton* endCallButton() const { return endCallButton_; }
  // The bar of a failed save, with its retry; hidden while everything is stored.
  InfoBar* saveFailureBar() const { return saveError_; }
  bool stacked() const { return stacked_; }
  int transcriptWidth() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent* e) override;

 private:
  // LiveSessionCore::Host
  void coreChanged() override { refresh(); }
  // A notice redraws the footer alone, while coreChanged() goes through refresh(). Whatever shows
  // the notice has to be updated by refreshFooter(), or it would stay stale until something else
  // redrew it.
  void noticeChanged(const std::optional<QString>&) override { refreshFooter(); }
  void transcriptChanged() override;
  QCoro::Task<void> tellSessionEnded() override;
  QCoro::Task<void> leave() override { return saveAndExit(); }
  void beforeCloseSave() override;

  void build();
  void placeContent();
  void refresh();
  void refreshTopBar();
  void refreshTranscript();
  void refreshAnswerHeader();
  void refreshAnswer();
  void refreshSaveFailure();
  void refreshFooter();
  void bumpRevision();
  void elapsedTimerFired();
  void scrollToBottom();
  QCoro::Task<void> startPipeline();
  QCoro::Task<void> stream(std::shared_ptr<TranscriptNode> node);

  // Members are built in the order written here and destroyed in reverse. args_ and deps_ come
  // before core_, so they are ready when core_ is constructed and still there while it is
  // destroyed; moving core_ above them would break that.
  LivePageArgs args_;
  Deps deps_;
  LiveSessionCore core_;
  std::unique_ptr<answers::LlmService> llm_;
  bool disposed_ = false;
  QString history_;
  int revision_ = 0;
  std::chrono::seconds elapsed_{0};
  // An empty optional stands for no timer, so no id value has to be set aside to mean none.
  std::optional<HudScheduler::TimerId> elapsedTimer_;
  bool answering_ = false;
  std::optional<QString> pipelineError_;
  int answerPublishes_ = 0;

  // Views.
  QWidget* topBar_ = nullptr;
  // These pointers own nothing: a widget is deleted by its Qt parent. Code that deletes one early
  // has to reset or reassign its pointer, or the accessors above return a dangling one.
  TextView* title_ = nullptr;
  TextView* elapsedText_ = nullptr;
  PremiumButton* endCallButton_ = nullptr;
  QWidget* transcriptPanel_ = nullptr;
  LiveDot* liveDot_ = nullptr;
  QWidget* warning_ = nullptr;
  ScrollColumn* transcriptScroll_ = nullptr;
  QWidget* transcriptBody_ = nullptr;
  QWidget* answerArea_ = nullptr;
  QWidget* generating_ = nullptr;
  AnswerToggle* lengthToggle_ = nullptr;
  AnswerToggle* formatToggle_ = nullptr;
  QWidget* answerCard_ = nullptr;
  QVBoxLayout* answerBox_ = nullptr;
  QWidget* answerContent_ = nullptr;
  // Starts empty, which is none of the four values answerViewKind() lists, so the first comparison
  // with a real kind comes out unequal.
  QString answerKind_;
  MarkdownView* markdown_ = nullptr;
  QScrollArea* markdownScroll_ = nullptr;
  PremiumButton* retryButton_ = nullptr;
  InfoBar* saveError_ = nullptr;
  std::optional<QString> shownSaveFailure_;
  TextView* noticeText_ = nullptr;
  QWidget* noticeGap_ = nullptr;
  PremiumButton* askButton_ = nullptr;
  PremiumButton* endButton_ = nullptr;
  bool stacked_ = false;
};

// Registers the page as the launcher's phone-call page.
void registerPhoneSessionPage();
