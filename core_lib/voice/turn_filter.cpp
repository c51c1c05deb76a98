#include "voice/turn_filter.h"

namespace core::voice {
namespace {
constexpr std::size_t kKeepSamples = 10 * kSampleRate;    // a turn's audio, kept while its final may still come
constexpr std::size_t kScoreSamples = 3 * kSampleRate;    // its last 3 s of speech tell, as the model was made on 3 s
constexpr std::size_t kTailSamples = kSampleRate / 5;     // quiet kept after the last loud block
constexpr std::size_t kBlock = 160;                       // 10 ms
constexpr double kLoudMeanSquare = 1000;                  // 30 dB, the floor of a voiced frame
constexpr std::size_t kRescoreSamples = 2 * kSampleRate;  // interim turns are rescored every 2 s of audio
constexpr int kTurnMinVoicedFrames = 25;                  // a short answer still counts

// The last 3 s of a turn's audio that end shortly after its last loud block: a recogniser's final
// can come seconds after the speech, and the quiet before it tells nothing about the voice.
std::pair<std::size_t, std::size_t> speechWindow(const std::vector<std::int16_t>& audio) {
  std::size_t end = audio.size();
  for (std::size_t at = audio.size() / kBlock * kBlock; at >= kBlock; at -= kBlock) {
    double sq = 0;
    for (std::size_t i = at - kBlock; i < at; ++i) sq += double(audio[i]) * audio[i];
    if (sq / kBlock >= kLoudMeanSquare) {
      end = std::min(audio.size(), at + kTailSamples);
      break;
    }
  }
  return {end > kScoreSamples ? end - kScoreSamples : 0, end};
}

}  // namespace

TurnFilter::TurnFilter(SpeakerModel model, std::vector<float> profile)
    : model_(std::move(model)), profile_(std::move(profile)) {}

std::shared_ptr<TurnFilter> TurnFilter::forSource(bool voiceFilter, const std::optional<std::string>& modelPath,
                                                  const std::optional<std::vector<float>>& profile) {
  if (!voiceFilter || !modelPath || !profile || profile->empty()) return nullptr;
  try {
    auto model = SpeakerModel::load(*modelPath);
    if (std::size_t(model.dim) != profile->size()) return nullptr;  // a profile of another model
    return std::make_shared<TurnFilter>(std::move(model), *profile);
  } catch (const ModelError&) {
    return nullptr;
  }
}

void TurnFilter::push(const std::int16_t* samples, std::size_t count) {
  std::lock_guard lock(mutex_);
  audio_.insert(audio_.end(), samples, samples + count);
  if (audio_.size() > kKeepSamples) {
    const std::size_t drop = audio_.size() - kKeepSamples;
    audio_.erase(audio_.begin(), audio_.begin() + std::ptrdiff_t(drop));
    scoredAt_ = scoredAt_ > drop ? scoredAt_ - drop : 0;
  }
}

bool TurnFilter::isUser(bool isFinal) {
  std::vector<std::int16_t> turn;
  {
    std::lock_guard lock(mutex_);
    if (!isFinal && scoredThisTurn_ && audio_.size() < scoredAt_ + kRescoreSamples) return lastUser_;
    turn.assign(audio_.begin(), audio_.end());
    scoredAt_ = audio_.size();
    scoredThisTurn_ = !isFinal;
    if (isFinal) {
      audio_.clear();
      scoredAt_ = 0;
    }
  }
  const auto [from, to] = speechWindow(turn);
  const auto embedding = model_.project(utteranceStats(turn.data() + from, to - from, kTurnMinVoicedFrames));
  const double score = cosine(embedding, profile_);
  std::lock_guard lock(mutex_);
  lastScore_ = score;
  lastUser_ = score >= kMatchThreshold;
  return lastUser_;
}

std::optional<double> TurnFilter::lastScore() const {
  std::lock_guard lock(mutex_);
  return lastScore_;
}

}  // namespace core::voice
