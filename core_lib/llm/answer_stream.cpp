/*
 * Sends answer and summary requests to the backend and turns what comes back into callbacks or a
 * returned string. For an answer, the body is assembled first, then each chunk of the response
 * goes through a decoder whose items are handed on at once, text to onDelta and the first error to
 * onError. Failures of every step meet in one latch, so the caller hears of one at most. Summaries
 * are plain blocking calls that throw instead; a document is first reduced to its text and then
 * takes the same path.
 */
#include "llm/answer_stream.h"

#include "documents/document_text.h"
#include "net/chat_stream_decoder.h"
#include "net/service_error.h"
#include "proxy/backend_client.h"

#include <nlohmann/json.hpp>

namespace core::llm {

using net::ServiceError;
using nlohmann::json;

namespace {

bool isDataUrl(const std::string& s) {
  // rfind from position 0 matches only at the start: "data:image/png;base64,AAAA" passes,
  // "data:text/plain;base64,AAAA" does not.
  return s.rfind("data:image/", 0) == 0 && s.find(";base64,") != std::string::npos;
}

// The request body: the caller's JSON text embedded unchanged, so its key order survives.
std::string answerBody(const std::string& requestJson, const std::vector<std::string>& images,
                       const std::optional<std::string>& model) {
  // The text is pasted in raw below, so it must be one complete JSON value: 1,"x":2 would add a
  // key to the body.
  if (!json::accept(requestJson)) throw ServiceError("The answer request is not valid JSON.");
  json imgs = json::array();
  for (const auto& image : images) {
    if (!isDataUrl(image)) throw ServiceError("An image of the answer request is not a data URL.");
    imgs.push_back(image);
  }
  std::string body = "{\"request\":";
  body += requestJson;
  body += ",\"images\":";
  body += imgs.dump();
  if (model) {
    body += ",\"model\":";
    // Invalid UTF-8 in the model name is replaced rather than making dump() throw.
    body += json(*model).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  body += ",\"stream\":true}";
  return body;
}

}  // namespace

void streamPrompt(const proxy::BackendClient& backend, const std::string& token, const std::string& requestJson,
                  const std::vector<std::string>& images, const std::optional<std::string>& model,
                  const ChatCallbacks& cb) {
  bool errored = false;
  // Only the first message gets through; the flag also makes the cancel check below stop the
  // transfer.
  auto fail = [&](std::string message) {
    if (errored) return;
    errored = true;
    if (cb.onError) cb.onError(std::move(message));
  };
  try {
    auto request = backend.request("POST", "/v1/llm/stream", token);
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Accept", "text/event-stream");
    request.body = answerBody(requestJson, images, model);
    request.totalTimeoutMs = 0;
    request.idleTimeoutMs = 45'000;

    net::ChatStreamDecoder decoder;
    std::vector<net::ChatItem> items;
    bool checkedType = false;
    bool wrongType = false;
    std::string contentType;
    auto deliver = [&] {
      for (auto& item : items) {
        if (item.error) {
          fail(std::move(*item.error));
          // Items decoded after an error are discarded with the clear() below, so no text follows
          // the error.
          break;
        }
        if (cb.onDelta) cb.onDelta(std::move(item.delta));
      }
      items.clear();
    };
    const auto response = net::HttpClient::stream(
        request,
        [&](std::string_view bytes) {
          if (wrongType || decoder.ended()) return;
          if (!checkedType) {
            checkedType = true;
            // An HTML page from a proxy in front of the backend is not an event stream.
            if (bytes.substr(0, 1) == "<") {
              // Only noted here, not reported: the status is judged first, so an HTML page sent
              // with a 502 is told as that HTTP failure.
              wrongType = true;
              return;
            }
          }
          decoder.feed(bytes, items);
          deliver();
        },
        [&] { return errored || decoder.ended() || (cb.cancelled && cb.cancelled()); });
    // The cancel check stops the transfer for three reasons: an error, the end of the stream, or
    // the caller. A stream that ended without being done goes on to the checks below.
    if (response.cancelled) {
      if (decoder.done() || errored) return;
      if (cb.cancelled && cb.cancelled()) return;
    }
    if (errored) return;
    if (response.status >= 400) {
      fail(proxy::errorMessage(response));
      return;
    }
    if (wrongType || (response.status >= 200 && response.status < 300 &&
                      response.contentType.find("text/html") != std::string::npos)) {
      fail("The answer service sent a web page instead of an event stream.");
      return;
    }
    if (response.status < 200 || response.status >= 300) {
      fail("The answer service failed (HTTP " + std::to_string(response.status) + ").");
      return;
    }
    // Lets the decoder close its input; what it still yields, an error included, goes the usual
    // way.
    decoder.finish(items);
    deliver();
  } catch (const std::exception& e) {
    // A body refused by answerBody arrives here as well, before anything was sent.
    fail(e.what());
  }
}

std::string summarizeText(const proxy::BackendClient& backend, const std::string& token, const std::string& text,
                          const std::string& kind) {
  std::size_t chars = 0;
  // Counts UTF-8 characters, not bytes, by skipping continuation bytes (10xxxxxx): "é" is C3 A9
  // and counts once. Exactly kMaxSummaryChars still passes.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  if (chars > kMaxSummaryChars) throw ServiceError("The text is too long to summarize.");
  const json doc = backend.callJson("POST", "/v1/llm/summarize", token, json{{"kind", kind}, {"text", text}});
  if (!doc.is_object() || !doc.contains("summary") || !doc["summary"].is_string())
    throw ServiceError("The backend's answer has no \"summary\".");
  return doc["summary"].get<std::string>();
}

std::string summarizeDocument(const proxy::BackendClient& backend, const std::string& token,
                              const std::string& filePath, const std::string& kind) {
  const std::string text = documents::extractDocumentText(filePath);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) throw ServiceError("The document has no readable text.");
  return summarizeText(backend, token, text, kind);
}

}  // namespace core::llm
