/*
 * Drives the path from choosing a resume, through the job text, to reviewing and exporting a
 * tailored draft. Step changes and errors reach the view through notify(), preview results through
 * previewChanged(). Slow work runs in coroutines that check after a wait whether the flow is still
 * alive before they touch its members, and compare a request number or draft pointer where newer
 * work may have taken over. A draft arrives through open(), edits to it restart the preview timer,
 * and save() renders it and updates its stored record.
 */
#include "components/resume/resume_flow.h"

#include "components/resume/resume_text.h"
#include "resume_upload.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <algorithm>

namespace {

// Counted from the last edit, since each edit restarts the timer: edits at 0, 200 and 400 ms lead
// to one render at about 850 ms.
constexpr int kPreviewDelayMs = 450;
constexpr int kMessageCycleMs = 6000;

// Dated records first, newest first; records without a date after them.
template <typename T>
void sortNewestFirst(std::vector<T>& list) {
  std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) {
    if (a.createdAt.has_value() != b.createdAt.has_value()) return a.createdAt.has_value();
    // Both lack a date here, as the mixed case returned above. Answering false makes them equal,
    // so the stable sort leaves them in the order they came, and the dereference below is reached
    // with two dates.
    if (!a.createdAt) return false;
    return *a.createdAt > *b.createdAt;
  });
}

}  // namespace

ResumeFlow::ResumeFlow(ObjectDatabase db, ResumeServices services, QWidget* context)
    : db_(std::move(db)), services_(std::move(services)), context_(context) {
  previewTimer_.setSingleShot(true);
  connect(&previewTimer_, &QTimer::timeout, this, [this] { engine::spawn(renderPreview(), "resume preview"); });
  generatingTimer_.setInterval(kMessageCycleMs);
  connect(&generatingTimer_, &QTimer::timeout, this, [this] {
    // The index runs 0, 1, 2 and back to 0 for as long as generate() keeps the timer running.
    generatingMessage_ = (generatingMessage_ + 1) % 3;
    notify();
  });
  watchLibrary();
}

ResumeFlow::~ResumeFlow() { previewTimer_.stop(); }

// Both handlers store the new list at any step but notify on the resume step alone, so a database
// change does not rebuild the view while a later step is in use. Without a database nothing is
// watched.
void ResumeFlow::watchLibrary() {
  if (!db_) return;
  librarySub_ = cachedResumes(db_).watch(true).listen([this](std::vector<CachedResume> all) {
    sortNewestFirst(all);
    library_ = std::move(all);
    if (step_ == Step::resume) notify();
  });
  recentSub_ = tailoredResumes(db_)
                   .where()
                   .sortBy(TailoredResumeProperty::createdAt, objectdb::Order::Descending)
                   .limit(5)
                   .watch(true)
                   .listen([this](std::vector<TailoredResume> latest) {
                     recent_ = std::move(latest);
                     if (step_ == Step::resume) notify();
                   });
}

// The job step needs a selected resume that has its text. Review and export depend on the open
// draft alone, so a stored tailored resume can be reviewed with nothing selected.
bool ResumeFlow::canReach(Step s) const {
  switch (s) {
    case Step::resume:
      return true;
    case Step::job:
      return selected_.has_value() && selected_->fullText.has_value();
    case Step::review:
    case Step::exportStep:
      return draft_ != nullptr;
  }
  return false;
}

void ResumeFlow::go(Step s) {
  if (!canReach(s)) return;
  // Entering review from another step starts at the experience section; going to review while
  // already there keeps the section in view.
  if (s == Step::review && step_ != Step::review) section_ = Section::experience;
  step_ = s;
  error_.reset();
  notify();
}

// Choosing the selected resume again clears the selection. The selection is a copy matched by id,
// so it stays valid when the watch replaces library_.
void ResumeFlow::toggleSelection(const CachedResume& resume) {
  if (selected_ && selected_->id == resume.id) {
    selected_.reset();
  } else {
    selected_ = resume;
  }
  error_.reset();
  notify();
}

void ResumeFlow::setSection(Section s) {
  section_ = s;
  notify();
}

// Runs in two stages, picking and adding, with a check after each wait that the flow still exists.
// A refused file shows its own message, while a failure to add goes through resume_text::friendly.
QCoro::Task<void> ResumeFlow::upload() {
  if (!db_ || !services_.pickResumeFile || !services_.addResume) co_return;
  auto alive = engine::watch(this);
  ObjectDatabase db = db_;
  std::optional<QString> path;
  std::optional<QString> refusal;
  try {
    auto picking = services_.pickResumeFile(db, context_);
    path = co_await std::move(picking);
  } catch (const ResumeUploadException& refused) {
    refusal = refused.message();
  }
  if (!alive) co_return;
  if (refusal) {
    error_ = *refusal;
    notify();
    co_return;
  }
  // No path means nothing was picked; an earlier error then stays as it was.
  if (!path) co_return;
  // Set after picking, so the busy state covers the adding and not the time the picker is open. It
  // is reset below for success and failure alike.
  uploading_ = true;
  error_.reset();
  notify();
  try {
    auto adding = services_.addResume(db, *path);
    CachedResume added = co_await std::move(adding);
    if (alive) selected_ = added;
  } catch (...) {
    if (alive) error_ = resume_text::friendly(std::current_exception());
  }
  if (!alive) co_return;
  uploading_ = false;
  notify();
}

