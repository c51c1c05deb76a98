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

// What a capture with quiet blocks counts as silence: no sample above kQuietPeak (-50 dBFS, under
// a microphone's hiss in a quiet room) for kQuietAfterMs. The wait is longer than any speech
// service's pause before it ends a turn, so the pause after a line still goes out in short blocks.
inline constexpr double kQuietPeak = 0.003;
inline constexpr int kQuietAfterMs = 3000;

// One running capture. Callbacks run on the sound server's thread, which every capture of the
// process shares with its connection to the server; keep them short.
class Capture {
 public:
  using OnData = std::function<void(const std::int16_t* samples, std::size_t count)>;
  using OnFail = std::function<void(const std::string& message)>;

  // Opens the capture; throws AudioError when the server cannot be reached or refuses the stream.
  // onData gets blocks of at least blockMs, about every blockMs, however small the pieces the
  // server hands over: what the server sent is read once a block, not as each piece arrives.
  // With quietBlockMs, a capture that has heard only silence for kQuietAfterMs reads and hands on
  // blocks of quietBlockMs instead, until a block with sound in it brings back blockMs; nothing
  // is dropped either way, the first sound after silence only comes up to a quiet block later.
  static std::unique_ptr<Capture> open(Kind kind, const std::optional<std::string>& deviceId, OnData onData,
                                       OnFail onFail, int blockMs = 20, int quietBlockMs = 0);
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
