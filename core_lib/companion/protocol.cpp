/*
 * Translates between JSON text and typed messages in both directions, and keeps the state that
 * rebuilds photos, counts audio packets and limits message rates. Both decoders check length and
 * nesting before parsing, then the version, then the type, and report failure as a value: a
 * Refusal for phone messages, an empty type for desktop ones. A chunk's ranges are checked while
 * decoding, and PhotoAssembler relies on that when it joins the data. The encoders share one
 * envelope and one dump. The stateful classes change their members without locking, so calls on
 * one object must not overlap.
 */
#include "companion/protocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace core::companion {
namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxDepth = 8;

// Deeper nesting than any message of the protocol has is refused before parsing.
bool shallow(std::string_view text) {
  // Brackets inside strings do not count, hence the tracking of quotes and escapes. Eight open
  // brackets pass and the ninth is refused. Mismatched pairs such as [} are left for the parser to
  // reject.
  std::size_t depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return false;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// An empty string never passes, which lets PhotoAssembler use an empty id to mean "no photo".
bool isName(const std::string& s) {
  if (s.empty() || s.size() > kMaxNameBytes) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

Refusal refuse(const char* c, std::string detail, std::string ref = {}) {
  return Refusal{c, std::move(ref), std::move(detail)};
}

// Reads non-negative integers only: the parser stores 5 as unsigned but -1 and 5.0 as other number
// types, so those give nullopt just as a missing key does.
std::optional<std::uint64_t> unsignedField(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<std::string> stringField(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool boolField(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

json envelope(const char* type) { return json{{"v", kProtocolVersion}, {"type", type}}; }

// Invalid UTF-8 is replaced, where the default handler would throw. Text cut at a byte limit, as
// in the unknown-type refusal, can end inside a character.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

Message decodePhoneMessage(std::string_view text) {
  if (text.size() > kMaxMessageBytes) return refuse(code::malformed, "message too long");
  if (!shallow(text)) return refuse(code::malformed, "nested too deeply");
  // The last argument turns a syntax error into a discarded value instead of an exception.
  json j = json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return refuse(code::malformed, "not a JSON object");
  auto version = unsignedField(j, "v");
  if (!version) return refuse(code::malformed, "no version");
  if (*version != kProtocolVersion) return refuse(code::unsupportedVersion, "version " + std::to_string(*version));
  auto type = stringField(j, "type");
  if (!type) return refuse(code::malformed, "no type");

  if (*type == "action") {
    auto name = stringField(j, "name");
    if (!name || !isName(*name)) return refuse(code::malformed, "bad action name");
    return ActionMessage{*name};
  }
  if (*type == "ping") return PingMessage{};
  if (*type == "photo") {
    auto id = stringField(j, "id");
    if (!id || !isName(*id)) return refuse(code::malformed, "bad photo id");
    auto index = unsignedField(j, "index");
    auto count = unsignedField(j, "count");
    auto size = unsignedField(j, "size");
    auto data = stringField(j, "data");
    if (!index || !count || !size || !data) return refuse(code::photoInvalid, "incomplete photo chunk", *id);
    // Compares the full 64-bit values before they are narrowed below; a count of 4294967297 would
    // otherwise become 1. The chunk limit works out at 4 MiB / 32 KiB = 128.
    if (*size > kMaxPhotoBytes || *count > kMaxPhotoChunks)
      return refuse(code::photoTooLarge, "photo of " + std::to_string(*size) + " bytes", *id);
    if (*count == 0 || *index >= *count || *size == 0) return refuse(code::photoInvalid, "bad chunk numbering", *id);
    auto bytes = base64Decode(*data);
    if (!bytes) return refuse(code::photoInvalid, "chunk is not base64", *id);
    if (bytes->size() > kMaxChunkBytes) return refuse(code::photoInvalid, "chunk too long", *id);
    return PhotoChunk{*id, static_cast<std::uint32_t>(*index), static_cast<std::uint32_t>(*count), *size,
                      std::move(*bytes)};
  }
  return refuse(code::unknownType, "type " + type->substr(0, kMaxNameBytes));
}

// Abandons whatever photo is being assembled, so busy() turns false. Only chunks with a non-zero
// index are then ignored for this id; its chunk 0 starts the photo anew.
void PhotoAssembler::skip(std::string id) {
  refusedId_ = std::move(id);
  id_.clear();
  bytes_.clear();
}

// An empty Result means either that the chunk was stored and more are due, or that it belongs to a
// refused photo and was ignored. Otherwise one of photo and refusal is set, and no photo is in
// progress afterwards.
PhotoAssembler::Result PhotoAssembler::add(PhotoChunk chunk) {
  Result out;
  if (chunk.index != 0 && chunk.id == refusedId_) return out;  // the rest of a photo already refused
  refusedId_.clear();
  // Keeping the id in refusedId_ makes a broken photo cost one refusal, not one for each chunk
  // still on its way.
  auto fail = [&](const char* c, std::string detail) {
    out.refusal = refuse(c, std::move(detail), chunk.id);
    refusedId_ = chunk.id;
    id_.clear();
    bytes_.clear();
    return out;
  };
  // Chunk 0 starts over even in the middle of the same photo. The whole announced size is reserved
  // at once, which decodePhoneMessage has already held to kMaxPhotoBytes.
  if (chunk.index == 0) {
    id_ = chunk.id;
    next_ = 0;
    count_ = chunk.count;
    size_ = chunk.size;
    bytes_.clear();
    bytes_.reserve(static_cast<std::size_t>(chunk.size));
  } else if (chunk.id != id_) {
    return fail(code::photoInvalid, "chunk of a photo that did not start");
  }
  // Each chunk must repeat the first one's count and size and carry the next index: after 0 and 1
  // only 2 goes on, and a second 1 ends the photo.
  if (chunk.index != next_ || chunk.count != count_ || chunk.size != size_)
    return fail(code::photoInvalid, "chunk out of order");
  if (bytes_.size() + chunk.data.size() > size_) return fail(code::photoInvalid, "more bytes than announced");
  bytes_.insert(bytes_.end(), chunk.data.begin(), chunk.data.end());
  ++next_;
  if (next_ < count_) return out;
  // A moved-from vector has unspecified contents, so clear() gives the next photo a known start.
  // Refusals from here on need not set refusedId_, since the last chunk has come.
  std::vector<std::uint8_t> photo = std::move(bytes_);
  bytes_.clear();
  id_.clear();
  if (photo.size() != size_) {
    out.refusal = refuse(code::photoInvalid, "fewer bytes than announced", chunk.id);
    return out;
  }
  if (photo.size() < 3 || photo[0] != 0xFF || photo[1] != 0xD8 || photo[2] != 0xFF) {
    out.refusal = refuse(code::photoInvalid, "not a JPEG", chunk.id);
    return out;
  }
  out.photo = std::move(photo);
  return out;
}

// The 16-bit difference handles the wrap: after 65534, packet 1 is 3 ahead, so 65535 and 0 are
// counted as dropped. If 65535 then arrives, it is 65534 ahead, which is 0x8000 or more and so
// means late; it takes one off dropped and leaves last_ at 1.
void PacketCounter::add(std::uint16_t seq) {
  if (last_) {
    const std::uint16_t ahead = static_cast<std::uint16_t>(seq - *last_);
    if (ahead == 0) return;
    if (ahead < 0x8000) {
      dropped += ahead - 1u;
      last_ = seq;
    } else if (dropped > 0) {
      // Without the test above, a packet older than the first one received could wrap the unsigned
      // count below zero.
      --dropped;
    }
  } else {
    last_ = seq;
  }
  ++received;
}

std::string encodeControls(const std::vector<ControlEntry>& controls) {
  json list = json::array();
  for (const auto& c : controls)
    list.push_back(json{{"id", c.id}, {"label", c.label}, {"group", c.group}, {"isToggle", c.isToggle}});
  json j = envelope("controls");
  j["controls"] = std::move(list);
  return dump(j);
}

std::string encodeNotice(std::string_view text) {
  json j = envelope("notice");
  j["text"] = std::string(text);
  return dump(j);
}

std::string encodeError(const Refusal& r, std::uint64_t dropped) {
  json j = envelope("error");
  j["code"] = r.code;
  j["ref"] = r.ref;
  j["message"] = r.detail;
  j["dropped"] = dropped;
  return dump(j);
}

std::string encodeAction(std::string_view name) {
  json j = envelope("action");
  j["name"] = std::string(name);
  return dump(j);
}

std::string encodePing() { return dump(envelope("ping")); }

// Splits 70000 bytes at the default chunk size into 32768, 32768 and 4464. A full chunk becomes
// 43692 base64 characters, which leaves room for the other fields within kMaxMessageBytes.
std::vector<std::string> encodePhoto(std::string_view id, const std::vector<std::uint8_t>& jpeg,
                                     std::size_t chunkBytes) {
  std::vector<std::string> out;
  // At least 1, because it is a divisor below. The count is at least 1 too, so an empty photo
  // still gives one message, which decodePhoneMessage refuses for its zero size.
  chunkBytes = std::max<std::size_t>(1, chunkBytes);
  const std::size_t count = std::max<std::size_t>(1, (jpeg.size() + chunkBytes - 1) / chunkBytes);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = i * chunkBytes;
    const std::size_t n = std::min(chunkBytes, jpeg.size() - std::min(at, jpeg.size()));
    json j = envelope("photo");
    j["id"] = std::string(id);
    j["index"] = i;
    j["count"] = count;
    j["size"] = jpeg.size();
    j["data"] = base64Encode(jpeg.data() + std::min(at, jpeg.size()), n);
    out.push_back(dump(j));
  }
  return out;
}

// The type is set last, so every early return leaves it empty, the sign of an unreadable message.
// Entries read before a bad one may still be in controls, so check the type first. Absent text
// fields become empty strings.
DesktopMessage decodeDesktopMessage(std::string_view text) {
  DesktopMessage out;
  if (text.size() > kMaxMessageBytes || !shallow(text)) return out;
  json j = json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object() || unsignedField(j, "v") != std::optional<std::uint64_t>(kProtocolVersion))
    return out;
  auto type = stringField(j, "type");
  if (!type) return out;
  if (*type == "controls") {
    auto it = j.find("controls");
    if (it == j.end() || !it->is_array()) return out;
    for (const auto& c : *it) {
      if (!c.is_object()) return out;
      ControlEntry e;
      e.id = stringField(c, "id").value_or("");
      e.label = stringField(c, "label").value_or("");
      e.group = stringField(c, "group").value_or("");
      e.isToggle = boolField(c, "isToggle");
      out.controls.push_back(std::move(e));
    }
  } else if (*type == "notice") {
    out.text = stringField(j, "text").value_or("");
  } else if (*type == "error") {
    out.error = Refusal{stringField(j, "code").value_or(""), stringField(j, "ref").value_or(""),
                        stringField(j, "message").value_or("")};
    out.dropped = unsignedField(j, "dropped").value_or(0);
  } else {
    return out;
  }
  out.type = *type;
  return out;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Gives -1 for '=' as well, so a decoder has to deal with padding before it calls this.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

// Three bytes become four characters, and missing bytes count as zero bits: the single byte 0x4D
// gives 19 and 16, then padding, so "TQ==".
std::string base64Encode(const std::uint8_t* data, std::size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    std::uint32_t v = std::uint32_t(data[i]) << 16;
    if (i + 1 < n) v |= std::uint32_t(data[i + 1]) << 8;
    if (i + 2 < n) v |= data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Accepts '=' only as the third or fourth character of the last group. "TQ==" gives two padded
// places and thus one byte, 0x4D. Empty text is valid and gives no bytes.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int s[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        s[k] = 0;
        ++pad;
      } else {
        if (pad) return std::nullopt;  // data after padding
        s[k] = sextet(c);
        if (s[k] < 0) return std::nullopt;
      }
    }
    const std::uint32_t v =
        (std::uint32_t(s[0]) << 18) | (std::uint32_t(s[1]) << 12) | (std::uint32_t(s[2]) << 6) | s[3];
    out.push_back(std::uint8_t(v >> 16));
    if (pad < 2) out.push_back(std::uint8_t(v >> 8));
    if (pad < 1) out.push_back(std::uint8_t(v));
  }
  return out;
}

const char* messageKindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::action:
      return "action";
    case MessageKind::photoStart:
      return "photo";
    case MessageKind::photoChunk:
      return "photo chunk";
    case MessageKind::ping:
      return "ping";
    case MessageKind::refusal:
      return "refused";
  }
  return "unknown";
}

