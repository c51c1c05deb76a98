// Plugs capture, levels and the live pipeline into the bridge's operations.
#include "asr/pipeline.h"
#include "audio/pulse.h"
#include "bridge/operations.h"
#include "companion/link.h"

#include <memory>
#include <mutex>
#include <vector>

namespace core {
namespace {

audio::Kind kindOf(AudioStreamKind k) {
  return k == AudioStreamKind::microphone ? audio::Kind::microphone : audio::Kind::systemAudio;
}

asr::Source sourceOf(const AsrSource& s) {
  asr::Source out;
  // The provider crosses by number, so both enumerations must keep the same order: 1 becomes
  // soniox.
  out.model = static_cast<asr::Provider>(static_cast<std::int32_t>(s.model));
  out.key = s.key;
  out.voiceFilter = s.voiceFilter;
  out.voiceModelPath = s.voiceModelPath;
  out.voiceProfile = s.voiceProfile;
  out.language = s.language;
  return out;
}

// Each call of levels() opens a meter of its own and keeps it in running_ beside its sink. stop()
// is final: a stream requested afterwards is closed at once.
class LevelMonitor final : public AudioMonitor {
 public:
  void levels(AudioStreamKind kind, const std::optional<std::string>& deviceId, SinkPtr<ValueChunk> sink) override {
    std::unique_ptr<audio::LevelMeter> meter;
    try {
      // The meter's callbacks hold the sink only weakly; running_ is what keeps it for the stream.
      // Levels that find the sink gone are dropped.
      std::weak_ptr<StreamSink<ValueChunk>> weak = sink;
      meter = std::make_unique<audio::LevelMeter>(
          kindOf(kind), deviceId,
          [weak](const std::vector<double>& levels) {
            // One post for the levels of a read, so the UI wakes once for them.
            std::vector<ValueChunk> chunks;
            chunks.reserve(levels.size());
            for (double level : levels) chunks.push_back(ValueChunk{level, std::nullopt});
            if (auto s = weak.lock()) s->addAll(chunks);
          },
          [weak](const std::string& why) {
            if (auto s = weak.lock()) s->fail(why);
          });
    } catch (const std::exception& e) {
      // A meter that cannot be opened is reported by this exception, and nothing has been added to
      // running_ yet.
      throw CoreError(e.what());
    }
    std::lock_guard lock(mutex_);
    // Opening a meter waits for the sound server, so it happens before the lock is taken and
    // stop() may run meanwhile. That stop() has already emptied the list, and a meter added now
    // would run on until the monitor is destroyed.
    if (stopped_) {
      meter->stop();
      sink->close();
      return;
    }
    running_.push_back({std::move(meter), sink});
  }

  // Ends every level stream of this monitor.
  void stop() override {
    std::vector<Running> running;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      // Taking the list out under the lock lets the meters be stopped without it, so a concurrent
      // levels() is not held up by the sound server. A second stop(), such as the destructor's,
      // finds the list empty.
      running.swap(running_);
    }
    for (auto& r : running) {
      // The meter stops before its sink closes: once its stop() returns it delivers no more
      // levels, so none can follow the end of the stream.
      r.meter->stop();
      r.sink->close();
    }
  }
  ~LevelMonitor() override { stop(); }

 private:
  struct Running {
    std::unique_ptr<audio::LevelMeter> meter;
    SinkPtr<ValueChunk> sink;
  };
  std::mutex mutex_;
  std::vector<Running> running_;
  bool stopped_ = false;
};

// Joins the speech pipeline to the phone link and turns the pipeline's callbacks into stream
// chunks. Those callbacks hold their sink strongly, so it lives at least as long as they do.
class LivePipeline final : public Pipeline {
 public:
  explicit LivePipeline(asr::PipelineConfig cfg) : pipeline_(std::move(cfg)) {}
  ~LivePipeline() override {
    // The feed calls into pipeline_, so it is taken away before the pipeline stops.
    companion_.setMicFeed(nullptr);
    pipeline_.stop();
  }

  void start(SinkPtr<AudioTurnChunk> sink) override { run(std::move(sink), false); }
  void startMicOnly(SinkPtr<AudioTurnChunk> sink) override { run(std::move(sink), true); }

  void watchSessionEnd(SinkPtr<SessionEndChunk> sink) override {
    // This stream carries a single chunk, with transcriptionLost as the reason, and then ends.
    pipeline_.watchSessionEnd([sink] {
      sink->add(SessionEndChunk{SessionEndReason::transcriptionLost, std::nullopt});
      sink->close();
    });
  }
  void setSessionToken(const std::string& token) override { pipeline_.setSessionToken(token); }
  void stop() override {
    companion_.setMicFeed(nullptr);
    pipeline_.stop();
  }

