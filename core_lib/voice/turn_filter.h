// Tells, turn by turn, whether the voice on a shared microphone is the user's: the audio heard
// since the previous final turn is embedded (its last 3 s of speech) and compared with the stored profile.
#pragma once

#include "voice/speaker_model.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace core::voice {

inline constexpr double kMatchThreshold = 0.45;  // a score at or above it is the user

class TurnFilter {
 public:
  TurnFilter(SpeakerModel model, std::vector<float> profile);

  // A filter when the source asks for one and has a readable model and a profile; else null.
  static std::shared_ptr<TurnFilter> forSource(bool voiceFilter, const std::optional<std::string>& modelPath,
                                               const std::optional<std::vector<float>>& profile);

  // Audio as captured (any thread).
  void push(const std::int16_t* samples, std::size_t count);
  // Whether the turn just recognised is the user's; a final turn starts the next turn's audio.
  bool isUser(bool isFinal);
  // The score of the latest decision (for tests and measurements); nullopt before the first.
  std::optional<double> lastScore() const;

 private:
  SpeakerModel model_;
  std::vector<float> profile_;
  mutable std::mutex mutex_;
  std::deque<std::int16_t> audio_;  // up to 10 s heard since the previous final turn
  std::size_t scoredAt_ = 0;        // audio_.size() at the last score of this turn
  bool scoredThisTurn_ = false;
  bool lastUser_ = false;
  std::optional<double> lastScore_;
};

}  // namespace core::voice
