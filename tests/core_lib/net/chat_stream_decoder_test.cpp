/*
 * Checks that a chat completion event stream turns into text items, or into one error item that
 * ends the list. Streams are built as raw bytes, cut into pieces, fed to a decoder and sorted by
 * decode() into deltas and an error, which the table then compares. finish() has to follow the
 * last feed, because only then can a stream that stopped early be told from one still arriving.
 */
#include "net/chat_stream_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using core::net::ChatItem;
using core::net::ChatStreamDecoder;

namespace {

std::string chunk(const std::string& content) {
  return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + content + "\"}}]}\n\n";
}

struct Outcome {
  std::vector<std::string> deltas;
  std::optional<std::string> error;
  int itemsAfterError = 0;
};

// Piece must be above zero or the loop would not advance. An empty stream feeds nothing, so its
// result comes from finish() alone. The 4096-byte limit is what the 8000-character case exceeds.
Outcome decode(const std::string& stream, std::size_t piece, bool finish = true) {
  ChatStreamDecoder decoder(4096);
  std::vector<ChatItem> items;
  for (std::size_t i = 0; i < stream.size(); i += piece) decoder.feed(std::string_view(stream).substr(i, piece), items);
  if (finish) decoder.finish(items);
  Outcome o;
  for (const auto& item : items) {
    // Counted before this item is looked at, so the error itself is not included, while a second
    // error would be.
    if (o.error) ++o.itemsAfterError;
    if (item.error)
      o.error = item.error;
    else
      o.deltas.push_back(item.delta);
  }
  return o;
}

}  // namespace

TEST(ChatStreamDecoder, StreamsToItemsOrErrors) {
  // A delta with a role but no content must yield no item, so the first expected delta is "Hel".
  const std::string role = "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n";
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> deltas;
    const char* errorContains;  // null: the stream ends cleanly
  };
  const std::vector<Case> cases = {
      {"pieces in order",
       role + chunk("Hel") + chunk("lo") + chunk(" \\u00e9") + "data: [DONE]\n\n",
       {"Hel", "lo", " \xC3\xA9"},
       nullptr},
      {"null and empty content skipped",
       "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n\n" + chunk("") + chunk("a") + "data: [DONE]\n\n",
       {"a"},
       nullptr},
      {"missing DONE", chunk("a") + chunk("b"), {"a", "b"}, "ended before it was complete"},
      {"error object mid-stream",
       chunk("a") + "data: {\"error\":{\"message\":\"Upstream overloaded\"}}\n\n" + chunk("never"),
       {"a"},
       "Upstream overloaded"},
      {"error string", "data: {\"error\":\"Invalid or expired session\"}\n\n", {}, "Invalid or expired session"},
      {"error event type", "event: error\ndata: relay gave up\n\n", {}, "relay gave up"},
      {"malformed json", chunk("a") + "data: {\"choices\":[{\"delta\":\n\n", {"a"}, "malformed event"},
      {"truncated mid-event", chunk("a") + "data: {\"choices\":[{\"del", {"a"}, "ended before it was complete"},
      {"non-utf-8 bytes", "data: {\"choices\":[{\"delta\":{\"content\":\"\xFF\xFE\"}}]}\n\n", {}, "not UTF-8"},
      {"overlong utf-8", "data: {\"choices\":[{\"delta\":{\"content\":\"\xC0\xAF\"}}]}\n\n", {}, "not UTF-8"},
      {"content not a string", "data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n\n", {}, "malformed event"},
      {"no choices", "data: {\"id\":\"x\"}\n\n", {}, "malformed event"},
      {"oversize event",
       "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(8000, 'x') + "\"}}]}\n\n",
       {},
       "larger than the limit"},
      {"html page", "<html><body>502 Bad Gateway</body></html>", {}, "ended before it was complete"},
      {"empty body", "", {}, "ended before it was complete"},
  };
  for (const auto& c : cases) {
    // One-byte pieces split UTF-8 sequences and line ends; 4096 delivers the short streams whole.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
      const Outcome o = decode(c.stream, piece);
      EXPECT_EQ(o.deltas, c.deltas) << c.name << " / " << piece;
      if (c.errorContains) {
        ASSERT_TRUE(o.error.has_value()) << c.name;
        EXPECT_NE(o.error->find(c.errorContains), std::string::npos) << c.name << ": " << *o.error;
      } else {
        EXPECT_FALSE(o.error.has_value()) << c.name << ": " << o.error.value_or("");
      }
      EXPECT_EQ(o.itemsAfterError, 0) << c.name << ": nothing follows an error";
    }
  }
}

TEST(ChatStreamDecoder, IgnoresWhatFollowsDone) {
  ChatStreamDecoder decoder;
  std::vector<ChatItem> items;
  // Everything arrives in one feed, so the decoder must stop inside a buffer it already holds. The
  // later finish() must not add an error either.
  decoder.feed(chunk("a") + "data: [DONE]\n\n" + chunk("late") + "garbage\n\n", items);
  decoder.finish(items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].delta, "a");
  EXPECT_TRUE(decoder.done());
}
