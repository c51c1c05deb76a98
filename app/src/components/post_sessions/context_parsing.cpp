/*
 * Splits free text into labelled values, a lead with list items, role lines or flat lists, using
 * regular expressions and no state beyond constant statics built on first use. Labelled text goes
 * through LabeledContent::parse with a label list such as resumeLabels(); list text goes through
 * PromptContent::parse, contextEntries or contextSkills, which share withoutListMarker(). Text
 * that doesn't fit yields an empty or unsplit result, not an error.
 */
#include "components/post_sessions/context_parsing.h"

#include "text_patterns.h"

namespace {

// White space must follow the marker, so "3. Go" is a list line but "3.5 years" and "-5" are not.
// The anchor means callers trim leading blanks first.
const QRegularExpression& listMarker() {
  static const QRegularExpression re = textPattern(QStringLiteral("^(?:[-*\u2022]|\\d+[.)])\\s+"));
  return re;
}

const QRegularExpression& lineBreak() {
  static const QRegularExpression re(QStringLiteral("\\r?\\n"));
  return re;
}

}  // namespace

LabeledContent LabeledContent::parse(const QString& text, const QStringList& labels) {
  LabeledContent out;
  if (labels.isEmpty()) return out;
  QStringList escaped;
  for (const QString& l : labels) escaped << QRegularExpression::escape(l);
  // Built per call because the labels vary. Label order doesn't matter where one begins another:
  // on "Roles:" the alternative "Role" fails for want of a colon and the longer one is tried.
  const QRegularExpression re =
      textPattern(QStringLiteral("(?:^|\\s)(?:\\d+[.)]\\s*)?(") + escaped.join(u'|') + QStringLiteral(")\\s*:"),
                  PatternCase::insensitive);
  std::vector<QRegularExpressionMatch> matches;
  for (auto it = re.globalMatch(text); it.hasNext();) matches.push_back(it.next());
  for (size_t k = 0; k < matches.size(); ++k) {
    const QString word = matches[k].captured(1);
    QString label;
    // The captured word has the input's case, so it is mapped back to the caller's spelling, which
    // operator[] compares exactly.
    for (const QString& l : labels)
      if (l.compare(word, Qt::CaseInsensitive) == 0) {
        label = l;
        break;
      }
    // For "Role: Dev Location: Oslo" the matches span 0 to 5 and 9 to 19, so the values are cut
    // from 5 to 9 ("Dev") and from 19 to 24 ("Oslo").
    const qsizetype from = matches[k].capturedEnd(0);
    const qsizetype to = k + 1 < matches.size() ? matches[k + 1].capturedStart(0) : text.size();
    const QString value = text.mid(from, to - from).trimmed();
    // A label with nothing after it still ends the value before it, but doesn't erase an earlier
    // value of its own.
    if (value.isEmpty() || label.isEmpty()) continue;
    bool replaced = false;
    for (auto& [l, v] : out.values_)
      if (l == label) {
        v = value;
        replaced = true;
      }
    if (!replaced) out.values_.emplace_back(label, value);
  }
  return out;
}

std::optional<QString> LabeledContent::operator[](const QString& label) const {
  for (const auto& [l, v] : values_)
    if (l == label) return v;
  return std::nullopt;
}

const QStringList& resumeLabels() {
  static const QStringList labels{QStringLiteral("Total Years Experience"), QStringLiteral("Top Technical Skills"),
                                  QStringLiteral("Roles")};
  return labels;
}

const QStringList& jobLabels() {
  static const QStringList labels{QStringLiteral("Responsibilities"), QStringLiteral("Preferred Skills"),
                                  QStringLiteral("Company"), QStringLiteral("Location"), QStringLiteral("Role")};
  return labels;
}

bool hasListMarker(const QString& line) { return listMarker().match(line).hasMatch(); }

QString withoutListMarker(const QString& line) {
  QString out = line;
  const QRegularExpressionMatch m = listMarker().match(out);
  if (m.hasMatch()) out.remove(m.capturedStart(), m.capturedLength());
  return out.trimmed();
}

PromptContent PromptContent::parse(const QString& text) {
  QStringList lines;
  for (const QString& l : text.split(lineBreak())) {
    const QString t = l.trimmed();
    if (!t.isEmpty()) lines << t;
  }
  PromptContent out;
  qsizetype k = -1;
  for (qsizetype i = 0; i < lines.size(); ++i)
    if (hasListMarker(lines[i])) {
      k = i;
      break;
    }
  // -1 means no list line and 0 a list from the start; in the second case the lead keeps its
  // marker.
  if (k <= 0) {
    out.lead = lines.isEmpty() ? QString() : lines.first();
    return out;
  }
  out.lead = lines.mid(0, k).join(u' ');
  for (qsizetype i = k; i < lines.size(); ++i) out.items << withoutListMarker(lines[i]);
  return out;
}

ExperienceLine ExperienceLine::parse(const QString& line) {
  // Dashes need blanks around them, so "Co-op" stays whole. "Engineer - Acme (2019-2022) - Built
  // tools" gives "Engineer", "Acme", "2019-2022" and "Built tools".
  static const QRegularExpression re =
      textPattern(QStringLiteral("^(.+?)\\s+[\u2014\u2013-]\\s+(.+?)\\s+\\(([^()]*)\\)\\s+[\u2014\u2013-]\\s+(.+)$"));
  ExperienceLine out;
  out.raw = line;
  const QRegularExpressionMatch m = re.match(line);
  if (!m.hasMatch()) {
    out.title = line;
    return out;
  }
  out.title = m.captured(1).trimmed();
  out.subtitle = m.captured(2).trimmed();
  out.period = m.captured(3).trimmed();
  out.summary = m.captured(4).trimmed();
  return out;
}

QStringList contextEntries(const std::optional<QString>& value) {
  QStringList out;
  if (!value) return out;
  for (const QString& piece : value->split(lineBreak())) {
    const QString t = withoutListMarker(piece.trimmed());
    if (!t.isEmpty()) out << t;
  }
  return out;
}

QStringList contextSkills(const std::optional<QString>& value) {
  QStringList out;
  if (!value) return out;
  // A carriage return before the line break stays on the piece and is removed by trimmed().
  static const QRegularExpression separators(QStringLiteral("[,;\\n]"));
  for (const QString& piece : value->split(separators)) {
    const QString t = withoutListMarker(piece.trimmed());
    if (!t.isEmpty()) out << t;
  }
  return out;
}

QString withYears(const QString& value) {
  return value.toLower().contains(QStringLiteral("year")) ? value : value + QStringLiteral(" years");
}

int factColumns(double width) { return width >= 680 ? 3 : width >= 430 ? 2 : 1; }
