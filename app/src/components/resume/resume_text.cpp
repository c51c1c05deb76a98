/*
 * Turns the resume feature's data and failures into the short texts its views show, and makes file
 * names for the saved PDF. The functions keep no state between calls and do not call each other;
 * the constant lists inside them are built once.
 */
#include "components/resume/resume_text.h"

#include "components/resume/resume_draft.h"
#include "native/api.h"

namespace resume_text {

// Rethrows the stored exception to learn its type, so `error` must not be null. Anything outside
// the two known types gets a general text.
QString friendly(std::exception_ptr error) {
  QString message;
  try {
    std::rethrow_exception(error);
  } catch (const native::CoreException& e) {
    message = e.message();
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QStringLiteral("Something went wrong.");
  }
  // Matches anywhere in the message, so a prefix or suffix around the phrase does no harm; the
  // match is case-sensitive.
  if (message.contains(QLatin1String("Invalid or expired session"))) {
    return QStringLiteral("Your session expired. Please sign in again.");
  }
  return message;
}

// Gives an English month whatever the locale, such as "Mar 5". The time must be valid: an invalid
// date has month 0, which has no entry in the table.
QString dateText(const QDateTime& time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  QDate d = time.date();
  return QString::fromLatin1(kMonths[d.month() - 1]) + ' ' + QString::number(d.day());
}

// Takes the first line of the job text that is not a mere heading. For "About the job:" followed
// by "Senior Engineer", the first line reduces to "about the job" and is skipped, so the title is
// "Senior Engineer".
QString titleOf(const TailoredResume& tailored) {
  static const QStringList generic{QStringLiteral("about the job"),    QStringLiteral("about the role"),
                                   QStringLiteral("job description"),  QStringLiteral("job summary"),
                                   QStringLiteral("position summary"), QStringLiteral("overview"),
                                   QStringLiteral("description"),      QStringLiteral("the role")};
  for (const QString& raw : tailored.jdText.split('\n')) {
    QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    // The lowered, stripped key serves the comparison alone; the line itself is returned with its
    // case and punctuation.
    QString key = line.toLower();
    while (!key.isEmpty() && (key.endsWith(':') || key.endsWith('.'))) key.chop(1);
    if (generic.contains(key)) continue;
    return line;
  }
  // Reached when the job text is empty or holds nothing but blank lines and headings.
  return tailored.sourceFileName;
}

// Gives "Ana_Li_Resume" for " Ana Li ", and plain "Resume" for a blank name.
QString suggestedFileName(const ResumeDraft& draft) {
  QString name = draft.name.text().trimmed();
  if (name.isEmpty()) return QStringLiteral("Resume");
  name.replace(' ', '_');
  // The name comes from model output: it must stay one file name in the chosen folder.
  name.remove('/');
  name.remove('\\');
  while (name.contains(QLatin1String(".."))) name.replace(QLatin1String(".."), QLatin1String("."));
  return name + QStringLiteral("_Resume");
}

// Separators go before the dots are collapsed, because removing them can create a new "..": "./."
// becomes ".." and then ".". The loop repeats since one replacement can leave another pair, as
// "...." does.
QString pdfFileName(const QString& fieldText) {
  QString name = fieldText.trimmed();
  name.remove('/');
  name.remove('\\');
  while (name.contains(QLatin1String(".."))) name.replace(QLatin1String(".."), QLatin1String("."));
  // Tested after the clean-up, which may leave nothing usable: "/" and ".." both end as
  // "Resume.pdf".
  if (name.isEmpty() || name == QLatin1String(".")) name = QStringLiteral("Resume");
  // The suffix test ignores case, so "CV.PDF" is kept as typed.
  if (!name.toLower().endsWith(QLatin1String(".pdf"))) name += QStringLiteral(".pdf");
  return name;
}

// Returns the most pressing note: an error first, then a page overflow, then left-out points. The
// flag is true for the first two and false for the last. Two pages with three points dropped gives
// just the page note; one page with nothing dropped gives none.
std::optional<std::pair<QString, bool>> previewNote(const std::optional<QString>& error, int pageCount,
                                                    const QStringList& dropped) {
  if (error) return std::pair{*error, true};
  if (pageCount >= 2) {
    return std::pair{QStringLiteral("Runs to ") + QString::number(pageCount) +
                         QStringLiteral(" pages. Shorten the summary or skills."),
                     true};
  }
  if (!dropped.isEmpty()) {
    const auto n = dropped.size();
    return std::pair{QString::number(n) + QStringLiteral(" least relevant point") + (n == 1 ? "" : "s") +
                         QStringLiteral(" left out to fit one page."),
                     false};
  }
  return std::nullopt;
}

// The list is static, so the returned reference stays valid after the call.
const QStringList& generatingMessages() {
  static const QStringList messages{QStringLiteral("Reading the job for what its ATS scans for"),
                                    QStringLiteral("Rewriting every point around this job"),
                                    QStringLiteral("Checking nothing was claimed that your resume does not say")};
  return messages;
}

}  // namespace resume_text
