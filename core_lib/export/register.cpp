// Plugs the Word export into the bridge's operation table.
#include "bridge/operations.h"
#include "export/docx_export.h"
#include "net/service_error.h"

CORE_REGISTER_OPERATION(buildDocxExport, [](const std::string& title, const std::string& metaLine,
                                            const std::vector<core::SessionExportBlock>& blocks,
                                            const std::vector<core::SessionExportNode>& nodes) {
  // The exporter has its own block and node types, so the bridge records are copied field by
  // field, images included. A field added to both sides must also be copied here.
  std::vector<core::docx::ExportBlock> b;
  b.reserve(blocks.size());
  for (const auto& block : blocks) b.push_back({block.label, block.text});
  std::vector<core::docx::ExportNode> n;
  n.reserve(nodes.size());
  for (const auto& node : nodes) n.push_back({node.speaker, node.text, node.images});
  try {
    return core::docx::buildDocxExport(title, metaLine, b, n);
  } catch (const core::net::ServiceError& e) {
    // Only ServiceError is translated, with its message kept; any other exception passes through
    // unchanged.
    throw core::CoreError(e.what());
  }
});
