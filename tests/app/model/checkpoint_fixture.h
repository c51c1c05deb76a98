// The growing session that the crash-safety writer stores and the test checks: checkpoint k
// holds k lines, line i with its own text and screenshot bytes.
#pragma once

#include "model/session.h"

#include <QByteArray>
#include <QString>

inline QByteArray checkpointImage(int line) {
  QByteArray bytes(48 * 1024 + line * 97, Qt::Uninitialized);
  quint32 x = 2166136261u ^ static_cast<quint32>(line);
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

inline Session checkpointSession(int count) {
  Session s;
  s.id = QStringLiteral("live-session");
  s.title = QStringLiteral("checkpoint %1").arg(count);
  s.startTime = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  std::vector<SpeakerNode> nodes;
  for (int i = 0; i < count; ++i) {
    SpeakerNode n;
    n.text = QStringLiteral("line %1").arg(i);
    n.speaker = i % 2 ? Speaker::candidate : Speaker::interviewer;
    n.images = std::vector<ImageAttachment>{{checkpointImage(i)}};
    nodes.push_back(std::move(n));
  }
  s.transcript = Transcript{std::move(nodes)};
  return s;
}

// The number of lines when `s` is exactly one whole checkpoint, else -1.
inline int wholeCheckpoint(const Session& s) {
  if (!s.transcript || !s.transcript->nodes) return -1;
  const int count = static_cast<int>(s.transcript->nodes->size());
  Session expected = checkpointSession(count);
  expected.isarId = s.isarId;
  return s == expected ? count : -1;
}
