// The resume wizard's state and what it does: the library it lists, the chosen resume and its
// upload, tailoring a draft to a job, the debounced preview, saving the PDF and the deletes. It
// builds no widget: the wizard's view follows it through `changed` and `previewChanged`.
#pragma once

#include "account_readers.h"
#include "components/resume/resume_draft.h"
#include "components/ui/text_controller.h"
#include "native/api.h"
#include "object_store.h"

#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AuthState;
class QWidget;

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

class ResumeFlow : public QObject {
  Q_OBJECT
 public:
  enum class Step { resume, job, review, exportStep };
  enum class Section { summary, skills, experience, education, contact };

  // `context` is the widget the services' dialogs open over.
  ResumeFlow(ObjectDatabase db, ResumeServices services, QWidget* context);
  ~ResumeFlow() override;

  bool hasDatabase() const { return db_ != nullptr; }
  const ResumeServices& services() const { return services_; }

  Step step() const { return step_; }
  bool canReach(Step s) const;
  void go(Step s);
  const std::optional<CachedResume>& selected() const { return selected_; }
  void toggleSelection(const CachedResume& resume);
  const std::optional<QString>& error() const { return error_; }
  bool uploading() const { return uploading_; }
  bool generating() const { return generating_; }
  int generatingMessage() const { return generatingMessage_; }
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

 signals:
  // The step, the lists or what the step shows changed: the view is built again. `outgoing` (a
  // replaced draft, a removed bullet) is what the old view's inputs point into; the view keeps it
  // until those inputs are gone.
  void changed(std::shared_ptr<void> outgoing);
  // Only the preview's state changed.
  void previewChanged();

 private:
  void watchLibrary();
  void notify(std::shared_ptr<void> outgoing = {}) { emit changed(std::move(outgoing)); }
  QString draftJson() const;

  ObjectDatabase db_;
  ResumeServices services_;
  QWidget* context_;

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
  engine::Subscription librarySub_, recentSub_;
};
