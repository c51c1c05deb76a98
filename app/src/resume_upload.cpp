/*
 * Takes a resume in through two steps, pick and add, which each check the library limit because a
 * dialog or a summary leaves time for the library to fill up. The entry is stored before it is
 * uploaded, so an upload that fails or gives no key leaves it in the library. Later,
 * withCandidateName may replace the summary of an entry that lacks a name line. File dialog and
 * cloud upload go through slots that are empty by default and then lead to the real ones.
 */
#include "resume_upload.h"

#include "cloud_sync.h"
#include "file_dialogs.h"
#include "core/llm_service.h"
#include "native/api.h"

#include "engine/task.h"

#include <engine/failure_log.h>

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <stdexcept>

namespace {

// The number is spelled out here, so it has to change together with kResumeLibraryLimit.
const QString kLibraryFull = QStringLiteral("Resume library full (20/20). Delete one in Settings first.");

ResumeFileDialog& dialogSlot() {
  static ResumeFileDialog dialog;
  return dialog;
}

ResumeCloudSync& syncSlot() {
  static ResumeCloudSync sync;
  return sync;
}

QCoro::Task<std::optional<QString>> uploadToCloud(CachedResume resume, std::optional<QString> filePath) {
  if (syncSlot()) {
    auto uploading = syncSlot()(std::move(resume), std::move(filePath));
    co_return co_await std::move(uploading);
  }
  auto uploading = syncResume(std::move(resume), std::move(filePath));
  co_return co_await std::move(uploading);
}

// Takes the entry by value because it is spawned and can outlive the caller. No file path is at
// hand at this point, and the returned key is dropped.
QCoro::Task<void> uploadInBackground(CachedResume resume) {
  auto uploading = uploadToCloud(std::move(resume), std::nullopt);
  co_await std::move(uploading);
}

QCoro::Task<std::optional<QString>> desktopFileDialog(ResumeFileDialogRequest request) {
  auto asking = pickOpenFile(QApplication::activeWindow(), {}, request.extensions, QStringLiteral("Resume"));
  co_return co_await std::move(asking);
}

QCoro::Task<std::optional<QString>> showFileDialog(ResumeFileDialogRequest request) {
  if (dialogSlot()) {
    auto asking = dialogSlot()(std::move(request));
    co_return co_await std::move(asking);
  }
  auto asking = desktopFileDialog(std::move(request));
  co_return co_await std::move(asking);
}

// Settings are the record with id 0; when it does not exist yet, sync counts as off.
QCoro::Task<bool> resumeSyncOn(ObjectDatabase db) {
  auto reading = appSettings(db).get(0);
  const std::optional<AppSettings> settings = co_await std::move(reading);
  co_return settings && settings->syncResumes;
}

// 19 entries pass, 20 are refused. The count is just a snapshot, which is why addResume counts
// once more inside its write.
QCoro::Task<void> requireRoom(ObjectDatabase db) {
  auto counting = cachedResumes(db).count();
  const std::int64_t entries = co_await std::move(counting);
  if (entries >= kResumeLibraryLimit) throw ResumeUploadException(kLibraryFull);
}

// Splits at both kinds of slash on any platform: "C:\docs/cv.pdf" gives "cv.pdf". A path without a
// separator comes back whole.
QString fileNameOf(const QString& path) {
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  return path.section(separators, -1);
}

}  // namespace

void setResumeFileDialogForTesting(ResumeFileDialog dialog) { dialogSlot() = std::move(dialog); }
void setResumeCloudSyncForTesting(ResumeCloudSync sync) { syncSlot() = std::move(sync); }

