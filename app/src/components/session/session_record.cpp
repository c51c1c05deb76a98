/*
 * Copies a live session into a self-contained SessionSnapshot and later turns that into one
 * Session with a single time-ordered list of lines. take copies the turns by value, so
 * buildSessionRecord does not touch the shared nodes. Spoken segments, answers and queued images
 * all become SpeakerNode entries before the sort.
 */
#include "components/session/session_record.h"

#include <algorithm>

namespace {
std::vector<ImageAttachment> attachments(const QList<QByteArray>& images) {
  std::vector<ImageAttachment> out;
  out.reserve(static_cast<std::size_t>(images.size()));
  for (const QByteArray& bytes : images) out.push_back(ImageAttachment{bytes});
  return out;
}
}  // namespace

SessionSnapshot SessionSnapshot::take(QString sessionId, QDateTime startedAt, bool singleMicrophone,
                                      const LaunchConfig& config, const LiveTranscript& live,
                                      const QList<std::shared_ptr<TranscriptNode>>& turns,
                                      const QList<QByteArray>& queuedImages) {
  SessionSnapshot s;
  s.sessionId = std::move(sessionId);
  s.startedAt = std::move(startedAt);
  s.singleMicrophone = singleMicrophone;
  s.config = config;
  s.segments.assign(live.segments().begin(), live.segments().end());
  s.turns.reserve(static_cast<std::size_t>(turns.size()));
  // Dereferences each pointer, so turns must hold no null.
  for (const auto& node : turns) s.turns.push_back(*node);
  s.queuedImages = queuedImages;
  return s;
}

Session buildSessionRecord(const SessionSnapshot& s, const QDateTime& now) {
  std::vector<SpeakerNode> lines;
  for (const LiveSegment& segment : s.segments) {
    const QString text = segment.text.trimmed();
    if (text.isEmpty()) continue;
    lines.push_back(SpeakerNode{text, segment.speaker, segment.startedAt, std::nullopt, std::nullopt});
  }
  for (const TranscriptNode& node : s.turns) {
    const QString answer = node.answer.value_or(QString()).trimmed();
    // A turn with no answer, or one of blanks only, is left out together with its images and
    // diagram.
    if (answer.isEmpty()) continue;
    lines.push_back(SpeakerNode{
        answer, Speaker::ai, node.createdAt,
        node.images.isEmpty() ? std::nullopt : std::optional<std::vector<ImageAttachment>>(attachments(node.images)),
        node.diagram});
  }
  // Images not yet sent have no turn to belong to, so they get one candidate line with no text.
  if (!s.queuedImages.isEmpty())
    lines.push_back(SpeakerNode{QString(), Speaker::candidate, now, attachments(s.queuedImages), std::nullopt});
  // Equal times keep the order of insertion: speech and an answer both at 10:00:05 stay speech
  // first. A missing time counts as an invalid QDateTime, which sorts before the valid ones.
  std::stable_sort(lines.begin(), lines.end(), [](const SpeakerNode& a, const SpeakerNode& b) {
    return a.timestamp.value_or(QDateTime()) < b.timestamp.value_or(QDateTime());
  });
  return Session::fromLaunchConfig(s.config, {.endTime = now,
                                              .id = s.sessionId,
                                              .nodes = std::move(lines),
                                              .singleMicrophone = s.singleMicrophone,
                                              .startTime = s.startedAt});
}
