// A test build of the native core whose calls are scripted by the test. It exports the same
// bridgegen_* entry points as core_lib, plus the vt_fake_* control functions below. A test loads
// it through CoreLib (VANTRELLE_CORE_LIB_DIR names its folder) and drives it with FakeCore.
//
// A response is a list of steps. Synchronous calls return the first frame step (after the
// delays before it). Asynchronous calls post each frame step to the reply port. Streaming calls
// post each step to the item port. A call with no response scripted runs the real operation
// table, where nothing is registered: it fails as not available.
#pragma once

#include <cstdint>

extern "C" {

enum VtFakeStepKind : std::int32_t {
  kVtFakeFrame = 0,            // data: one frame (action byte, payload)
  kVtFakeNotBytes = 1,         // a message that is not a byte array
  kVtFakeNewPipeline = 2,      // success carrying a new PipelineHandle
  kVtFakeNewAudioMonitor = 3,  // success carrying a new AudioMonitor
  kVtFakeGate = 4              // posts nothing; the later steps wait for vt_fake_open_gate()
};

struct VtFakeStep {
  std::int32_t delayMs;
  std::int32_t kind;
  const std::uint8_t* data;
  std::int32_t length;
};

struct VtFakeStats {
  std::int64_t buffersAllocated;
  std::int64_t syncResultsOutstanding;
  std::int64_t lastBufferLength;
  std::int64_t lastDataLength;
  std::int64_t refusedPosts;  // posts the UI side refused (closed ports)
  std::int64_t acceptedPosts;
  std::uint64_t lastHandle;  // address of the last handle a step created
};

struct VtFakeHandleStats {
  std::int64_t count;  // 0 once released
  std::int64_t increments;
  std::int64_t decrements;
};

void vt_fake_reset();
void vt_fake_set_interface_hash(std::int32_t hash);  // 0: the real hash
void vt_fake_push(std::int32_t id, const VtFakeStep* steps, std::int32_t count);
// Lets every response waiting at a gate go on, until the next reset.
void vt_fake_open_gate();
void vt_fake_set_default(std::int32_t id, const VtFakeStep* steps, std::int32_t count);
std::int32_t vt_fake_calls(std::int32_t id);
// Copies the argument bytes of the last call of id; returns their length (-1: none).
std::int32_t vt_fake_last_args(std::int32_t id, std::uint8_t* out, std::int32_t capacity);
void vt_fake_stats(VtFakeStats* out);
void vt_fake_handle_stats(std::uint64_t address, VtFakeHandleStats* out);
}
