// Turns the bytes of a chat-completions event stream (data: {"choices":[{"delta":{"content":..}}]}
// ... data: [DONE]) into answer pieces. Whatever goes wrong — a malformed or oversize event,
// bytes that are not UTF-8, an error event, an end without [DONE] — becomes one error item, after
// which the decoder takes nothing more.
#pragma once

#include "net/sse_parser.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::net {

struct ChatItem {
  std::string delta;
  std::optional<std::string> error;
};

class ChatStreamDecoder {
 public:
  explicit ChatStreamDecoder(std::size_t maxEventBytes = 1u << 20) : sse_(maxEventBytes) {}

  // Appends the items completed by these bytes to out.
  void feed(std::string_view bytes, std::vector<ChatItem>& out);
  // The body ended; appends an error item unless [DONE] came or the decoder already ended.
  void finish(std::vector<ChatItem>& out);

  bool ended() const { return done_ || failed_; }
  bool done() const { return done_; }

 private:
  void event(const SseEvent& e, std::vector<ChatItem>& out);
  void fail(std::string message, std::vector<ChatItem>& out);

  SseParser sse_;
  std::vector<SseEvent> events_;
  bool done_ = false;
  bool failed_ = false;
};

}  // namespace core::net