// The record is taken by value because the coroutine outlasts the call, and the list it came from
// may be replaced while the question is open.
QCoro::Task<void> ResumeFlow::deleteResume(CachedResume resume) {
  if (!db_) co_return;
  auto alive = engine::watch(this);
  ObjectDatabase db = db_;
  QString message = QStringLiteral("\"") + resume.fileName +
                    QStringLiteral(
                        "\" will be removed from this device and from live sessions that use it. "
                        "Resumes already tailored from it stay.");
  auto asking = services_.confirm(context_, QStringLiteral("Delete resume?"), message);
  const bool yes = co_await std::move(asking);
  if (!yes) co_return;
  const objectdb::Id id = resume.isarId;
  // The account's copy goes too once the local one is gone, even if the page closed meanwhile:
  // the call is taken now, since the flow may not outlive the write.
  const auto deleteSynced = services_.deleteSyncedResume;
  auto removing = db->writeTxn([id](objectdb::WriteTxn& txn) { return txn.remove<CachedResume>(id); });
  co_await std::move(removing);
  if (deleteSynced) deleteSynced(resume);
  if (!alive) co_return;
  // Checked after the waits, since the selection may have changed meanwhile; another selected
  // resume is left alone.
  if (selected_ && selected_->id == resume.id) {
    selected_.reset();
    notify();
  }
}

QCoro::Task<void> ResumeFlow::deleteTailored(TailoredResume tailored) {
  if (!db_) co_return;
  auto alive = engine::watch(this);
  ObjectDatabase db = db_;
  auto asking =
      services_.confirm(context_, QStringLiteral("Delete tailored resume?"),
                        QStringLiteral("This tailored version will be removed. PDFs you already saved stay."));
  const bool yes = co_await std::move(asking);
  if (!yes) co_return;
  const objectdb::Id id = tailored.isarId;
  auto removing = db->writeTxn([id](objectdb::WriteTxn& txn) { return txn.remove<TailoredResume>(id); });
  co_await std::move(removing);
  if (!alive) co_return;
  // An open draft stays open but loses its link to the deleted record, so a later save() writes
  // the PDF and skips the database update.
  if (tailoredId_ == id) tailoredId_.reset();
}

// Parses before it changes anything, so unreadable JSON leaves the current draft, its id and the
// step in place and sets just the error. An empty id means that no stored record belongs to the
// draft.
bool ResumeFlow::open(const QString& json, std::optional<objectdb::Id> id) {
  std::unique_ptr<ResumeDraft> next;
  try {
    next = ResumeDraft::fromJsonText(json);
  } catch (const DraftTypeError&) {
    error_ = QStringLiteral("This tailored resume could not be read.");
    notify();
    return false;
  }
  // The old view's inputs still point into the old draft until they are deleted.
  std::shared_ptr<ResumeDraft> old = std::move(draft_);
  draft_ = std::move(next);
  tailoredId_ = id;
  previewPng_.reset();
  savedPath_.reset();
  error_.reset();
  section_ = Section::experience;
  step_ = Step::review;
  fileName_.setText(resume_text::suggestedFileName(*draft_));
  notify(std::move(old));
  engine::spawn(renderPreview(), "resume preview");
  return true;
}

// Does nothing without a token, a selected resume with text and a job text, or while a run is in
// progress. The flag is set before the first wait, so a second call during the run returns at
// once.
QCoro::Task<void> ResumeFlow::generate() {
  std::optional<QString> token = services_.account.proxyToken ? services_.account.proxyToken() : std::nullopt;
  const QString job = job_.text().trimmed();
  if (!token || !selected_ || !selected_->fullText || job.isEmpty() || generating_) co_return;
  auto alive = engine::watch(this);
  // Copied because the selection may change during the wait, and the stored record must name the
  // resume that was really used.
  const CachedResume resume = *selected_;
  generating_ = true;
  generatingMessage_ = 0;
  generatingTimer_.start();
  error_.reset();
  notify();
  ObjectDatabase db = db_;
  auto tailor = services_.tailor;
  try {
    auto tailoring = tailor(*token, *resume.fullText, job);
    native::TailoredResumeResult result = co_await std::move(tailoring);
    TailoredResume record;
    record.sourceFileName = resume.fileName;
    record.jdText = job;
    record.resumeJson = result.draftJson;
    record.createdAt = QDateTime::currentDateTime();
    if (db) {
      TailoredResume copy = record;
      // The lambda stores its own copy, so the new id comes back as the result of the transaction
      // and is put into the record here.
      auto storing = db->writeTxn([copy](objectdb::WriteTxn& txn) mutable { return txn.put(copy); });
      record.isarId = co_await std::move(storing);
    }
    // Checked after the write, so the tailored resume is stored even if the flow ended during the
    // wait.
    if (!alive) co_return;
    // Cleared before open(), which notifies: the review step must not appear with the generating
    // state still on.
    generating_ = false;
    generatingTimer_.stop();
    open(record.resumeJson, db ? std::optional<objectdb::Id>(record.isarId) : std::nullopt);
    co_return;
  } catch (...) {
    if (alive) error_ = resume_text::friendly(std::current_exception());
  }
  if (!alive) co_return;
  generating_ = false;
  generatingTimer_.stop();
  notify();
}

