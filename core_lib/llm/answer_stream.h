// Answers and summaries through the backend. The answer request JSON of the UI program is posted
// as it came, with its images (data URLs) and the optional model, to the streaming endpoint; the
// event stream is decoded piece by piece. Blocking: call from the core's worker threads.
#pragma once

#include "net/http_client.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace core::proxy {
class BackendClient;
}

namespace core::llm {

struct ChatCallbacks {
  std::function<void(std::string delta)> onDelta;
  // Called at most once; after it no piece follows.
  std::function<void(std::string message)> onError;
  net::CancelCheck cancelled;
};

// Summaries of texts longer than this are refused before any request ("too long").
inline constexpr std::size_t kMaxSummaryChars = 200'000;

// Streams the answer: every piece in order, then returns; any failure (before or during the
// stream) ends in exactly one onError call, never in a silent end. Returns quietly on cancel.
void streamPrompt(const proxy::BackendClient& backend, const std::string& token, const std::string& requestJson,
                  const std::vector<std::string>& images, const std::optional<std::string>& model,
                  const ChatCallbacks& callbacks);

std::string summarizeText(const proxy::BackendClient& backend, const std::string& token, const std::string& text,
                          const std::string& kind);
// Extracts the document's text, then summarises it.
std::string summarizeDocument(const proxy::BackendClient& backend, const std::string& token,
                              const std::string& filePath, const std::string& kind);

}  // namespace core::llm
