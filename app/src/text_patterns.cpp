#include "text_patterns.h"

namespace {

// The characters with the Unicode White_Space property, as members of a bracket expression.
const QString& whiteSpaceMembers() {
  static const QString members = QStringLiteral(
      "\\x{09}-\\x{0D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}");
  return members;
}

}  // namespace

QString widenWhiteSpace(const QString& pattern) {
  QString out;
  out.reserve(pattern.size() + 32);
  bool inClass = false;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c == u'\\' && i + 1 < pattern.size()) {
      const QChar n = pattern[i + 1];
      ++i;
      if (n == u's') {
        out += inClass ? whiteSpaceMembers() : QStringLiteral("[") + whiteSpaceMembers() + QStringLiteral("]");
      } else if (n == u'S' && !inClass) {
        out += QStringLiteral("[^") + whiteSpaceMembers() + QStringLiteral("]");
      } else if (n == u'S') {
        // A negated class inside brackets has no member form; the engine's own one is as near as it gets.
        out += QStringLiteral("\\S");
      } else {
        out += c;
        out += n;
      }
      continue;
    }
    if (!inClass && c == u'[') {
      inClass = true;
      out += c;
      // A leading "^" and a leading "]" belong to the bracket expression itself.
      if (i + 1 < pattern.size() && pattern[i + 1] == u'^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == u']') out += pattern[++i];
      continue;
    }
    if (inClass && c == u']') inClass = false;
    out += c;
  }
  return out;
}

QRegularExpression textPattern(const QString& pattern, PatternCase caseMode) {
  QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
  if (caseMode == PatternCase::insensitive) options |= QRegularExpression::CaseInsensitiveOption;
  QRegularExpression re(widenWhiteSpace(pattern), options);
  Q_ASSERT_X(re.isValid(), "textPattern", qPrintable(re.errorString()));
  return re;
}
