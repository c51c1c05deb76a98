// The Word export's picture probe: the size of a screenshot read from its header without decoding
// it. Screenshots come from the phone and from the local database, so any bytes are possible; the
// probe gives a size within bounds or none, and the export takes whatever it gives.
#include "export/docx_export.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  const core::docx::ImageSize probed = core::docx::probeImage(bytes);
  if (probed.extension == nullptr) {
    if (probed.width != 0 || probed.height != 0) __builtin_trap();
  } else {
    if (std::strcmp(probed.extension, "png") != 0 && std::strcmp(probed.extension, "jpeg") != 0) __builtin_trap();
    if (probed.width <= 0 || probed.height <= 0 || probed.width > (1 << 20) || probed.height > (1 << 20))
      __builtin_trap();
  }
  // Now and then the whole export with that picture in it.
  if (data[0] % 8 == 0) {
    const auto docx = core::docx::buildDocxExport("Fuzz", "meta", {{"Notes", "text"}}, {{"Candidate", "hi", {bytes}}});
    if (docx.size() < 4 || docx[0] != 'P' || docx[1] != 'K') __builtin_trap();
  }
  return 0;
}
