// The Word form of a session export: a WordprocessingML document in a zip holding the title, the
// meta line, the context blocks and every transcript line with its speaker and its screenshots
// as inline pictures (JPEG or PNG; other bytes are left out).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core::docx {

struct ExportBlock {
  std::string label;
  std::string text;
};

struct ExportNode {
  std::string speaker;
  std::string text;
  std::vector<std::vector<std::uint8_t>> images;
};

// The .docx bytes. Throws ServiceError when the zip cannot be written.
std::vector<std::uint8_t> buildDocxExport(const std::string& title, const std::string& metaLine,
                                          const std::vector<ExportBlock>& blocks, const std::vector<ExportNode>& nodes);

struct ImageSize {
  int width = 0;
  int height = 0;
  const char* extension = nullptr;  // "jpeg" or "png"; null when the bytes are neither
};
// Reads the pixel size from a JPEG or PNG header without decoding the picture.
ImageSize probeImage(const std::vector<std::uint8_t>& bytes);

}  // namespace core::docx
