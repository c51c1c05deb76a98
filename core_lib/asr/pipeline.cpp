#include "asr/pipeline.h"

#include "audio/pulse.h"
#include "voice/turn_filter.h"

#include <QByteArray>
#include <QThread>

#include <utility>

namespace core::asr {

namespace {
// Audio goes to the speech service in 100 ms blocks, the large end of the 50 to 100 ms streaming
// providers recommend: ten hand-overs and frames a second per channel, read from the sound server
// in the same rounds. The server's own fragments stay at 20 ms apart from this (audio/pulse.cpp): a
// capture that asked it for 100 ms fragments lost the first 100 ms of a line spoken after
// silence, which is how 100 ms blocks once made a filtered call hear no turn.
constexpr int kStreamBlockMs = 100;

// A channel that has heard only silence for a while sends its blocks five at a time: two wake-ups
// and messages a second of the recogniser's thread instead of ten, through the long stretches of
// a session in which one side or both are quiet, and within the second the services take at most
// in one message. The blocks are still read every 100 ms, so the first block with sound goes out
// at once with what waited before it; and the wait is longer than any service's pause before it
// ends a turn, so the pause after a line still goes out block by block.
class SilenceBatch {
 public:
  static constexpr double kQuietPeak = 0.003;  // -50 dBFS, under a microphone's hiss in a quiet room
  static constexpr int kQuietAfterMs = 3000;
  static constexpr int kBatchMs = 500;

  // The audio to send now, or none while a batch fills.
  QByteArray add(const std::int16_t* samples, std::size_t count) {
    silentFrames_ = core::audio::peakLevel(samples, count) > kQuietPeak ? 0 : silentFrames_ + count;
    pending_.append(reinterpret_cast<const char*>(samples), static_cast<qsizetype>(count * 2));
    const bool quiet = silentFrames_ >= std::size_t(core::audio::kSampleRate) * kQuietAfterMs / 1000;
    if (quiet && pending_.size() < core::audio::kSampleRate * kBatchMs / 1000 * 2) return {};
    return std::exchange(pending_, QByteArray());
  }

 private:
  std::size_t silentFrames_ = 0;
  QByteArray pending_;
};
}  // namespace

struct Pipeline::Channel {
  std::string speaker;
  Recognizer* recognizer = nullptr;  // owned by the network thread's event loop
  std::unique_ptr<core::audio::Capture> capture;
};

Pipeline::Pipeline(PipelineConfig config) : config_(std::move(config)), token_(config_.token) {
  auto check = [](const Source& s, const char* channel) {
    if (!s.key || s.key->empty())
      throw PipelineError(std::string("No speech-recognition key for the ") + channel + ".");
  };
  check(config_.mic, "microphone");
  if (!config_.phoneMic) check(config_.system, "system audio");
}

Pipeline::~Pipeline() { stop(); }

std::optional<std::string> Pipeline::sessionToken() const {
  std::lock_guard lock(mutex_);
  return token_;
}

void Pipeline::setSessionToken(std::string token) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
}

void Pipeline::watchSessionEnd(OnSessionEnd onEnd) {
  std::lock_guard lock(mutex_);
  onEnd_ = std::move(onEnd);
  if (endPending_ && onEnd_) {
    endPending_ = false;
    onEnd_();
  }
}

void Pipeline::start(OnTurn onTurn, OnError onError, std::function<void()> onDone, bool micOnly) {
  begin(std::move(onTurn), std::move(onError), std::move(onDone), !micOnly, false);
}

void Pipeline::startFedMic(OnTurn onTurn, OnError onError, std::function<void()> onDone, bool withSystem) {
  begin(std::move(onTurn), std::move(onError), std::move(onDone), withSystem, true);
}

void Pipeline::feedMic(const std::int16_t* samples, std::size_t count) {
  if (stopped_ || count == 0) return;
  std::lock_guard lock(mutex_);
  if (!fedRecognizer_) return;
  // The phone's decoder hands over 20 ms at a time; it goes on in the blocks the capture uses.
  fedPending_.append(reinterpret_cast<const char*>(samples), static_cast<qsizetype>(count * 2));
  if (fedPending_.size() < core::audio::kSampleRate * kStreamBlockMs / 1000 * 2) return;
  fedRecognizer_->pushAudio(std::exchange(fedPending_, QByteArray()));
}

