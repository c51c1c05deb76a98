#include "components/post_sessions/evaluation_text.h"

#include "model/enums.h"
#include "theme.h"

#include <QRegularExpression>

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
  // \b and \d stay ASCII; \s matches Unicode white space.
  static const QRegularExpression stamp(
      QStringLiteral("(?:\\bat\\s+)?\\b(?:[0-9]{4}-[0-9]{2}-[0-9]{2}T)?[0-9]{2}:[0-9]{2}:[0-9]{2}(?:\\.[0-9]+)?Z\\b"));
  static const QRegularExpression emptyParens(QStringLiteral("\\(\\s*(?:[,;]\\s*)*\\)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression spaceBeforePunct(QStringLiteral("\\s+([,.;:])"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression runs(QStringLiteral("\\s{2,}"), QRegularExpression::UseUnicodePropertiesOption);
  QString t = text;
  t.replace(stamp, QString());
  t.replace(emptyParens, QString());
  t.replace(spaceBeforePunct, QStringLiteral("\\1"));
  t.replace(runs, QStringLiteral(" "));
  return t.trimmed();
}

QString transcriptPlainText(const std::vector<SpeakerNode>& nodes) {
  QString out;
  for (const SpeakerNode& n : nodes) {
    out += label(n.speaker).toUpper();
    out += QStringLiteral(":\n");
    out += n.text.value_or(QString());
    out += QStringLiteral("\n\n");
  }
  return out;
}