  // The phone: its peer connection, protocol and audio live in the companion link.
  void startRemoteMic(SinkPtr<AudioTurnChunk> sink, bool onHeadphones) override {
    (void)onHeadphones;  // the phone's channel is the candidate's either way; the voice filter separates
    // System audio is captured beside the phone only if its source has a key; an absent key and an
    // empty one both give false.
    const bool withSystem = pipeline_.config().system.key && !pipeline_.config().system.key->empty();
    // The feed captures a plain this, so it must not outlive the object; stop() and the destructor
    // both remove it.
    companion_.setMicFeed([this](const std::int16_t* s, std::size_t n) { pipeline_.feedMic(s, n); });
    pipeline_.startFedMic(
        [sink](const asr::Turn& t) {
          sink->add(AudioTurnChunk{AudioTurn{t.speaker, t.text, t.isFinal}, std::nullopt});
        },
        [sink](const std::string& why) { sink->fail(why); }, [sink] { sink->close(); }, withSystem);
  }
  // The companion calls below go straight to the link and leave the microphone feed as it is.
  // Closing the link therefore does not stop the pipeline; that takes stop().
  std::string companionAnswer(const std::string& offer) override { return companion_.answer(offer); }
  void companionAddIce(const std::string& candidate) override { companion_.addIce(candidate); }
  void companionClose() override { companion_.close(); }
  void companionEvents(SinkPtr<RemoteEventChunk> sink) override { companion_.events(std::move(sink)); }
  void companionLocalIce(SinkPtr<std::string> sink) override { companion_.localIce(std::move(sink)); }
  RemoteAudioStatus remoteAudioStatus() override { return companion_.audioStatus(); }
  void sendRemoteNotice(const std::string& text) override { companion_.sendNotice(text); }
  void setRemoteControls(const std::vector<RemoteControl>& controls) override { companion_.setControls(controls); }

 private:
  // Shared by start and startMicOnly, which differ only in the flag. The three callbacks pass on a
  // turn, a failure with its reason, and the end of the stream.
  void run(SinkPtr<AudioTurnChunk> sink, bool micOnly) {
    pipeline_.start(
        [sink](const asr::Turn& t) {
          sink->add(AudioTurnChunk{AudioTurn{t.speaker, t.text, t.isFinal}, std::nullopt});
        },
        [sink](const std::string& why) { sink->fail(why); }, [sink] { sink->close(); }, micOnly);
  }
  asr::Pipeline pipeline_;
  companion::Link companion_;  // declared last: gone first, so its audio never reaches a stopped pipeline
};

}  // namespace

// Each listing opens a connection of its own and blocks the caller until the server has answered.
CORE_REGISTER_OPERATION(listAudioDevices, [](AudioStreamKind kind) {
  try {
    std::vector<AudioDevice> out;
    for (const auto& d : audio::listDevices(kindOf(kind))) out.push_back(AudioDevice{d.id, d.name, d.isDefault});
    return out;
  } catch (const std::exception& e) {
    throw CoreError(e.what());
  }
});

// Letting go of the last reference also ends the level streams, through the monitor's destructor.
CORE_REGISTER_OPERATION(audioMonitorNew,
                        []() -> std::shared_ptr<AudioMonitor> { return std::make_shared<LevelMonitor>(); });

CORE_REGISTER_OPERATION(pipelineHandleNew,
                        [](const AsrSource& system, const AsrSource& mic, const OptString& token,
                           const OptString& sessionId, const OptString& systemDeviceId, const OptString& micDeviceId,
                           bool phoneMic) -> std::shared_ptr<Pipeline> {
                          asr::PipelineConfig cfg;
                          // The two sources are converted separately, so system audio and
                          // microphone may use different providers, keys and languages.
                          cfg.system = sourceOf(system);
                          cfg.mic = sourceOf(mic);
                          cfg.token = token;
                          cfg.sessionId = sessionId;
                          cfg.systemDeviceId = systemDeviceId;
                          cfg.micDeviceId = micDeviceId;
                          cfg.phoneMic = phoneMic;
                          // The try covers the construction of both the pipeline and the phone
                          // link, so a standard exception from either reaches the caller as a
                          // CoreError.
                          try {
                            return std::make_shared<LivePipeline>(std::move(cfg));
                          } catch (const std::exception& e) {
                            throw CoreError(e.what());
                          }
                        });

}  // namespace core
