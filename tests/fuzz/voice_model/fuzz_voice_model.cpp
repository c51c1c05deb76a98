// The voice-matching model file as the core reads it: whatever bytes are on disk are a model or
// refused with ModelError. A model that was read writes back to the same bytes and turns any
// statistics into a finite embedding of unit length (or none).
#include "voice/speaker_model.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  core::voice::SpeakerModel model;
  try {
    model = core::voice::SpeakerModel::parse(bytes);
  } catch (const core::voice::ModelError&) {
    return 0;
  }
  if (model.serialize() != bytes) __builtin_trap();
  std::vector<float> stats(core::voice::kStatDim);
  for (int i = 0; i < core::voice::kStatDim; ++i) stats[i] = float(i % 7) - 3.0f;
  const std::vector<float> e = model.project(stats);
  double norm = 0;
  for (float v : e) {
    if (!std::isfinite(v)) __builtin_trap();
    norm += double(v) * v;
  }
  if (!e.empty() && norm > 0 && std::abs(norm - 1.0) > 1e-3) __builtin_trap();
  return 0;
}