void Pipeline::begin(OnTurn onTurn, OnError onError, std::function<void()> onDone, bool withSystem, bool fedMic) {
  {
    std::lock_guard life(lifecycle_);
    if (stopped_) {
      // Stopped before it began: the stream ends at once, as after a stop.
      if (onDone) onDone();
      return;
    }
    if (started_.exchange(true)) {
      if (onError) onError("The pipeline is already running.");
      return;
    }
    {
      std::lock_guard lock(mutex_);
      onTurn_ = std::move(onTurn);
      onError_ = std::move(onError);
      onDone_ = std::move(onDone);
    }
    thread_ = new QThread;
    thread_->setObjectName("asr");
    thread_->start();
  }
  // Each step runs under the lifecycle lock and only while no stop has come; a stop between two
  // steps tears down what the earlier ones built, and the later ones never run.
  struct Step {
    const char* name;
    bool mic;
  };
  std::vector<Step> steps{{"microphone", true}};
  if (withSystem) steps.push_back({"system audio", false});
  for (const Step& step : steps) {
    std::optional<std::string> failure;
    OnError report;
    {
      std::lock_guard life(lifecycle_);
      if (stopped_) return;
      auto ch = std::make_unique<Channel>();
      ch->speaker = step.mic ? kCandidate : kInterviewer;
      Channel& channel = *ch;
      // Listed before it opens, so that a teardown also finds a half-built channel.
      channels_.push_back(std::move(ch));
      try {
        openChannel(channel, step.mic ? config_.mic : config_.system, step.mic, step.mic && fedMic);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (failure) {
        // The error ends the stream; stop() must not end it as finished first.
        {
          std::lock_guard lock(mutex_);
          report = std::move(onError_);
          onDone_ = nullptr;
        }
        stopped_ = true;
        teardownLocked();
      }
    }
    if (failure) {
      if (report) report(*failure);
      return;
    }
    if (config_.afterStep) config_.afterStep(step.name);
  }
}

void Pipeline::openChannel(Channel& ch, const Source& src, bool mic, bool fed) {
  StreamConfig cfg;
  cfg.provider = src.model;
  cfg.key = src.key.value_or("");
  cfg.language = src.language;
  const std::string speaker = ch.speaker;
  // On a shared microphone each turn is labelled by whose voice it was.
  auto filter = core::voice::TurnFilter::forSource(src.voiceFilter, src.voiceModelPath, src.voiceProfile);
  auto* rec = new Recognizer(
      cfg, providerBaseUrl(src.model), config_.recognizer,
      [this, speaker, filter](const Event& e) {
        if (stopped_) return;
        const bool isFinal = e.type == Event::Type::final_;
        const std::string who = filter ? (filter->isUser(isFinal) ? kCandidate : kInterviewer) : speaker;
        std::lock_guard lock(mutex_);
        if (onTurn_) onTurn_(Turn{who, e.text, isFinal});
      },
      [this](const std::string& why) { channelLost(why); });
  rec->moveToThread(thread_);
  ch.recognizer = rec;
  rec->startAsync();
  if (fed) {
    std::lock_guard lock(mutex_);
    fedRecognizer_ = rec;
    return;
  }
  ch.capture = core::audio::Capture::open(
      mic ? core::audio::Kind::microphone : core::audio::Kind::systemAudio,
      mic ? config_.micDeviceId : config_.systemDeviceId,
      // The capture's callbacks run one at a time, on the sound server's thread.
      [rec, filter, batch = SilenceBatch()](const std::int16_t* s, std::size_t n) mutable {
        if (filter) filter->push(s, n);
        if (QByteArray audio = batch.add(s, n); !audio.isEmpty()) rec->pushAudio(std::move(audio));
      },
      // The sound server going away is a lost channel too: the session cannot go on hearing.
      [this](const std::string& why) { channelLost(why); }, kStreamBlockMs);
}

void Pipeline::channelLost(const std::string& why) {
  (void)why;
  if (stopped_ || lost_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  if (onEnd_)
    onEnd_();
  else
    endPending_ = true;
}

void Pipeline::stop() {
  if (stopped_.exchange(true)) return;
  std::function<void()> done;
  {
    std::lock_guard life(lifecycle_);
    teardownLocked();
    std::lock_guard lock(mutex_);
    done = std::exchange(onDone_, nullptr);
  }
  if (done) done();
}

void Pipeline::teardownLocked() {
  for (auto& ch : channels_)
    if (ch->capture) ch->capture->stop();
  {
    std::lock_guard lock(mutex_);
    fedRecognizer_ = nullptr;
    fedPending_.clear();
  }
  for (auto& ch : channels_) {
    if (ch->recognizer) {
      ch->recognizer->stopBlocking();
      ch->recognizer->deleteLater();
      ch->recognizer = nullptr;
    }
  }
  if (thread_) {
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
  }
  channels_.clear();
  std::lock_guard lock(mutex_);
  onTurn_ = nullptr;
  onError_ = nullptr;
  onEnd_ = nullptr;
}

}  // namespace core::asr
