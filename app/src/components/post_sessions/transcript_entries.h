// What the transcript tab shows of a session's lines: the search, the speaker and evidence
// filters, the evidence test and the line an evidence moment focuses. Pure functions.
#pragma once

#include "model/session.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// One shown line: its position in the whole transcript and whether it introduces its diagram.
struct TranscriptEntry {
  int index = 0;
  bool showDiagram = false;
  bool operator==(const TranscriptEntry&) const = default;
};

// The lines whose text or speaker label contains the trimmed, lower-cased query (all lines for
// an empty one), in order. Diagram marks are decided on the whole transcript first.
std::vector<TranscriptEntry> transcriptEntries(const std::vector<SpeakerNode>& nodes, const QString& query);

enum class TranscriptFilter { all, candidate, interviewer, evidence };

// A line with a time stamp less than 2 s (whole seconds, truncated) from some evidence moment.
bool isEvidenceNode(const SpeakerNode& node, const std::vector<QDateTime>& evidence);
int evidenceCount(const std::vector<SpeakerNode>& nodes, const std::vector<QDateTime>& evidence);

// The entries the filter keeps, in order.
std::vector<TranscriptEntry> filterEntries(const std::vector<TranscriptEntry>& entries, TranscriptFilter filter,
                                           const std::vector<SpeakerNode>& nodes,
                                           const std::vector<QDateTime>& evidence);

// The index of the line nearest the moment (whole milliseconds; the earlier line wins a tie), the
// first line when none has a time stamp; none without lines or without a moment.
std::optional<int> focusIndex(const std::vector<SpeakerNode>& nodes, const std::optional<QDateTime>& moment);
