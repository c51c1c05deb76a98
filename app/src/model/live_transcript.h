// The per-speaker live transcript of one live page. Recognition results carry the whole turn so
// far; each speaker has at most one open segment, and every segment remembers what of it was
// already sent with an answer request.
#pragma once

#include "model/enums.h"

#include <QDateTime>
#include <QString>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

struct LiveSegment {
  Speaker speaker = Speaker::interviewer;
  QDateTime startedAt{};
  QString text{};
  bool finalized = false;
  std::optional<QString> sentText{};

  // The part of the text not yet sent: whatever follows the sent words (compared by letters and
  // digits only, ignoring case), or the whole text when the recogniser revised what was sent.
  QString unsent() const;
};

class LiveTranscript {
 public:
  // Characters of scripts the session language does not use are stripped ("auto" strips nothing).
  explicit LiveTranscript(const QString& languageCode);
  // The open map points into the segments, so a transcript is moved, never copied.
  LiveTranscript(const LiveTranscript&) = delete;
  LiveTranscript& operator=(const LiveTranscript&) = delete;
  LiveTranscript(LiveTranscript&&) = default;
  LiveTranscript& operator=(LiveTranscript&&) = default;

  // Applies one recognition result; true when the transcript changed.
  bool apply(Speaker speaker, const QString& text, bool isFinal);

  QString unsent() const;
  QString takeUnsent();
  bool hasUnsent() const;
  void swapSpeakers();

  // Segments are never removed or reordered, so references stay valid for the transcript's life.
  const std::deque<LiveSegment>& segments() const { return segments_; }
  const LiveSegment* openSegment(Speaker speaker) const;
  std::vector<Speaker> openSpeakers() const;

 private:
  QString collect(std::vector<LiveSegment*>* taken) const;

  std::deque<LiveSegment> segments_;
  std::vector<std::pair<Speaker, LiveSegment*>> open_;  // insertion-ordered
  std::vector<std::pair<char16_t, char16_t>> foreignScript_;
};

// Inclusive UTF-16 ranges of the scripts that the session language does not use; empty for "auto".
std::vector<std::pair<char16_t, char16_t>> foreignScriptFor(const QString& languageCode);