// The saved file no longer matches the draft, so its path is forgotten.
void ResumeFlow::onEdited() {
  savedPath_.reset();
  previewTimer_.start(kPreviewDelayMs);
}

QString ResumeFlow::draftJson() const { return draft_ ? draft_->toJson() : QString(); }

QCoro::Task<void> ResumeFlow::renderPreview() {
  if (!draft_) co_return;
  auto alive = engine::watch(this);
  // Each render takes a number, and an answer counts only while its number is the newest. If
  // render 1 returns after render 2 began, it is dropped, and the busy flag stays on until render
  // 2 ends.
  const int request = ++previewRequest_;
  previewBusy_ = true;
  emit previewChanged();
  std::optional<native::ResumePreview> answer;
  std::optional<QString> failure;
  try {
    auto previewing = services_.preview(draftJson());
    answer = co_await std::move(previewing);
  } catch (...) {
    // No co_return inside a handler: GCC 12 lets the exception escape the coroutine then.
    failure = resume_text::friendly(std::current_exception());
  }
  if (!alive || request != previewRequest_) co_return;
  // Either the answer or the failure is set, so the failure can be read in the else branch. A
  // failed render keeps the last picture, page count and dropped points.
  if (answer) {
    previewPng_ = answer->image.data();
    pageCount_ = int(answer->pageCount);
    dropped_.clear();
    for (const QString& s : answer->droppedPoints) dropped_ << s;
    previewError_.reset();
  } else {
    previewError_ = QStringLiteral("Preview failed: ") + *failure;
  }
  previewBusy_ = false;
  emit previewChanged();
}

QCoro::Task<void> ResumeFlow::save() {
  if (!draft_ || saving_) co_return;
  auto alive = engine::watch(this);
  QString name = resume_text::pdfFileName(fileName_.text());
  auto choosing = services_.savePath(context_, name);
  std::optional<QString> path = co_await std::move(choosing);
  if (!alive || !path || !draft_) co_return;
  saving_ = true;
  error_.reset();
  notify();
  // What is rendered, stored and reported belongs to this draft, even if another opens meanwhile.
  const QString json = draftJson();
  const ResumeDraft* savedDraft = draft_.get();
  const std::optional<objectdb::Id> id = tailoredId_;
  ObjectDatabase db = db_;
  // Tells the two failures apart: before it is set the PDF was not written, afterwards only the
  // update of the stored record failed and the path is still reported.
  bool written = false;
  try {
    auto rendering = services_.renderPdf(json, *path);
    co_await std::move(rendering);
    written = true;
    if (db && id) {
      const objectdb::Id rid = *id;
      auto updating = db->writeTxn([rid, json](objectdb::WriteTxn& txn) {
        // Read again inside the transaction so that just the JSON is replaced. If the record was
        // deleted meanwhile, nothing is put and the save does not bring it back.
        std::optional<TailoredResume> stored = txn.get<TailoredResume>(rid);
        if (!stored) return;
        stored->resumeJson = json;
        txn.put(*stored);
      });
      co_await std::move(updating);
    }
    // The pointer is compared and not followed, so it does no harm if that draft is gone. Another
    // open draft must not show this path as its own.
    if (alive && draft_.get() == savedDraft) savedPath_ = *path;
  } catch (...) {
    if (alive) {
      QString why = resume_text::friendly(std::current_exception());
      error_ = written ? QStringLiteral("Saved to ") + *path +
                             QStringLiteral(", but the tailored resume could not be updated: ") + why
                       : QStringLiteral("Could not save the PDF: ") + why;
      if (written && draft_.get() == savedDraft) savedPath_ = *path;
    }
  }
  if (!alive) co_return;
  saving_ = false;
  notify();
}

// Keeps the selection and the draft and clears the job text. If the draft was opened from a stored
// record with no resume selected, the flow lands on the resume step.
void ResumeFlow::anotherJob() {
  job_.setText({});
  step_ = canReach(Step::job) ? Step::job : Step::resume;
  error_.reset();
  notify();
}

void ResumeFlow::removeBullet(DraftJob& job, const DraftBullet* bullet) {
  if (!draft_) return;
  std::unique_ptr<DraftBullet> gone = draft_->removeBullet(job, bullet);
  if (!gone) return;
  // The input that showed the bullet goes with the old view; its text goes after it.
  notify(std::shared_ptr<DraftBullet>(std::move(gone)));
  // Removing a bullet counts as an edit: the saved path is cleared and a new preview is scheduled.
  onEdited();
}
