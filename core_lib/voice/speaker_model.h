// The speaker model: statistics of cepstral features over the voiced frames of an utterance,
// projected by a discriminant matrix estimated from many synthetic voices (docs/voice-model.md).
// Pure computation, no I/O beyond reading and writing the model file; thread-safe once loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace core::voice {

class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kSampleRate = 16000;
inline constexpr int kFrameLength = 400;  // 25 ms
inline constexpr int kFrameHop = 160;     // 10 ms
inline constexpr int kFftSize = 512;
inline constexpr int kMelBands = 40;
inline constexpr int kCepstra = 20;            // c1..c20; c0 (loudness) is left out
inline constexpr int kStatDim = 3 * kCepstra;  // means, deviations, deviations of the deltas
inline constexpr int kMinVoicedFrames = 50;    // half a second of speech

// Utterance statistics of 16 kHz mono audio: empty when it holds less than half a second of speech.
std::vector<float> utteranceStats(const std::int16_t* samples, std::size_t count,
                                  int minVoicedFrames = kMinVoicedFrames);

class SpeakerModel {
 public:
  std::vector<float> mean;        // kStatDim: subtracted first
  std::vector<float> scale;       // kStatDim: then divided by
  std::vector<float> projection;  // dim rows of kStatDim: then projected
  int dim = 0;

  // Reads a model file; throws ModelError when it is missing, truncated or not a model.
  static SpeakerModel load(const std::string& path);
  static SpeakerModel parse(const std::string& bytes);
  std::string serialize() const;

  // The unit-length embedding of the statistics; empty for empty statistics.
  std::vector<float> project(const std::vector<float>& stats) const;
  // The embedding of an utterance; empty when it holds too little speech.
  std::vector<float> embed(const std::int16_t* samples, std::size_t count) const {
    return project(utteranceStats(samples, count));
  }
};

double cosine(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace core::voice
