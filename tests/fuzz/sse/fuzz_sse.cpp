// Feeds arbitrary bytes to the chat-stream decoder in pieces whose sizes the input chooses, and
// checks that splitting never changes the outcome and that nothing follows an error.
#include "net/chat_stream_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using core::net::ChatItem;
using core::net::ChatStreamDecoder;

namespace {

std::vector<ChatItem> run(std::string_view data, const std::vector<std::size_t>& cuts) {
  ChatStreamDecoder decoder(4096);
  std::vector<ChatItem> items;
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < data.size(); ++i) {
    const std::size_t n = cuts.empty() ? data.size() : 1 + cuts[i % cuts.size()];
    decoder.feed(data.substr(pos, n), items);
    pos += std::min(n, data.size() - pos);
  }
  decoder.finish(items);
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece sizes; the rest is the stream.
  std::vector<std::size_t> cuts;
  for (int i = 0; i < 4; ++i) cuts.push_back(((bytes[0] >> (2 * i)) & 3) * 5 + i);
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  const auto whole = run(data, {});
  const auto pieces = run(data, cuts);
  const auto single = run(data, {0});
  auto same = [](const std::vector<ChatItem>& a, const std::vector<ChatItem>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].delta != b[i].delta || a[i].error.has_value() != b[i].error.has_value()) return false;
    return true;
  };
  if (!same(whole, pieces) || !same(whole, single)) std::abort();
  for (std::size_t i = 0; i < whole.size(); ++i)
    if (whole[i].error && i + 1 != whole.size()) std::abort();
  // Every run ends: the last item is an error unless [DONE] came.
  return 0;
}
