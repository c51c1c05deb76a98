// Plugs answers and summaries into the bridge's operation table.
#include "bridge/operations.h"
#include "llm/answer_stream.h"
#include "net/service_error.h"
#include "proxy/backend_client.h"

CORE_REGISTER_OPERATION(llmStreamPrompt, [](const std::string& token, const std::string& requestJson,
                                            const std::vector<std::string>& images, const core::OptString& model,
                                            core::SinkPtr<core::ChatChunk> sink) {
  // The bridge's pool grows while workers block, so the stream is read on this worker.
  core::llm::ChatCallbacks callbacks;
  bool stopped = false;
  callbacks.onDelta = [&](std::string delta) {
    if (!sink->add(core::ChatChunk{std::move(delta), std::nullopt})) stopped = true;
  };
  callbacks.onError = [&](std::string message) { sink->add(core::ChatChunk{std::string(), std::move(message)}); };
  // A refused post is how the bridge learns that the UI stopped listening.
  callbacks.cancelled = [&] { return stopped || sink->cancelled(); };
  core::llm::streamPrompt(core::proxy::BackendClient(), token, requestJson, images, model, callbacks);
  sink->close();
});

CORE_REGISTER_OPERATION(summarizeText, [](const std::string& token, const std::string& text, const std::string& kind) {
  try {
    return core::llm::summarizeText(core::proxy::BackendClient(), token, text, kind);
  } catch (const core::net::ServiceError& e) {
    throw core::CoreError(e.what());
  }
});

CORE_REGISTER_OPERATION(summarizeDocument,
                        [](const std::string& token, const std::string& filePath, const std::string& kind) {
                          try {
                            return core::llm::summarizeDocument(core::proxy::BackendClient(), token, filePath, kind);
                          } catch (const core::net::ServiceError& e) {
                            throw core::CoreError(e.what());
                          }
                        });
