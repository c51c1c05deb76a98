// A stored session as a file the user keeps: plain text (zipped with its screenshots when asked),
// a PDF, or a Word document written by the native core. This unit only builds the bytes and
// proposes a file name; the caller asks for the format, shows the save dialog and writes the file.
//
//   auto result = co_await buildSessionExport(session, SessionExportFormat::pdf, true);
//   // save result.bytes as safeExportFileName(session) + "." + result.extension
#pragma once

#include "model/session.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <stdexcept>

enum class SessionExportFormat { text, pdf, word };

struct SessionExportResult {
  QByteArray bytes;
  QString extension;  // "txt", "zip", "pdf" or "docx"
};

// The zip or PDF writer failed. The Word export fails with native::CoreException instead.
class SessionExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// word: the native core's document ("docx"); pdf: an A4 document built on a worker thread
// ("pdf"); text: UTF-8 plain text ("txt"), or with includeImages a zip of "transcript.txt" and
// "images/screenshot_N.jpg" ("zip"). Screenshots without stored bytes are left out everywhere.
// Failures reach the caller; nothing is written to disk.
QCoro::Task<SessionExportResult> buildSessionExport(Session session, SessionExportFormat format, bool includeImages);

// The trimmed title, or "session" when it is absent or blank, with each of < > : " / \ | ? *
// replaced by "_". No extension.
QString safeExportFileName(const Session& session);

// The pieces, for callers that show them and for tests; `now` stands in for a missing start or end.

// "<start, MMM d, yyyy • h:mm AP>   •   <m>m <s>s   •   <n> messages[   •   <k> screenshot(s)]".
QString sessionExportMetaLine(const Session& session, const QDateTime& now);
// The whole plain text; every line ends with a line feed.
QString sessionExportText(const Session& session, const QDateTime& now);
// transcript.txt followed by the numbered screenshots, each entry mode 0644 with a UTF-8 name.
// Throws SessionExportError.
QByteArray sessionExportZip(const Session& session, const QByteArray& transcriptUtf8);
// The PDF, built on the calling thread (any thread). Throws SessionExportError.
QByteArray sessionExportPdf(const Session& session, bool includeImages, const QDateTime& now);
