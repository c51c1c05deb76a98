// Plugs the voice-matching model, enrolment and the model download into the bridge's operations.
#include "bridge/operations.h"
#include "voice/enrol.h"
#include "voice/model_store.h"

namespace core {

// Comes from the pin, so the size is known before anything is downloaded.
CORE_REGISTER_OPERATION(voiceModelDownloadBytes, []() -> std::uint64_t { return voice::pinnedModel().bytes; });

// Hashes the whole file on each call once the size matches, so it costs a full read.
CORE_REGISTER_OPERATION(voiceModelIsInstalled,
                        []() { return voice::isInstalled(voice::installedModelPath(), voice::pinnedModel()); });

CORE_REGISTER_OPERATION(voiceModelPath, []() { return voice::installedModelPath(); });

// Runs until the download ends, polling the sink for cancellation. downloadModel throws on failure
// or cancellation, so close is reached only after success.
CORE_REGISTER_OPERATION(downloadVoiceModel, [](SinkPtr<ValueChunk> sink) {
  voice::downloadModel(
      voice::modelUrl(), voice::installedModelPath(), voice::pinnedModel(),
      [&sink](double p) {
        sink->add(ValueChunk{p, std::nullopt});
      },
      [&sink] { return sink->cancelled(); });
  sink->close();
});

// Blocks for the whole recording.
CORE_REGISTER_OPERATION(enrollVoiceProfile,
                        [](const std::string& modelPath, const OptString& deviceId, std::uint32_t seconds) {
                          return voice::enrol(modelPath, deviceId, seconds);
                        });

}  // namespace core
