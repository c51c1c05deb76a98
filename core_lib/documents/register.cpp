// Plugs document text into the bridge's operation table.
#include "bridge/operations.h"
#include "documents/document_text.h"
#include "net/service_error.h"

CORE_REGISTER_OPERATION(extractDocumentText, [](const std::string& path) {
  try {
    return core::documents::extractDocumentText(path);
  } catch (const core::net::ServiceError& e) {
    throw core::CoreError(e.what());
  }
});
