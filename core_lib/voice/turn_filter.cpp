#include "voice/turn_filter.h"

namespace core::voice {
namespace {
constexpr std::size_t kKeepSamples = 3 * kSampleRate;      // a turn's last 3 s tell, as the model was made on 3 s
constexpr std::size_t kRescoreSamples = 2 * kSampleRate;   // interim turns are rescored every 2 s of audio
constexpr int kTurnMinVoicedFrames = 25;                   // a short answer still counts
}  // namespace

TurnFilter::TurnFilter(SpeakerModel model, std::vector<float> profile) : model_(std::move(model)), profile_(std::move(profile)) {}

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
  const auto embedding = model_.project(utteranceStats(turn.data(), turn.size(), kTurnMinVoicedFrames));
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
