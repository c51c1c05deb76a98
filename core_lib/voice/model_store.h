// Where the voice-matching model lives and how it gets there: downloaded from the backend, checked
// against the size and SHA-256 the core was built with, and only then moved into place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace core::voice {

struct ModelPin {
  std::uint64_t bytes = 0;
  std::string sha256;  // lower-case hex
};

// The model this build accepts.
ModelPin pinnedModel();
// <data directory>/voice/speaker-model.bin; the directory is created when missing.
std::string installedModelPath();
// The backend's address of the model file.
std::string modelUrl();

// True when the file has the pinned size and checksum.
bool isInstalled(const std::string& path, const ModelPin& pin);

// Downloads into "<path>.part" and renames it to path only once the whole file matches the pin;
// anything else removes the partial file and throws core::CoreError. progress gets values in
// [0, 1] as bytes arrive; cancelled is polled while waiting.
void downloadModel(const std::string& url, const std::string& path, const ModelPin& pin,
                   const std::function<void(double)>& progress, const std::function<bool()>& cancelled);

}  // namespace core::voice
