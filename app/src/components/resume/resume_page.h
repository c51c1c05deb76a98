// The "Resume" destination of home: a four-step wizard that tailors a library resume to a job
// (choose a resume, paste the job, review the draft beside a live preview, save a PDF). The page
// always shows the wizard blurred beneath a "COMING SOON" card: the wizard is built and kept up to
// date off screen, painted as a blurred picture, and no pointer or key press reaches it.
#pragma once

#include "account_readers.h"
#include "components/resume/resume_draft.h"
#include "components/ui/text_controller.h"
#include "object_store.h"
#include "native/api.h"

#include <engine/lifetime.h>
#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AuthState;
class QVBoxLayout;
class ResumePreviewPane;
class TextView;

// What the wizard calls outside itself; tests replace any of them.
struct ResumeServices {
  AccountReaders account;
  std::function<QCoro::Task<native::TailoredResumeResult>(QString token, QString resumeText, QString job)> tailor;
  std::function<QCoro::Task<native::ResumePreview>(QString draftJson)> preview;
  std::function<QCoro::Task<native::RenderedResume>(QString draftJson, QString outPath)> renderPdf;
  std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString suggestedName)> savePath;
  std::function<QCoro::Task<bool>(QWidget* context, QString title, QString message)> confirm;
  // Resume intake: the picked file's path (none when cancelled); a refusal throws
  // ResumeUploadException with the text to show.
  std::function<QCoro::Task<std::optional<QString>>(ObjectDatabase db, QWidget* context)> pickResumeFile;
  std::function<QCoro::Task<CachedResume>(ObjectDatabase db, QString path)> addResume;
  std::function<void(CachedResume)> deleteSyncedResume;
  std::function<void(QString path)> open;
  std::function<void(QString path)> reveal;

  static ResumeServices real(AuthState* auth);
};

class ResumePage : public QWidget {
  Q_OBJECT
 public:
  enum class Step { resume, job, review, exportStep };
  enum class Section { summary, skills, experience, education, contact };

  ResumePage(ObjectDatabase db, AuthState* auth, QWidget* parent = nullptr);
  ResumePage(ObjectDatabase db, ResumeServices services, QWidget* parent = nullptr);
  ~ResumePage() override;

  // The wizard under the cover, for tests that work it as if it were reachable.
  QWidget* wizard() const { return wizard_.get(); }
  // The blurred picture the cover paints over.
  const QImage& blurredWizard() const { return blurred_; }

  // ---- the wizard's state and operations --------------------------------------------------------
  Step step() const { return step_; }
  bool canReach(Step s) const;
  void go(Step s);
  const std::optional<CachedResume>& selected() const { return selected_; }
  void toggleSelection(const CachedResume& resume);
  const std::optional<QString>& error() const { return error_; }
  bool uploading() const { return uploading_; }
  bool generating() const { return generating_; }
  ResumeDraft* draft() const { return draft_.get(); }
  std::optional<objectdb::Id> tailoredId() const { return tailoredId_; }
  TextController& jobDescription() { return job_; }
  TextController& fileName() { return fileName_; }
  const std::vector<CachedResume>& library() const { return library_; }
  const std::vector<TailoredResume>& recentlyTailored() const { return recent_; }
  Section section() const { return section_; }
  void setSection(Section s);

  QCoro::Task<void> upload();
  QCoro::Task<void> deleteResume(CachedResume resume);
  QCoro::Task<void> deleteTailored(TailoredResume tailored);
  // Opens a draft from its JSON, belonging to the stored tailored resume `id`. Returns false and
  // keeps the open draft when the JSON is not a draft.
  bool open(const QString& json, std::optional<objectdb::Id> id);
  QCoro::Task<void> generate();
  void onEdited();
  QCoro::Task<void> renderPreview();
  QCoro::Task<void> save();
  void anotherJob();
  void removeBullet(DraftJob& job, const DraftBullet* bullet);

  // Preview state.
  const std::optional<QByteArray>& previewPng() const { return previewPng_; }
  int pageCount() const { return pageCount_; }
  const QStringList& droppedPoints() const { return dropped_; }
  bool previewBusy() const { return previewBusy_; }
  const std::optional<QString>& previewError() const { return previewError_; }
  int previewRequests() const { return previewRequest_; }
  bool saving() const { return saving_; }
  const std::optional<QString>& savedPath() const { return savedPath_; }
  int generatingMessage() const { return generatingMessage_; }

  // ---- shared rules -------------------------------------------------------------------------------
  static QString friendly(std::exception_ptr error);
  static QString titleOf(const TailoredResume& tailored);
  static QString dateText(const QDateTime& time);
  static QString suggestedFileName(const ResumeDraft& draft);
  static QString pdfFileName(const QString& fieldText);
  // The note under the preview, and whether it is an error.
  static std::optional<std::pair<QString, bool>> previewNote(const std::optional<QString>& error, int pageCount,
                                                             const QStringList& dropped);
  static const QStringList& generatingMessages();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  void init();
  void watchLibrary();
  void rebuild();        // the header and body, for a change of step or of what they list
  void refreshHeader();  // the bar buttons and dots, without touching the body
  void scheduleSnapshot();
  void takeSnapshot();
  QString draftJson() const;
  QWidget* buildHeader();
  QWidget* buildBody();
  QWidget* buildResumeStep();
  QWidget* buildJobStep();
  QWidget* buildReviewStep();
  QWidget* buildExportStep();
  QWidget* buildSectionEditor();
  ResumePreviewPane* makePreviewPane(QWidget* parent);
  void updatePreviewPanes();

  ObjectDatabase db_;
  ResumeServices services_;

  Step step_ = Step::resume;
  std::optional<CachedResume> selected_;
  bool uploading_ = false;
  TextController job_;
  bool generating_ = false;
  int generatingMessage_ = 0;
  QTimer generatingTimer_;
  std::optional<QString> error_;
  std::unique_ptr<ResumeDraft> draft_;
  std::optional<objectdb::Id> tailoredId_;
  std::optional<QByteArray> previewPng_;
  int pageCount_ = 1;
  QStringList dropped_;
  bool previewBusy_ = false;
  std::optional<QString> previewError_;
  QTimer previewTimer_;
  int previewRequest_ = 0;
  TextController fileName_;
  bool saving_ = false;
  std::optional<QString> savedPath_;
  Section section_ = Section::experience;

  std::vector<CachedResume> library_;
  std::vector<TailoredResume> recent_;
  bool libraryLoaded_ = false;
  engine::Subscription librarySub_, recentSub_;

  std::unique_ptr<QWidget> wizard_;
  QVBoxLayout* frame_ = nullptr;
  QPointer<QWidget> header_, body_;
  std::vector<QPointer<ResumePreviewPane>> panes_;
  QPointer<TextView> counter_;
  QImage blurred_;
  QTimer snapshotTimer_;
};
