/*
 * Builds a session record from launch data, measures a session's length, and prepares transcript
 * text and diagram marks for reading. The functions hand back new values and share no state.
 */
#include "model/session.h"

#include "model/launch_config.h"

#include <engine/clock.h>

#include <QRegularExpression>

Session Session::fromLaunchConfig(const LaunchConfig& config, LaunchFields fields) {
  Session s;
  s.id = std::move(fields.id);
  s.startTime = std::move(fields.startTime);
  s.endTime = std::move(fields.endTime);
  s.singleMicrophone = fields.singleMicrophone;
  s.title = config.title;
  s.companyName = config.companyName;
  s.companyDomain = config.companyDomain;
  s.resumeSummary = config.resumeSummary;
  s.jdSummary = config.jdSummary;
  s.interviewType = config.interviewType;
  s.customPrompt = config.extraInstructions;
  // The transcript is set even when fields.nodes is empty, so a new session holds an empty list
  // and not a missing transcript.
  s.transcript = Transcript{std::move(fields.nodes)};
  return s;
}

std::chrono::milliseconds Session::getSessionDuration() const { return sessionDuration(startTime, endTime); }

std::chrono::milliseconds sessionDuration(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end) {
  // With both ends missing, one clock reading serves for both, so the result is exactly 0; two
  // readings could differ.
  const qint64 now = start && end ? 0 : engine::wallNow().toMSecsSinceEpoch();
  const qint64 from = start ? start->toMSecsSinceEpoch() : now;
  const qint64 to = end ? end->toMSecsSinceEpoch() : now;
  return std::chrono::milliseconds(to - from);
}

QString lineTextForReading(const std::optional<QString>& text) {
  if (!text) return {};
  // Matches a line break followed by at least one blank line: "a\n \n\t\nb" becomes "a\n\nb",
  // while a single line break stays.
  static const QRegularExpression blankRun(QStringLiteral("\\n[ \\t\\r]*\\n(?:[ \\t\\r]*\\n)*"));
  QString out = text->trimmed();
  out.replace(blankRun, QStringLiteral("\n\n"));
  return out;
}

std::vector<NewDiagramMark> markNewDiagrams(const std::vector<SpeakerNode>& nodes) {
  std::vector<NewDiagramMark> marks;
  marks.reserve(nodes.size());
  std::optional<QString> last;
  for (const SpeakerNode& node : nodes) {
    if (!node.diagramSource) {
      marks.push_back({false, node});
      continue;
    }
    // Sources A, none, A, B, A give true, false, false, true, true.
    marks.push_back({!last || *last != *node.diagramSource, node});
    last = node.diagramSource;
  }
  return marks;
}
