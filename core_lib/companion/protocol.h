// The data-channel protocol between the desktop and the phone (docs/companion-protocol.md):
// JSON text messages, version 1. Decoding never throws: whatever cannot be used becomes a Refusal.
// No Qt or GStreamer here, so the phone stand-in and the fuzz target build it on its own.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core::companion {

inline constexpr int kProtocolVersion = 1;
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;      // one data-channel message
inline constexpr std::size_t kMaxChunkBytes = 32 * 1024;        // decoded bytes of one photo chunk
inline constexpr std::size_t kMaxPhotoBytes = 4 * 1024 * 1024;  // one whole photo
inline constexpr std::uint32_t kMaxPhotoChunks = (kMaxPhotoBytes + kMaxChunkBytes - 1) / kMaxChunkBytes;
inline constexpr std::size_t kMaxNameBytes = 64;  // action names and photo ids
inline constexpr std::size_t kMaxNoticeBytes = 4 * 1024;
inline constexpr std::size_t kMaxControls = 32;
inline constexpr int kPingIntervalMs = 2000;  // the phone's keep-alive
inline constexpr int kSilenceLimitMs = 8000;  // then the desktop ends the call

struct ActionMessage {
  std::string name;
};
struct PhotoChunk {
  std::string id;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::uint64_t size = 0;  // bytes of the whole photo
  std::vector<std::uint8_t> data;
};
struct PingMessage {};

// Error codes sent back to the phone in an "error" message.
namespace code {
inline constexpr const char* malformed = "malformed";
inline constexpr const char* unsupportedVersion = "unsupported-version";
inline constexpr const char* unknownType = "unknown-type";
inline constexpr const char* photoTooLarge = "photo-too-large";
inline constexpr const char* photoInvalid = "photo-invalid";
}  // namespace code

struct Refusal {
  std::string code;
  std::string ref;  // the photo id it concerns, when known
  std::string detail;
};

using Message = std::variant<ActionMessage, PhotoChunk, PingMessage, Refusal>;

// One text message from the phone.
Message decodePhoneMessage(std::string_view text);

// Puts the chunks of photos back together. Chunks of one photo come in order; a photo may be
// interleaved with actions but not with another photo (a new id drops the unfinished one).
class PhotoAssembler {
 public:
  struct Result {
    std::optional<std::vector<std::uint8_t>> photo;  // a whole JPEG
    std::optional<Refusal> refusal;
  };
  Result add(PhotoChunk chunk);
  // Drops the photo `id` (one that came too fast): its later chunks go without an error.
  void skip(std::string id);
  bool busy() const { return !id_.empty(); }

 private:
  std::string id_;
  std::uint32_t next_ = 0, count_ = 0;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::string refusedId_;  // the rest of a refused photo is dropped without another error
};

// How fast the phone may send each kind of message. Each kind has a bucket of `burst` messages
// that refills one message every `everyMs`; what comes when it is empty is dropped. A photo is
// counted by its first chunk; a refusal is what the desktop would answer and log.
enum class MessageKind { action, photoStart, photoChunk, ping, refusal };
inline constexpr std::size_t kMessageKinds = 5;
const char* messageKindName(MessageKind kind);

class MessageRateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  struct Rule {
    double burst;
    double everyMs;
  };
  static Rule rule(MessageKind kind);

  // use: take it; drop: too fast; dropFlood: too fast, and the first drop since the kind was last
  // quiet long enough to fill its bucket again (so a flood is logged once).
  enum class Verdict { use, drop, dropFlood };
  Verdict admit(MessageKind kind, Clock::time_point now);

 private:
  struct Bucket {
    double tokens = -1;  // below 0: not used yet, starts full
    Clock::time_point last{};
    bool flooding = false;
  };
  std::array<Bucket, kMessageKinds> buckets_{};
};

// Audio packets of one call, from their RTP sequence numbers (which wrap at 2^16): a gap counts
// as dropped, a repeat as nothing, a late packet as received and no longer missing.
struct PacketCounter {
  std::uint64_t received = 0, dropped = 0;
  void add(std::uint16_t seq);

 private:
  std::optional<std::uint16_t> last_;
};

struct ControlEntry {
  std::string id, label, group;
  bool isToggle = false;
};

// Desktop to phone.
std::string encodeControls(const std::vector<ControlEntry>& controls);
std::string encodeNotice(std::string_view text);
std::string encodeError(const Refusal& refusal, std::uint64_t dropped);

// Phone to desktop (the phone stand-in, tests and benchmarks).
std::string encodeAction(std::string_view name);
std::string encodePing();
std::vector<std::string> encodePhoto(std::string_view id, const std::vector<std::uint8_t>& jpeg,
                                     std::size_t chunkBytes = kMaxChunkBytes);

// What the phone reads from the desktop.
struct DesktopMessage {
  std::string type;  // "controls", "notice", "error"; empty when unreadable
  std::vector<ControlEntry> controls;
  std::string text;
  Refusal error;
  std::uint64_t dropped = 0;
};
DesktopMessage decodeDesktopMessage(std::string_view text);

// Base64 (standard alphabet, padded); decoding refuses anything else.
std::string base64Encode(const std::uint8_t* data, std::size_t n);
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace core::companion
