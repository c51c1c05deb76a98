/*
 * Keeps the turns of a problem with the history text compiled from them, and extracts code and the
 * problem statement from answers. absorb() rebuilds the history after each added turn; solution()
 * goes from the newest answer back until fencedSolution() finds a block.
 */
#include "model/problem_context.h"

#include <QRegularExpression>

void ProblemContext::absorb(const std::shared_ptr<TranscriptNode>& node) {
  // Shared pointers compare by address, so a node is taken once, but a separate node with equal
  // content still counts as new.
  if (turns.contains(node)) return;
  turns.append(node);
  recompileHistory();
}

void ProblemContext::recompileHistory() {
  // Only the newest turn with non-blank screen text passes true to toContextString; -1 matches no
  // turn.
  qsizetype withScreenText = -1;
  for (qsizetype i = turns.size() - 1; i >= 0; --i) {
    const auto& s = turns[i]->screenText;
    if (s && !s->trimmed().isEmpty()) {
      withScreenText = i;
      break;
    }
  }
  history.clear();
  for (qsizetype i = 0; i < turns.size(); ++i) history += turns[i]->toContextString(i == withScreenText);
}

std::optional<QString> ProblemContext::solution() const {
  for (auto it = turns.crbegin(); it != turns.crend(); ++it) {
    if (!(*it)->answer) continue;
    if (auto code = fencedSolution((*it)->answer)) return code;
  }
  return std::nullopt;
}

std::optional<QString> fencedSolution(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  // Fences are paired in order first, so a diagram block's closing fence never opens a "code" block.
  const QList<FencedBlock> blocks = fencedBlocks(*text);
  // The last block that is not mermaid wins.
  for (auto it = blocks.crbegin(); it != blocks.crend(); ++it)
    if (!it->info.startsWith(u"mermaid")) return text->mid(it->start, it->end - it->start);
  return std::nullopt;
}

std::optional<QString> problemStatement(const QString& answer) {
  static const QRegularExpression problemLine(
      QStringLiteral("^[-\u2022]?\\s*\\**\\s*PROBLEM\\s*:\\s*\\**\\s*(.+)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  // Only the first non-blank line is examined: "**PROBLEM:** Two Sum" gives "Two Sum".
  qsizetype start = 0;
  while (start < answer.size() && answer[start].isSpace()) ++start;
  qsizetype end = answer.indexOf(u'\n', start);
  if (end < 0) end = answer.size();
  const QString line = answer.mid(start, end - start).trimmed();
  const QRegularExpressionMatch m = problemLine.match(line);
  if (!m.hasMatch()) return std::nullopt;
  QString rest = m.captured(1);
  rest.remove(u'*');
  rest = rest.trimmed();
  // A line such as "PROBLEM: **" still matches with an asterisk captured, and is empty once that
  // is removed.
  if (rest.isEmpty()) return std::nullopt;
  return rest;
}
