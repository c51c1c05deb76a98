// The texts the resume wizard derives from what it holds: error messages, titles, dates, file
// names and the note under the preview.
#pragma once

#include "model/tailored_resume.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <utility>

class ResumeDraft;

namespace resume_text {

// The message shown for a failed call; an expired proxy session asks the user to sign in again.
QString friendly(std::exception_ptr error);
// A tailored resume's title: the first line of its job text that is not a generic heading, else
// the file it was tailored from.
QString titleOf(const TailoredResume& tailored);
// "Mar 7".
QString dateText(const QDateTime& time);
// The PDF name offered for a draft, from the draft's name ("Jane_Doe_Resume").
QString suggestedFileName(const ResumeDraft& draft);
// The file name to save under, from the name field: one file name, ending in ".pdf".
QString pdfFileName(const QString& fieldText);
// The note under the preview, and whether it is an error.
std::optional<std::pair<QString, bool>> previewNote(const std::optional<QString>& error, int pageCount,
                                                    const QStringList& dropped);
// The three lines that take turns while tailoring runs.
const QStringList& generatingMessages();

}  // namespace resume_text