bool hasNameLine(const QString& summary) {
  // Multiline mode lets ^ match at each line start. After the colon only blanks and tabs may be
  // skipped, so "Name:" with "Jane" on the next line does not count, and neither does "Filename:
  // x".
  static const QRegularExpression nameLine(
      QStringLiteral("^\\s*name\\s*:[ \\t]*\\S"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
  return nameLine.match(summary).hasMatch();
}

QCoro::Task<std::optional<QString>> pickResumeFile(ObjectDatabase db) {
  if (!db) throw std::logic_error("No database is open.");
  auto checking = requireRoom(db);
  co_await std::move(checking);
  auto asking = showFileDialog({kResumeExtensions});
  const std::optional<QString> path = co_await std::move(asking);
  if (!path) co_return std::nullopt;
  // Exactly 5,242,880 bytes still pass, one more is refused. The test is made here alone;
  // addResume does not repeat it.
  if (QFileInfo(*path).size() > kResumeFileLimitBytes)
    throw ResumeUploadException(
        QStringLiteral("File too large. Max %1 MB.").arg(kResumeFileLimitBytes / (1024 * 1024)));
  co_return path;
}

QCoro::Task<CachedResume> addResume(ObjectDatabase db, QString path) {
  if (!db) throw std::logic_error("No database is open.");
  // Checked before the paid summary too, so a full library costs nothing.
  auto checking = requireRoom(db);
  co_await std::move(checking);
  auto summarizing = answers::summarizeDocumentFile(path);
  const QString summary = co_await std::move(summarizing);

  std::optional<QString> fullText;
  // The full text is optional: without it the entry is still stored, but withCandidateName later
  // has nothing to summarise again and returns the summary unchanged.
  try {
    auto extracting = native::extractDocumentText(path);
    fullText = co_await std::move(extracting);
  } catch (const std::exception&) {
    engine::logFailure("Resume text extraction failed: ", std::current_exception());
  }

  CachedResume entry = CachedResume::create(fileNameOf(path), fullText, summary);
  // The lambda works on its own copy of the entry, so the id has to come back as the result and be
  // set on entry; the second put below then carries it.
  auto storing = db->writeTxn([record = entry](objectdb::WriteTxn& txn) mutable {
    // The count and the put share one transaction: two adds that passed the pick at 19 cannot
    // both land.
    const objectdb::QueryParams all{objectdb::Collection<CachedResume>::name(), {}, {}, objectdb::Order::Ascending, {}};
    if (txn.count(all) >= kResumeLibraryLimit) throw ResumeUploadException(kLibraryFull);
    return txn.put(record);
  });
  entry.isarId = co_await std::move(storing);

  auto checkingSync = resumeSyncOn(db);
  if (co_await std::move(checkingSync)) {
    auto uploading = uploadToCloud(entry, path);
    // Awaited, so the caller gets the entry only after the upload has answered. Without a key the
    // entry stays as first stored.
    const std::optional<QString> key = co_await std::move(uploading);
    if (key) {
      entry.cloudKey = key;
      auto restoring = db->writeTxn([record = entry](objectdb::WriteTxn& txn) mutable { return txn.put(record); });
      co_await std::move(restoring);
    }
  }
  co_return entry;
}

QCoro::Task<QString> withCandidateName(ObjectDatabase db, CachedResume resume) {
  // Kept before resume.summary is overwritten, so that each later way out can still give the old
  // text.
  const QString current = resume.summary;
  if (!resume.fullText || resume.fullText->trimmed().isEmpty()) co_return current;
  if (hasNameLine(current)) co_return current;
  try {
    // Thrown inside the try on purpose of the catch below: a missing database is logged and the
    // old summary returned, where addResume would fail.
    if (!db) throw std::logic_error("No database is open.");
    auto summarizing = answers::summarizeText(QStringLiteral("resume"), 1500, *resume.fullText);
    const QString fresh = co_await std::move(summarizing);
    // A new summary without a name is dropped rather than stored, so the next call for this entry
    // asks again.
    if (!hasNameLine(fresh)) co_return current;
    resume.summary = fresh;
    auto storing = db->writeTxn([record = resume](objectdb::WriteTxn& txn) mutable { return txn.put(record); });
    resume.isarId = co_await std::move(storing);
    auto checkingSync = resumeSyncOn(db);
    if (co_await std::move(checkingSync)) engine::spawn(uploadInBackground(resume), "resume upload");
    co_return fresh;
  } catch (...) {
    engine::logFailure("Resume name backfill failed: ", std::current_exception());
  }
  co_return current;
}