MessageRateLimiter::Rule MessageRateLimiter::rule(MessageKind kind) {
  switch (kind) {
    case MessageKind::action:
      return {8, 250};  // a few taps at once, four a second after that
    case MessageKind::photoStart:
      return {3, 5000};
    case MessageKind::photoChunk:
      // Room for 256 chunks, which is two photos of the largest chunk count in a row.
      return {double(kMaxPhotoChunks) * 2, 2};
    case MessageKind::ping:
      return {5, 500};  // the phone pings every kPingIntervalMs
    case MessageKind::refusal:
      return {5, 1000};
  }
  return {1, 1000};
}

// Time refills the bucket in fractions and an accepted message costs one token. Of ten actions at
// one instant, eight are used, the ninth gives dropFlood and the tenth drop; 250 ms later one more
// is used. Drops cost nothing, so a flood does not delay the refill.
MessageRateLimiter::Verdict MessageRateLimiter::admit(MessageKind kind, Clock::time_point now) {
  Bucket& b = buckets_[static_cast<std::size_t>(kind)];
  const Rule r = rule(kind);
  // Tokens are only taken when there is at least one, so a used bucket never falls below 0 and
  // cannot look new again.
  if (b.tokens < 0) {
    b.tokens = r.burst;
  } else if (now > b.last) {
    const double ms = std::chrono::duration<double, std::milli>(now - b.last).count();
    b.tokens = std::min(r.burst, b.tokens + ms / r.everyMs);
  }
  b.last = now;
  // Tested before a token is taken, as the bucket could not be seen full afterwards. Until it is
  // full again, further drops belong to the same flood.
  if (b.tokens >= r.burst) b.flooding = false;
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return Verdict::use;
  }
  if (b.flooding) return Verdict::drop;
  b.flooding = true;
  return Verdict::dropFlood;
}

}  // namespace core::companion
