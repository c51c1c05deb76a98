// The heads-up display page of a live session: the transparent overlay over the monitor's work
// area with the pill and the panel (transcript, answer, notices, footer), drawn from its
// HudSession. Every box that takes clicks is published as a hot rectangle; the rest of the
// overlay lets clicks through to the windows below.
#pragma once

#include "components/session/hud_session.h"

#include <engine/change_notifier.h>

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class HudBox;
class HudButton;
class InfoBar;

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

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void build();
  void layoutBoxes();
  void logBoxes();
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

  QString transcriptText();
  QString answerText();

  std::unique_ptr<HudSession> session_;
  bool compositor_ = true;
  QWidget* shell_ = nullptr;
  HudBox* header_ = nullptr;
  QLabel* elapsed_ = nullptr;
  HudButton* collapse_ = nullptr;
  HudButton* end_ = nullptr;
  HudBox* panel_ = nullptr;
  HudBox* transcript_ = nullptr;
  QScrollArea* transcriptScroll_ = nullptr;
  QLabel* transcriptLabel_ = nullptr;
  HudButton* transcriptToggle_ = nullptr;
  HudBox* answer_ = nullptr;
  QScrollArea* answerScroll_ = nullptr;
  QLabel* answerLabel_ = nullptr;
  HudBox* notice_ = nullptr;
  QLabel* noticeLabel_ = nullptr;
  InfoBar* error_ = nullptr;
  InfoBar* compositorNotice_ = nullptr;
  HudBox* screenshots_ = nullptr;
  QLabel* screenshotsLabel_ = nullptr;
  HudBox* footer_ = nullptr;
  HudButton* ask_ = nullptr;
  HudButton* shot_ = nullptr;
  HudButton* format_ = nullptr;
  HudButton* length_ = nullptr;
  HudBox* grip_ = nullptr;
  engine::ListenerGuard transcriptListener_;
  engine::ListenerGuard answerListener_;
  class QTimer* clock_ = nullptr;
  bool started_ = false;
  bool boxesLogged_ = false;
  std::optional<QString> shownError_;
};

// Test and development entry: when VANTRELLE_DEV_SESSION is set in the environment, the program
// opens a live session of that title by itself once the home screen shows (never in a normal run).
void maybeStartDevelopmentSession(QWidget* home);
