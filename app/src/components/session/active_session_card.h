// The heads-up display page of a live session: the transparent overlay over the monitor's work
// area with the pill and the panel (transcript, answer, notices, footer), drawn from its
// HudSession. Every box that takes clicks is published as a hot rectangle; the rest of the
// overlay lets clicks through to the windows below.
#pragma once

#include "components/session/hud_pill.h"
#include "components/session/hud_session.h"

#include <engine/change_notifier.h>

#include <QPointer>
#include <QWidget>

#include <memory>

class AnswerPages;
class AnswerRail;
class DiagramPanel;
class HudNoticeBar;
class HudResizeGrip;
class InfoBar;
class QPropertyAnimation;
class QVariantAnimation;
class ScreenshotAttachmentStrip;
class SessionFooter;
class TranscriptDock;
namespace hud {
class PanelGlass;
}

class ActiveSessionCard : public QWidget, private HudSession::View {
  Q_OBJECT
 public:
  explicit ActiveSessionCard(LivePageArgs args, QWidget* parent = nullptr);
  // Tests give their own services.
  ActiveSessionCard(LivePageArgs args, HudSession::Deps deps, QWidget* parent = nullptr);
  ~ActiveSessionCard() override;

  HudSession& session() { return *session_; }
  // The keyed box, or null ("hudHeader", "hudTranscript", "hudAnswer", "hudFooter", ...).
  QWidget* box(const char* key) const;

  // The phone microphone's health for the header (its poll feeds it; shown only with the phone
  // microphone). None clears it.
  void setPhoneAudioStatus(std::optional<PhoneAudioStatus> status);

  HudPill* pill() const { return pill_; }
  TranscriptDock* transcriptDock() const { return dock_; }
  AnswerRail* answerRail() const { return rail_; }
  AnswerPages* answerPages() const { return pages_; }
  SessionFooter* footer() const { return footer_; }
  ScreenshotAttachmentStrip* screenshotStrip() const { return strip_; }
  DiagramPanel* diagramPanel() const { return diagramPanel_; }
  // Whether the diagram window is drawn above the shell (from its opening, or from a touch on it,
  // until the shell is touched).
  bool diagramAbove() const { return diagramAbove_; }

  // The pill's collapse button (and a tap on the compact pill).
  void toggleCompact();
  // The pill's reopen-diagram button.
  void reopenDiagram();
  // A swipe came to rest on another answer page.
  void handleTurnChanged(int page);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void layoutBoxes();
  void logBoxes();
  void refreshTranscript();
  void refreshAnswer();
  void refreshDiagram();
  void refreshFooter();
  void refreshHeader();
  // The panel fades in (sliding down into place) or fades out.
  void animatePanel(bool in);
  void setDiagramAbove(bool above);
  void logDiagram();
  // View
  void refresh() override;
  std::vector<HotBox> hotBoxes() override;
  std::optional<QSizeF> logicalSize() override;
  void followTranscript() override;
  void followAnswer(bool animate) override;
  void showTurn(int index, bool animate) override;
  void hideForCapture(bool hidden) override;
  QCoro::Task<void> showSessionEnded() override;
  void goRoot() override;

  std::unique_ptr<HudSession> session_;
  bool compositor_ = true;
  QWidget* shell_ = nullptr;
  HudPill* pill_ = nullptr;
  hud::PanelGlass* panel_ = nullptr;
  TranscriptDock* dock_ = nullptr;
  AnswerPages* pages_ = nullptr;
  AnswerRail* rail_ = nullptr;
  InfoBar* error_ = nullptr;
  InfoBar* saveError_ = nullptr;
  HudNoticeBar* notice_ = nullptr;
  ScreenshotAttachmentStrip* strip_ = nullptr;
  SessionFooter* footer_ = nullptr;
  HudResizeGrip* grip_ = nullptr;
  InfoBar* compositorNotice_ = nullptr;
  DiagramPanel* diagramPanel_ = nullptr;
  QSizeF diagramArea_;
  QVariantAnimation* panelIn_ = nullptr;
  QVariantAnimation* panelOut_ = nullptr;
  QPropertyAnimation* answerFollow_ = nullptr;
  bool diagramAbove_ = false;
  engine::ListenerGuard transcriptListener_;
  engine::ListenerGuard answerListener_;
  engine::ListenerGuard diagramListener_;
  std::optional<PhoneAudioStatus> phoneAudio_;
  bool started_ = false;
  bool boxesLogged_ = false;
  bool wasCompact_ = false;
  int shownTurns_ = -1;
  std::optional<QString> shownError_;
  std::optional<QString> shownSaveFailure_;
};

// Test and development entry: when VANTRELLE_DEV_SESSION is set in the environment, the program
// opens a live session of that title by itself once the home screen shows (never in a normal run),
// of the interview type named by VANTRELLE_DEV_SESSION_TYPE (technical when unset).
void maybeStartDevelopmentSession(QWidget* home);
