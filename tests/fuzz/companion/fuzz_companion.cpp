// The desktop's decoder of phone messages, with the photo assembler behind it: every input is
// either used or refused, never a crash, a hang or an unbounded allocation.
#include "companion/protocol.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace core::companion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static PhotoAssembler assembler;  // kept across inputs, as across the messages of one call
  // One input may hold several messages, split at newlines, so chunk sequences are reached.
  std::string_view all(reinterpret_cast<const char*>(data), size);
  while (!all.empty()) {
    const std::size_t cut = all.find('\n');
    const std::string_view text = all.substr(0, cut);
    Message m = decodePhoneMessage(text);
    if (auto* chunk = std::get_if<PhotoChunk>(&m)) {
      auto r = assembler.add(std::move(*chunk));
      if (r.photo && (r.photo->size() > kMaxPhotoBytes || (*r.photo)[0] != 0xFF)) __builtin_trap();
    }
    (void)decodeDesktopMessage(text);
    if (cut == std::string_view::npos) break;
    all.remove_prefix(cut + 1);
  }
  return 0;
}
