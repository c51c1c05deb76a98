// The live capture-and-recognition pipeline of one session: the microphone and the system audio
// captured apart, each streamed to its provider, recognised turns handed out as they arrive.
#pragma once

#include "asr/protocol.h"
#include "asr/recognizer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QThread;

namespace core::audio {
class Capture;
}

namespace core::asr {

struct Source {
  Provider model = Provider::deepgram;
  std::optional<std::string> key;
  bool voiceFilter = false;
  std::optional<std::string> voiceModelPath;
  std::optional<std::vector<float>> voiceProfile;
  std::optional<std::string> language;
};

struct Turn {
  std::string speaker;  // "Candidate" is the user; the system audio is the interviewer
  std::string text;
  bool isFinal = false;
};

inline constexpr const char* kCandidate = "Candidate";
inline constexpr const char* kInterviewer = "Interviewer";

class PipelineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PipelineConfig {
  Source system;
  Source mic;
  std::optional<std::string> token;
  std::optional<std::string> sessionId;
  std::optional<std::string> systemDeviceId;
  std::optional<std::string> micDeviceId;
  bool phoneMic = false;
  RecognizerOptions recognizer;  // tests shorten the back-off
  // Test seam: called on start's thread after each channel is up ("microphone", "system audio").
  std::function<void(const char* step)> afterStep;
};

class Pipeline {
 public:
  using OnTurn = std::function<void(const Turn&)>;
  using OnError = std::function<void(const std::string&)>;
  using OnSessionEnd = std::function<void()>;  // the transcription was lost for good

  // Only checks the configuration (no I/O: it runs on the UI thread). Throws PipelineError.
  explicit Pipeline(PipelineConfig config);
  ~Pipeline();

  // Starts capture and recognition of both channels, or of the microphone alone; runs on a worker
  // while stop() may come from another thread at any point. A failure to open a device is
  // reported through onError (not onDone) and ends the turn stream; what was started is stopped.
  void start(OnTurn onTurn, OnError onError, std::function<void()> onDone, bool micOnly);
  // As start, with the microphone channel fed through feedMic (the phone) instead of captured;
  // the system audio is captured too when withSystem is set.
  void startFedMic(OnTurn onTurn, OnError onError, std::function<void()> onDone, bool withSystem);
  // 16 kHz mono samples for a fed microphone channel; dropped otherwise. Any thread.
  void feedMic(const std::int16_t* samples, std::size_t count);
  void watchSessionEnd(OnSessionEnd onEnd);
  void setSessionToken(std::string token);
  // Idempotent; once it returns nothing is posted again.
  void stop();

  std::optional<std::string> sessionToken() const;
  const PipelineConfig& config() const { return config_; }

 private:
  struct Channel;
  void begin(OnTurn onTurn, OnError onError, std::function<void()> onDone, bool withSystem, bool fedMic);
  void openChannel(Channel& ch, const Source& src, bool mic, bool fed);
  void channelLost(const std::string& why);
  // Stops and frees every channel and the network thread; the caller holds lifecycle_.
  void teardownLocked();

  PipelineConfig config_;
  std::mutex lifecycle_;      // start's steps and stop's teardown, one at a time
  mutable std::mutex mutex_;  // the callbacks and the token
  std::optional<std::string> token_;
  OnTurn onTurn_;
  OnError onError_;
  std::function<void()> onDone_;
  OnSessionEnd onEnd_;
  bool endPending_ = false;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> lost_{false};
  QThread* thread_ = nullptr;
  std::vector<std::unique_ptr<Channel>> channels_;
  Recognizer* fedRecognizer_ = nullptr;  // guarded by mutex_
  QByteArray fedPending_;                // fed audio not yet a whole block; guarded by mutex_
};

}  // namespace core::asr
