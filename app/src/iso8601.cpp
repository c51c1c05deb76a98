/*
 * Reads the text in three steps: one pattern checks the shape, QDate and QTime check the ranges,
 * and the zone decides between a local and a UTC result. A failed check at any step gives none.
 */
#include "iso8601.h"

#include <QRegularExpression>
#include <QTimeZone>

std::optional<QDateTime> parseIso8601(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})"
                                                    "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
                                                    "(Z|[+-][0-9]{2}(?::?[0-9]{2})?)?)?$"),
                                     QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = re.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  int ms = 0;
  // Padding and cutting make exactly three digits: "5" becomes "500" and 500 ms, while "1239" is
  // cut to 123 ms, not rounded.
  if (const QString frac = m.captured(7); !frac.isEmpty()) ms = (frac + QStringLiteral("00")).left(3).toInt();
  const QTime time(m.captured(4).isEmpty() ? 0 : m.captured(4).toInt(),
                   m.captured(5).isEmpty() ? 0 : m.captured(5).toInt(),
                   m.captured(6).isEmpty() ? 0 : m.captured(6).toInt(), ms);
  if (!time.isValid()) return std::nullopt;
  const QString zone = m.captured(8);
  if (zone.isEmpty()) {
    QDateTime local(date, time);
    if (!local.isValid()) return std::nullopt;
    return local;
  }
  int offset = 0;
  if (zone.compare(QStringLiteral("Z"), Qt::CaseInsensitive) != 0) {
    QString digits = zone.mid(1);
    digits.remove(u':');
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
    if (hours > 23 || minutes > 59) return std::nullopt;
    // The offset is how far the written time runs ahead of UTC, so it is subtracted: 12:00+05:30
    // has offset 19800 and becomes 06:30 UTC, and 12:00-02:00 becomes 14:00.
    offset = (hours * 60 + minutes) * 60 * (zone.startsWith(u'-') ? -1 : 1);
  }
  return QDateTime(date, time, QTimeZone::utc()).addSecs(-offset);
}
