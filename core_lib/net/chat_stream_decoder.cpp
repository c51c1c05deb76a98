/*
 * Runs parsed SSE events through a chain of checks: UTF-8, the end marker, JSON shape, error
 * fields and finally the content strings inside choices. feed drives that chain through event, and
 * fail is the one route to an error item. The done_ and failed_ flags gate both feed and finish,
 * so no item follows once either is set. finish belongs after the last feed, as it turns a missing
 * end marker into an error.
 */
#include "net/chat_stream_decoder.h"

#include <nlohmann/json.hpp>

namespace core::net {
namespace {

// The text of an error value: a string, or an object with a "message" string.
std::optional<std::string> errorText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object()) {
    auto m = v.find("message");
    if (m != v.end() && m->is_string()) return m->get<std::string>();
    return std::string("The answer service reported an error.");
  }
  return std::nullopt;
}

}  // namespace

void ChatStreamDecoder::fail(std::string message, std::vector<ChatItem>& out) {
  failed_ = true;
  out.push_back(ChatItem{{}, std::move(message)});
}

void ChatStreamDecoder::feed(std::string_view bytes, std::vector<ChatItem>& out) {
  if (ended()) return;
  events_.clear();
  sse_.feed(bytes, events_);
  for (const auto& e : events_) {
    event(e, out);
    if (ended()) return;
  }
  // Checked after the loop, so pieces from events parsed before the fault still reach out; a
  // [DONE] among them returns first and the parser error goes unreported.
  if (sse_.failed()) fail("The answer stream was malformed: " + sse_.error(), out);
}

void ChatStreamDecoder::finish(std::vector<ChatItem>& out) {
  if (ended()) return;
  fail("The answer stream ended before it was complete.", out);
}

void ChatStreamDecoder::event(const SseEvent& e, std::vector<ChatItem>& out) {
  if (!isValidUtf8(e.data)) {
    fail("The answer stream carried text that is not UTF-8.", out);
    return;
  }
  // The marker is not JSON, so it must be caught before the parse, which would reject it as
  // malformed.
  if (e.data == "[DONE]") {
    done_ = true;
    return;
  }
  // The false argument makes bad JSON yield a discarded value instead of an exception.
  const auto doc = nlohmann::json::parse(e.data, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    if (e.type == "error" && !e.data.empty()) {
      fail(e.data, out);
    } else {
      fail("The answer stream carried a malformed event.", out);
    }
    return;
  }
  if (auto err = doc.find("error"); err != doc.end() && !err->is_null()) {
    fail(errorText(*err).value_or("The answer service reported an error."), out);
    return;
  }
  if (e.type == "error") {
    fail("The answer service reported an error.", out);
    return;
  }
  auto choices = doc.find("choices");
  if (choices == doc.end() || !choices->is_array()) {
    fail("The answer stream carried a malformed event.", out);
    return;
  }
  for (const auto& choice : *choices) {
    if (!choice.is_object()) continue;
    auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object()) continue;
    auto content = delta->find("content");
    // A delta such as {"role":"assistant"} has no content and adds nothing, whereas a number as
    // content ends the stream with an error.
    if (content == delta->end() || content->is_null()) continue;
    if (!content->is_string()) {
      fail("The answer stream carried a malformed event.", out);
      return;
    }
    auto text = content->get<std::string>();
    if (!text.empty()) out.push_back(ChatItem{std::move(text), std::nullopt});
  }
}

}  // namespace core::net
