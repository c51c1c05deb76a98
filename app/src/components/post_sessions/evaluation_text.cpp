/*
 * Maps review data to display values: a colour and a label for a band, tidied prose and a plain
 * transcript. The functions keep no state between calls. Feedback is cleaned before it is split,
 * so the sentence split works on text without raw stamps.
 */
#include "components/post_sessions/evaluation_text.h"

#include "model/enums.h"
#include "text_patterns.h"
#include "theme.h"

QColor bandColor(const QString& band, const AppPalette& palette) {
  if (band == QLatin1String("strong")) return palette.accentBright;
  if (band == QLatin1String("needs_improvement")) return palette.danger;
  return palette.gold;
}

QString bandLabel(const QString& band) {
  if (band == QLatin1String("strong")) return QStringLiteral("Strong");
  if (band == QLatin1String("needs_improvement")) return QStringLiteral("Needs improvement");
  return QStringLiteral("Mixed");
}

QString cleanEvaluationText(const QString& text) {
  static const QRegularExpression stamp =
      textPattern(QStringLiteral("(?:\\bat\\s+)?\\b(?:\\d{4}-\\d{2}-\\d{2}T)?\\d{2}:\\d{2}:\\d{2}(?:\\.\\d+)?Z\\b"));
  const QRegularExpression emptyParens = textPattern(QStringLiteral("\\(\\s*(?:[,;]\\s*)*\\)"));
  const QRegularExpression spaceBeforePunct = textPattern(QStringLiteral("\\s+([,.;:])"));
  const QRegularExpression runs = textPattern(QStringLiteral("\\s{2,}"));
  QString t = text;
  // The order matters, as each step tidies what the one before leaves: "Paused (at 10:02:03Z) ,
  // then" becomes "Paused () , then", then loses the parentheses, and the space before the comma
  // goes last.
  t.replace(stamp, QString());
  t.replace(emptyParens, QString());
  t.replace(spaceBeforePunct, QStringLiteral("\\1"));
  t.replace(runs, QStringLiteral(" "));
  return t.trimmed();
}

EvaluationFeedback formatEvaluationFeedback(const QString& feedback) {
  const QString t = cleanEvaluationText(feedback);
  EvaluationFeedback out;
  if (t.isEmpty()) return out;
  // The lookbehind keeps the end mark with its sentence: "Good. Slow down! Breathe." gives "Good."
  // as happened and the other two as tryNext, while "3.5" stays whole.
  const QRegularExpression sentenceEnd = textPattern(QStringLiteral("(?<=[.!?])\\s+"));
  const QStringList pieces = t.split(sentenceEnd, Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < pieces.size(); ++i) (i == 0 ? out.happened : out.tryNext).append(pieces[i]);
  return out;
}

QString transcriptPlainText(const std::vector<SpeakerNode>& nodes) {
  QString out;
  for (const SpeakerNode& n : nodes) {
    out += label(n.speaker).toUpper();
    out += QStringLiteral(":\n");
    // A line without text still gets its speaker heading.
    out += n.text.value_or(QString());
    out += QStringLiteral("\n\n");
  }
  return out;
}
