// The stored record of a live session, built from a snapshot of the page: transcript segments
// with text, answered turns and the images still queued, sorted by time (stable). The snapshot is
// cheap to take on the UI thread (shared strings and byte arrays); the record is built from it
// wherever the write runs. Shared by every live page.
#pragma once

#include "model/launch_config.h"
#include "model/live_transcript.h"
#include "model/session.h"
#include "model/transcript_node.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

struct SessionSnapshot {
  QString sessionId;
  QDateTime startedAt;
  bool singleMicrophone = false;
  LaunchConfig config{QString(), InterviewType::behavioral};
  std::vector<LiveSegment> segments;
  std::vector<TranscriptNode> turns;  // copies: the live nodes keep changing on the UI thread
  QList<QByteArray> queuedImages;

  static SessionSnapshot take(QString sessionId, QDateTime startedAt, bool singleMicrophone, const LaunchConfig& config,
                              const LiveTranscript& live, const QList<std::shared_ptr<TranscriptNode>>& turns,
                              const QList<QByteArray>& queuedImages);
};

// `now` is the record's end time and the time of the queued-images line.
Session buildSessionRecord(const SessionSnapshot& snapshot, const QDateTime& now);
