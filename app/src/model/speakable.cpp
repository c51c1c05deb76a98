/*
 * Replaces two special dashes in answer text with plain punctuation.
 */
#include "model/speakable.h"

#include <QRegularExpression>

QString speakable(const QString& text) {
  // Static, so the pattern is compiled once; the option lets \s also match Unicode spaces.
  static const QRegularExpression dash(QStringLiteral("\\s*\u2014\\s*"),
                                       QRegularExpression::UseUnicodePropertiesOption);
  QString out = text;
  out.replace(dash, QStringLiteral(", "));
  out.replace(QChar(0x2011), QLatin1Char('-'));
  return out;
}
