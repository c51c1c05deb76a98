// Decodes arbitrary bytes as the UI side's result frames and records, and as the core's argument
// buffers. The first byte picks what; nothing may crash, leak or trip a sanitizer.
#include "native/bridge_generated.h"

#include "bridge/codec.h"
#include "bridge/dispatcher.h"

#include <cstdint>
#include <cstdlib>

namespace {

template <typename T>
void uiFrame(const std::uint8_t* d, std::size_t n) {
  try {
    native::bridge::FrameReader r = native::bridge::checkFrame(d, n, true);
    T value = native::bridge::Codec<T>::decode(r);
    (void)(value == value);
  } catch (const std::exception&) {
  }
}

template <typename T>
void coreValue(const std::uint8_t* d, std::size_t n) {
  try {
    core::wire::Reader r(d, n);
    T value = core::wire::decode<T>(r);
    core::wire::Writer w;
    core::wire::encode(w, value);
  } catch (const core::wire::DecodeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t* d = data + 1;
  std::size_t n = size - 1;
  switch (data[0] % 12) {
    case 0:
      uiFrame<native::DiagramLayout>(d, n);
      break;
    case 1:
      uiFrame<native::AudioTurnChunk>(d, n);
      break;
    case 2:
      uiFrame<native::RemoteEventChunk>(d, n);
      break;
    case 3:
      uiFrame<native::List<native::AudioDevice>>(d, n);
      break;
    case 4:
      uiFrame<std::optional<native::UpdateInfo>>(d, n);
      break;
    case 5:
      uiFrame<native::ResumePreview>(d, n);
      break;
    case 6:
      uiFrame<native::AsrSessionCredentials>(d, n);
      break;
    case 7:
      uiFrame<native::List<float>>(d, n);
      break;
    case 8:
      uiFrame<native::SessionEndChunk>(d, n);
      break;
    case 9:
      if (n >= 1) {
        // Synchronous dispatch: no operation is registered in this build, so every call is decoded
        // and then answered as not available (or refused as malformed).
        auto frame = core::bridge::dispatchSync(d[0] % 64, d + 1, n - 1);
        if (frame.empty()) std::abort();
      }
      break;
    case 10:
      coreValue<core::AsrSource>(d, n);
      coreValue<std::vector<core::SessionExportNode>>(d, n);
      break;
    default:
      coreValue<std::vector<core::RemoteControl>>(d, n);
      coreValue<core::DiagramLayout>(d, n);
      break;
  }
  return 0;
}
