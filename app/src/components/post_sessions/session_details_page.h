// One stored session: Back, the title edited in place, the meta line, Export and a menu with
// Report and Delete over a tab strip and three reading panes that stay alive side by side.
#pragma once

#include "components/post_sessions/session_record_store.h"
#include "evaluation.h"
#include "model/session.h"
#include "session_export.h"

#include <engine/shared_result.h>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class GlassButton;
class PaintedBox;
class QLineEdit;
class SessionContextTab;
class TranscriptPanel;
class QStackedWidget;
class TextView;
class IconView;

enum class SessionDetailTab { transcript, review, context };
QString tabLabel(SessionDetailTab tab);

class SessionDetailTabs : public QWidget {
  Q_OBJECT
 public:
  SessionDetailTabs(SessionDetailTab selected, std::function<void(SessionDetailTab)> onSelect,
                    QWidget* parent = nullptr);
  void setSelected(SessionDetailTab tab);
  QWidget* tabButton(SessionDetailTab tab) const;

 private:
  std::function<void(SessionDetailTab)> onSelect_;
  std::vector<QWidget*> buttons_;
};

// The title shown, or its editor while editing: Enter and a click outside commit, Esc cancels.
class EditableSessionTitle : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxLength = 30;
  explicit EditableSessionTitle(std::function<void(QString)> onRename, QWidget* parent = nullptr);
  ~EditableSessionTitle() override;
  void setTitle(const std::optional<QString>& title);
  QString shownText() const;
  bool editing() const { return editing_; }
  QLineEdit* field() const { return field_; }
  // The shown title with its pencil: what a click starts editing on.
  QWidget* shownTitle() const { return shown_; }
  void beginEdit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void endEdit();
  void commit();
  void cancel();

  std::function<void(QString)> onRename_;
  std::optional<QString> title_;
  TextView* label_;
  IconView* pencil_;
  QWidget* shown_;
  QLineEdit* field_;
  bool editing_ = false;
};

class SessionDetailsPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kCornerRadius = 10;
  static constexpr int kHeaderTop = 40;
  explicit SessionDetailsPage(Session session, QWidget* parent = nullptr);
  ~SessionDetailsPage() override;

  const Session& session() const { return session_; }
  SessionDetailTab selectedTab() const { return tab_; }
  const std::optional<EvaluationReport>& review() const { return review_; }
  bool lookupUnavailable() const { return lookupUnavailable_; }
  std::shared_ptr<engine::SharedResult<ReviewLookup>> pendingLookup() const { return pending_; }
  QString metaLine() const;
  EditableSessionTitle* titleEditor() const { return title_; }
  GlassButton* exportButton() const { return export_; }
  GlassButton* menuButton() const { return menu_; }
  SessionDetailTabs* tabs() const { return tabs_; }
  QWidget* pane(SessionDetailTab tab) const;
  QWidget* shownPane() const;

  // What the header's buttons and menus run.
  void selectTab(SessionDetailTab tab);
  QCoro::Task<void> renameSession(QString text);
  QCoro::Task<void> confirmDelete();
  QCoro::Task<void> showReportDialog();
  QCoro::Task<void> exportSession(SessionExportFormat format);
  void copyFullTranscript();
  void showExportMenu();
  void showSessionMenu();
  // A cited moment of the review: the transcript opens with an empty search and that moment in view.
  void openEvidence(const QDateTime& moment);
  // Every readable evidence stamp of the review, in local time.
  std::vector<QDateTime> evidenceTimestamps() const;
  TranscriptPanel* transcriptPanel() const { return transcript_; }
  SessionContextTab* contextTab() const { return contextTab_; }

  // The review: looked up locally, then in the account; requested from the backend.
  QCoro::Task<ReviewLookup> loadEvaluation();
  QCoro::Task<void> openReview();
  QCoro::Task<std::optional<QString>> runEvaluation();
  std::shared_ptr<engine::SharedResult<ReviewLookup>> retryLookup();

 private:
  QWidget* buildHeader();
  void refreshHeader();
  void pop();
  int lineCount() const;
  void setReview(std::optional<EvaluationReport> review);
  void refreshTranscript();
  void refreshReviewPane();

  Session session_;
  SessionRecordStore store_;
  SessionDetailTab tab_ = SessionDetailTab::transcript;
  QString transcriptQuery_;
  std::optional<QDateTime> focusTime_;
  std::optional<EvaluationReport> review_;
  std::shared_ptr<engine::SharedResult<ReviewLookup>> pending_;
  bool lookupUnavailable_ = false;

  PaintedBox* frame_ = nullptr;
  EditableSessionTitle* title_ = nullptr;
  TextView* meta_ = nullptr;
  GlassButton* export_ = nullptr;
  GlassButton* menu_ = nullptr;
  SessionDetailTabs* tabs_ = nullptr;
  QStackedWidget* panes_ = nullptr;
  TranscriptPanel* transcript_ = nullptr;
  SessionContextTab* contextTab_ = nullptr;
  QWidget* reviewPane_ = nullptr;
  std::shared_ptr<const std::vector<SpeakerNode>> lines_;
};
