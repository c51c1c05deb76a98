// The running context of one problem within a session: its turns, the history text rebuilt from
// them, its statement and diagram, and (derived) the latest code.
#pragma once

#include "model/transcript_node.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ProblemContext {
 public:
  std::optional<QString> statement;
  QList<std::shared_ptr<TranscriptNode>> turns;
  QString history;
  std::optional<QString> diagram;

  // Appends the node unless it is already one of the turns (by identity), then rebuilds history.
  void absorb(const std::shared_ptr<TranscriptNode>& node);
  // History quotes the screen text of the newest turn that has any, and of no other turn.
  void recompileHistory();
  // The last fenced non-diagram block of the newest answer that has one.
  std::optional<QString> solution() const;
};

// The last fenced block of a text whose info string does not start with "mermaid", fences included.
std::optional<QString> fencedSolution(const std::optional<QString>& text);
// The problem named on an answer's first line ("PROBLEM: ..."), asterisks removed.
std::optional<QString> problemStatement(const QString& answer);
