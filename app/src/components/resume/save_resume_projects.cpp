/*
 * Compares the trimmed text with what the resume holds, writes the record when they differ, and
 * hands a copy to a separately spawned task that may upload it. The upload function sits in one
 * process-wide slot, filled through setResumeUpload and read after a write has succeeded.
 */
#include "components/resume/save_resume_projects.h"

#include "engine/task.h"

#include <engine/failure_log.h>

#include <QDebug>

#include <stdexcept>

namespace {
ResumeUpload& uploadSlot() {
  static ResumeUpload upload;
  return upload;
}
}  // namespace

void setResumeUpload(ResumeUpload upload) { uploadSlot() = std::move(upload); }

namespace {
// After the write, on its own: a settings read that fails or waits must not hold up the save.
QCoro::Task<void> uploadIfSyncing(ObjectDatabase db, CachedResume resume) {
  try {
    auto reading = appSettings(db).get(0);
    const std::optional<AppSettings> settings = co_await std::move(reading);
    // The slot is tested first because calling an empty std::function throws.
    if (settings && settings->syncResumes && uploadSlot()) co_await uploadSlot()(std::move(resume));
  } catch (...) {
    engine::logFailure("Resume upload not started: ", std::current_exception());
  }
}
}  // namespace

QCoro::Task<CachedResume> saveResumeProjects(ObjectDatabase db, CachedResume resume, QString text) {
  if (!db) throw std::logic_error("No database is open.");
  const QString trimmed = text.trimmed();
  const std::optional<QString> projects = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
  if (projects == resume.projects) co_return resume;
  resume.projects = projects;
  // The closure keeps its own copy, so resume stays whole for taking the id that the write
  // returns.
  auto write = db->writeTxn([record = resume](objectdb::WriteTxn& txn) mutable { return txn.put(record); });
  resume.isarId = co_await std::move(write);
  engine::spawn(uploadIfSyncing(db, resume), "resume upload");
  co_return resume;
}
