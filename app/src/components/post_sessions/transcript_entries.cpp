/*
 * Decides which transcript lines are shown and which one an evidence moment points at. The search
 * runs over the nodes first, then the speaker or evidence filter narrows its entries. Both hand on
 * positions in the full node list, so an entry has to be read against the nodes it was made from.
 * Nothing is kept between calls.
 */
#include "components/post_sessions/transcript_entries.h"

#include "model/enums.h"

#include <cstdlib>

std::vector<TranscriptEntry> transcriptEntries(const std::vector<SpeakerNode>& nodes, const QString& query) {
  const QString q = query.trimmed().toLower();
  std::vector<TranscriptEntry> out;
  out.reserve(nodes.size());
  // The same rule as markNewDiagrams, without copying every line.
  std::optional<QString> lastSource;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const SpeakerNode& n = nodes[i];
    bool introduces = false;
    if (n.diagramSource) {
      // A repeat is judged against the last line that had a source: A, A, B, A give true, false,
      // true, true. This runs before the search test, so a line the search drops still counts as
      // the introduction.
      introduces = !lastSource || *lastSource != *n.diagramSource;
      lastSource = n.diagramSource;
    }
    const bool keep =
        q.isEmpty() || n.text.value_or(QString()).toLower().contains(q) || label(n.speaker).toLower().contains(q);
    if (keep) out.push_back(TranscriptEntry{static_cast<int>(i), introduces});
  }
  return out;
}

bool isEvidenceNode(const SpeakerNode& node, const std::vector<QDateTime>& evidence) {
  if (!node.timestamp) return false;
  const qint64 at = node.timestamp->toMSecsSinceEpoch();
  for (const QDateTime& e : evidence) {
    const qint64 seconds = (at - e.toMSecsSinceEpoch()) / 1000;  // truncated toward zero
    // Truncation widens the window to just under two seconds each way: 1999 ms gives 1 and
    // matches, 2000 ms gives 2 and does not.
    if (seconds >= -1 && seconds <= 1) return true;
  }
  return false;
}

int evidenceCount(const std::vector<SpeakerNode>& nodes, const std::vector<QDateTime>& evidence) {
  if (evidence.empty()) return 0;
  int count = 0;
  for (const SpeakerNode& n : nodes) count += isEvidenceNode(n, evidence) ? 1 : 0;
  return count;
}

std::vector<TranscriptEntry> filterEntries(const std::vector<TranscriptEntry>& entries, TranscriptFilter filter,
                                           const std::vector<SpeakerNode>& nodes,
                                           const std::vector<QDateTime>& evidence) {
  if (filter == TranscriptFilter::all) return entries;
  std::vector<TranscriptEntry> out;
  for (const TranscriptEntry& e : entries) {
    // The index is not range-checked, so the entries must come from these same nodes.
    const SpeakerNode& n = nodes[static_cast<size_t>(e.index)];
    bool keep = false;
    switch (filter) {
      case TranscriptFilter::all:
        keep = true;
        break;
      case TranscriptFilter::candidate:
        keep = n.speaker == Speaker::candidate;
        break;
      case TranscriptFilter::interviewer:
        keep = n.speaker == Speaker::interviewer;
        break;
      case TranscriptFilter::evidence:
        keep = isEvidenceNode(n, evidence);
        break;
    }
    if (keep) out.push_back(e);
  }
  return out;
}

std::optional<int> focusIndex(const std::vector<SpeakerNode>& nodes, const std::optional<QDateTime>& moment) {
  if (!moment || nodes.empty()) return std::nullopt;
  const qint64 target = moment->toMSecsSinceEpoch();
  std::optional<int> best;
  qint64 bestDistance = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].timestamp) continue;
    const qint64 d = std::llabs(nodes[i].timestamp->toMSecsSinceEpoch() - target);
    // Strictly less keeps the earlier line on a tie: for a moment at 2000 ms, lines at 1000 and
    // 3000 ms are equally far and the first stays.
    if (!best || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  return best.value_or(0);
}
