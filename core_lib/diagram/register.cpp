// Plugs the diagram layout into the bridge: a source that cannot be laid out fails with its message.
#include "bridge/operations.h"
#include "diagram/mermaid.h"

CORE_REGISTER_OPERATION(parseMermaid, [](const std::string& source) {
  try {
    return core::diagram::parseMermaid(source);
  } catch (const core::diagram::MermaidError& e) {
    throw core::CoreError(e.what());
  }
});
