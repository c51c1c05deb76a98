// The resume library's intake: picking a resume file, turning it into a library entry with its
// summary and full text, and making sure the summary a session starts with names the candidate.
//
//   try {
//     if (auto path = co_await pickResumeFile(db)) resume = co_await addResume(db, *path);
//   } catch (const ResumeUploadException& e) { show(e.message()); }
//     catch (const answers::SummarizeException& e) { show(e.message()); }
#pragma once

#include "object_store.h"
#include "model/cached_resume.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

// A refused file; the message is shown to the user unchanged.
class ResumeUploadException : public std::exception {
 public:
  explicit ResumeUploadException(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QByteArray utf8_;
};

inline constexpr int kResumeLibraryLimit = 20;
inline constexpr qint64 kResumeFileLimitBytes = 5 * 1024 * 1024;  // inclusive
inline const QStringList kResumeExtensions{QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("docx"),
                                           QStringLiteral("pdf")};

// With 20 or more entries in the library: ResumeUploadException "Resume library full (20/20).
// Delete one in Settings first." and no dialog. Otherwise the file dialog for one txt, md, docx or
// pdf file (opened without a nested event loop); none when cancelled; a file over 5 MiB:
// ResumeUploadException "File too large. Max 5 MB.".
QCoro::Task<std::optional<QString>> pickResumeFile(ObjectDatabase db);

// Summarises the file (answers::SummarizeException ends it, nothing stored), extracts its full text
// (none when that fails), stores a new entry named by the last part of the path ("/" or "\"),
// and with resume sync on uploads it and stores the returned cloud key. The library limit is
// checked again inside the write, so picks that raced each other cannot pass 20: the refusal is
// the same ResumeUploadException as pickResumeFile's. Completes with the stored entry.
QCoro::Task<CachedResume> addResume(ObjectDatabase db, QString path);

// The summary a session starts with: unchanged when there is no full text or it has a name line;
// otherwise summarised again from the full text (kind "resume", at most 1500 characters) and, when
// the new one has a name line, stored (and synced without waiting when resume sync is on). Never
// fails: a failure is logged as "Resume name backfill failed: <error>" and the old summary given.
QCoro::Task<QString> withCandidateName(ObjectDatabase db, CachedResume resume);

// Whether any line of the text is "Name:" followed by something, ignoring letter case and the
// white space around the word.
bool hasNameLine(const QString& summary);

// ---- test seams --------------------------------------------------------------------------------

struct ResumeFileDialogRequest {
  QStringList extensions;  // without dots
};
// Stands in for the desktop file dialog: answers the chosen path or none. Empty: the real dialog.
using ResumeFileDialog = std::function<QCoro::Task<std::optional<QString>>(ResumeFileDialogRequest)>;
void setResumeFileDialogForTesting(ResumeFileDialog dialog);

// Stands in for the cloud upload of an entry (cloud_sync's syncResume); gives the file's key.
using ResumeCloudSync =
    std::function<QCoro::Task<std::optional<QString>>(CachedResume, std::optional<QString> filePath)>;
void setResumeCloudSyncForTesting(ResumeCloudSync sync);
