/*
 * Blocks the calling thread while capture callbacks fill one mutex-guarded buffer, then turns the
 * recorded samples into a speaker embedding. The callbacks and the waiting function share the
 * samples, a failure text and a condition variable; a full buffer or a reported failure ends the
 * wait. Every failure caught here is rethrown as CoreError.
 */
#include "voice/enrol.h"

#include "audio/pulse.h"
#include "bridge/operations.h"
#include "voice/speaker_model.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace core::voice {

std::vector<std::int16_t> recordMicrophone(const std::optional<std::string>& deviceId, std::uint32_t seconds) {
  if (seconds == 0 || seconds > 120) throw CoreError("A voice sample is between 1 and 120 seconds long.");
  const std::size_t want = std::size_t(seconds) * kSampleRate;
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::int16_t> samples;
    std::optional<std::string> failure;
  };
  // Each callback holds its own reference, so this state outlives the function if the capture lets
  // go of them late.
  auto shared = std::make_shared<Shared>();
  shared->samples.reserve(want);
  std::unique_ptr<audio::Capture> capture;
  try {
    capture = audio::Capture::open(
        audio::Kind::microphone, deviceId,
        [shared, want](const std::int16_t* s, std::size_t n) {
          std::lock_guard lock(shared->m);
          // Takes no more than is still missing: with 48000 wanted and 47900 stored, a piece of
          // 160 gives 100, and later pieces give 0.
          const std::size_t take = std::min(n, want - std::min(want, shared->samples.size()));
          shared->samples.insert(shared->samples.end(), s, s + take);
          if (shared->samples.size() >= want) shared->cv.notify_all();
        },
        [shared](const std::string& why) {
          std::lock_guard lock(shared->m);
          shared->failure = why;
          shared->cv.notify_all();
        });
  } catch (const std::exception& e) {
    throw CoreError(e.what());
  }
  std::unique_lock lock(shared->m);
  // The predicate covers a notification sent before the wait began. The five extra seconds leave
  // room for a slow start.
  const bool done = shared->cv.wait_for(lock, std::chrono::seconds(seconds + 5),
                                        [&] { return shared->samples.size() >= want || shared->failure; });
  // Released before stopping, so that a callback waiting for the mutex can finish.
  lock.unlock();
  capture->stop();
  std::lock_guard after(shared->m);
  if (shared->failure) throw CoreError("The microphone stopped: " + *shared->failure);
  if (!done) throw CoreError("The microphone delivered no sound.");
  return std::move(shared->samples);
}

std::vector<float> enrol(const std::string& modelPath, const std::optional<std::string>& deviceId,
                         std::uint32_t seconds) {
  SpeakerModel model;
  try {
    // Loaded before recording, so a missing or damaged model fails before anyone has to speak.
    model = SpeakerModel::load(modelPath);
  } catch (const ModelError& e) {
    throw CoreError(e.what());
  }
  const auto samples = recordMicrophone(deviceId, seconds);
  auto embedding = model.embed(samples.data(), samples.size());
  if (embedding.empty())
    throw CoreError("Too little speech was heard. Keep talking for the whole recording and try again.");
  return embedding;
}

}  // namespace core::voice
