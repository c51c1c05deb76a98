// Capture from the sound server (PulseAudio, which PipeWire desktops also serve): device lists,
// 16 kHz mono 16-bit capture of a source or of an output's monitor, and input levels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace core::audio {

// Wire order of the capture kinds: microphone 0, systemAudio 1.
enum class Kind : std::int32_t { microphone = 0, systemAudio = 1 };

struct Device {
  std::string id;    // the server's name of the source (microphone) or the output (system audio)
  std::string name;  // shown to the user
  bool isDefault = false;
};

class AudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kSampleRate = 16000;

// The devices of one kind; system audio lists outputs, whose monitors carry what the computer plays.
std::vector<Device> listDevices(Kind kind);

// The capture source for a kind and an optional pinned device; a pinned device that no longer
// exists falls back to the default of its kind.
std::string resolveSource(Kind kind, const std::optional<std::string>& deviceId);

// Largest absolute sample of a block as a linear amplitude (1.0 = full scale).
double peakLevel(const std::int16_t* samples, std::size_t count);

// One running capture. Callbacks run on the sound server's thread, which every capture of the
// process shares with its connection to the server; keep them short.
class Capture {
 public:
  using OnData = std::function<void(const std::int16_t* samples, std::size_t count)>;
  using OnFail = std::function<void(const std::string& message)>;

  // Opens the capture; throws AudioError when the server cannot be reached or refuses the stream.
  // onData gets blocks of at least blockMs, about every blockMs, however small the pieces the
  // server hands over: what the server sent is read once a block, not as each piece arrives.
  static std::unique_ptr<Capture> open(Kind kind, const std::optional<std::string>& deviceId, OnData onData,
                                       OnFail onFail, int blockMs = 20);
  virtual ~Capture() = default;
  // Idempotent; once it returns, no callback runs again.
  virtual void stop() = 0;
  virtual std::string source() const = 0;
};

// Levels of one kind and device at a steady rate while running: the peak of every 40 ms as the
// sound server measures it, handed on together as each read brings them (three at a time).
class LevelMeter {
 public:
  using OnLevels = std::function<void(const std::vector<double>& levels)>;
  LevelMeter(Kind kind, const std::optional<std::string>& deviceId, OnLevels onLevels, Capture::OnFail onFail);
  ~LevelMeter();
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<Capture> capture_;
};

}  // namespace core::audio
