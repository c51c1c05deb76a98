// Recording a voice sample from a sound-server input for a number of seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::voice {

// 16 kHz mono samples of the microphone (a pinned device, or the default input) for `seconds`.
// Throws core::CoreError when the input cannot be opened or stops delivering.
std::vector<std::int16_t> recordMicrophone(const std::optional<std::string>& deviceId, std::uint32_t seconds);

// Records and embeds with the model at modelPath. An utterance with too little speech is a
// failure, never an empty profile.
std::vector<float> enrol(const std::string& modelPath, const std::optional<std::string>& deviceId,
                         std::uint32_t seconds);

}  // namespace core::voice
