// The data-channel protocol: what the desktop accepts from a phone, what it refuses and why, how
// photos are put back together, and how audio packets are counted.
#include "companion/peer.h"
#include "companion/protocol.h"

#include <gtest/gtest.h>

using namespace core::companion;

namespace {

// Flattens a decoded message to one word so a table row can name its outcome: a refusal gives its
// own code, anything else its kind. "ping" is the fallthrough, so a new alternative in Message
// would read as "ping" here until it gets its own branch.
std::string codeOf(const Message& m) {
  if (auto* r = std::get_if<Refusal>(&m)) return r->code;
  if (std::holds_alternative<ActionMessage>(m)) return "action";
  if (std::holds_alternative<PhotoChunk>(m)) return "photo";
  return "ping";
}

// The bytes step by 7 modulo 256, so neighbouring 1000-byte pieces differ and a misplaced chunk
// would show in a comparison. The three marker bytes go in last, over the pattern; below three
// bytes there is no room for them and the result does not start like a JPEG.
std::vector<std::uint8_t> fakeJpeg(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7);
  if (n >= 3) b[0] = 0xFF, b[1] = 0xD8, b[2] = 0xFF;
  return b;
}

// std::get throws if the text decodes to anything but a photo chunk, so a test built on bad input
// stops here instead of feeding the assembler.
PhotoChunk chunk(const std::string& text) { return std::get<PhotoChunk>(decodePhoneMessage(text)); }

TEST(CompanionProtocol, DecodesWhatAPhoneSendsAndRefusesTheRestWithItsReason) {
  // The brackets balance and unknown fields are otherwise ignored, as the row with "extra" shows,
  // so what sets this message apart is its depth: twenty arrays inside the object.
  const std::string tooDeep =
      R"({"v":1,"type":"action","name":"answer","x":)" + std::string(20, '[') + std::string(20, ']') + "}";
  // The code depends on which check fails. A broken envelope, action name or photo id is
  // "malformed", while a bad index, missing data or bad base64 is "photo-invalid". An index must
  // be below its count, so index 1 of 1 is refused. Either a large size or a large count alone
  // gives "photo-too-large", even when the other value is small.
  struct Case {
    std::string text, expect;
  } cases[] = {
      {R"({"v":1,"type":"action","name":"answer"})", "action"},
      {R"({"v":1,"type":"ping"})", "ping"},
      {R"({"type":"ping","v":1,"extra":{"ignored":true}})", "ping"},
      {encodePhoto("p", fakeJpeg(10)).front(), "photo"},
      {"", "malformed"},
      {"{not json", "malformed"},
      {"[1,2]", "malformed"},
      {R"({"type":"ping"})", "malformed"},
      {R"({"v":"1","type":"ping"})", "malformed"},
      {R"({"v":1})", "malformed"},
      {R"({"v":2,"type":"ping"})", "unsupported-version"},
      {R"({"v":1,"type":"reboot"})", "unknown-type"},
      {R"({"v":1,"type":"action"})", "malformed"},
      {R"({"v":1,"type":"action","name":""})", "malformed"},
      {R"({"v":1,"type":"action","name":"answer now"})", "malformed"},
      {R"({"v":1,"type":"action","name":")" + std::string(65, 'a') + "\"}", "malformed"},
      {R"({"v":1,"type":"action","name":7})", "malformed"},
      {tooDeep, "malformed"},
      {std::string(kMaxMessageBytes + 1, ' '), "malformed"},
      {R"({"v":1,"type":"photo","id":"p","index":0,"count":1,"size":5000000,"data":""})", "photo-too-large"},
      {R"({"v":1,"type":"photo","id":"p","index":0,"count":1000,"size":10,"data":""})", "photo-too-large"},
      {R"({"v":1,"type":"photo","id":"p","index":1,"count":1,"size":10,"data":""})", "photo-invalid"},
      {R"({"v":1,"type":"photo","id":"p","index":0,"count":1,"size":10,"data":"@@@@"})", "photo-invalid"},
      {R"({"v":1,"type":"photo","id":"p","index":0,"count":1,"size":10})", "photo-invalid"},
      {R"({"v":1,"type":"photo","id":"p","index":-1,"count":1,"size":10,"data":""})", "photo-invalid"},
      {R"({"v":1,"type":"photo","id":"../x","index":0,"count":1,"size":10,"data":""})", "malformed"},
  };
  // The text is cut to 120 characters because one row is longer than kMaxMessageBytes and would
  // swamp the failure output.
  for (const auto& c : cases) EXPECT_EQ(codeOf(decodePhoneMessage(c.text)), c.expect) << c.text.substr(0, 120);
  EXPECT_EQ(std::get<ActionMessage>(decodePhoneMessage(encodeAction("toggleDiagram"))).name, "toggleDiagram");
}

TEST(CompanionProtocol, APhotoOfManyChunksComesBackWhole) {
  const auto jpeg = fakeJpeg(100'000);
  const auto chunks = encodePhoto("p1", jpeg);
  // The division rounds up, so a partly filled last chunk still counts as one.
  ASSERT_EQ(chunks.size(), (jpeg.size() + kMaxChunkBytes - 1) / kMaxChunkBytes);
  PhotoAssembler a;
  std::optional<std::vector<std::uint8_t>> out;
  for (const auto& text : chunks) {
    auto r = a.add(chunk(text));
    EXPECT_FALSE(r.refusal);
    if (r.photo) out = r.photo;
  }
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, jpeg);
  // Handing over the finished photo must also end the assembly, or the assembler would still count
  // as occupied when the next photo starts.
  EXPECT_FALSE(a.busy());
}

// Every case is 3000 bytes in chunks of 1000, so indexes 0, 1 and 2 before it is damaged. The
// assembler has to refuse at the first bad chunk and then stay silent about the rest of that
// photo.
TEST(CompanionProtocol, BrokenPhotosAreRefusedOnceAndTheNextPhotoStillArrives) {
  const auto jpeg = fakeJpeg(3 * 1000);
  struct Case {
    const char* what;
    std::function<std::vector<std::string>()> chunks;
  } cases[] = {
      {"a chunk missing",
       [&] {
         // Leaves indexes 0 and 2, so the gap shows when 2 arrives in place of 1.
         auto c = encodePhoto("p", jpeg, 1000);
         c.erase(c.begin() + 1);
         return c;
       }},
      {"chunks swapped",
       [&] {
         // The order becomes 0, 2, 1. Index 2 brings the refusal, and the late index 1 must not
         // bring a second one.
         auto c = encodePhoto("p", jpeg, 1000);
         std::swap(c[1], c[2]);
         return c;
       }},
      {"not a JPEG",
       [&] {
         // The chunks themselves are complete and in order; only the second marker byte is wrong,
         // so the refusal has to come from looking at the content.
         auto b = jpeg;
         b[1] = 0;
         return encodePhoto("p", b, 1000);
       }},
      {"no start",
       [&] {
         // Indexes 1 and 2 arrive with no photo begun. Both are out of place, yet only one refusal
         // may go back.
         auto c = encodePhoto("p", jpeg, 1000);
         c.erase(c.begin());
         return c;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PhotoAssembler a;
    int refusals = 0, photos = 0;
    for (const auto& text : c.chunks()) {
      auto r = a.add(chunk(text));
      refusals += r.refusal.has_value();
      photos += r.photo.has_value();
      if (r.refusal) {
        EXPECT_EQ(r.refusal->ref, "p");
      }
    }
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(photos, 0);
    // Fifty bytes fit in a single chunk, so front() is the whole photo. The same assembler takes
    // it, which shows that a refusal leaves no state behind to block a new id.
    auto r = a.add(chunk(encodePhoto("q", fakeJpeg(50)).front()));
    EXPECT_TRUE(r.photo);
  }
  // A chunk announcing more than the whole photo holds.
  PhotoAssembler a;
  auto lying = encodePhoto("p", jpeg, 1000);
  // The size is changed after decoding, so it is the assembler that must notice 1000 bytes of data
  // against an announced 500.
  auto first = chunk(lying[0]);
  first.size = 500;
  auto r = a.add(first);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->code, "photo-invalid");
}

TEST(CompanionProtocol, Base64RefusesWhatIsNotStrictBase64) {
  // "TQ==" carries 12 bits, of which the first 8 are "M". The refused texts are a length that is
  // no multiple of four, a lone digit with too few bits for a byte, padding before the end, the
  // URL alphabet's "-", and a space.
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},          {"TQ==", std::string("M")}, {"TWE=", std::string("Ma")},
      {"TWFu", std::string("Man")}, {"TQ=", std::nullopt},      {"T===", std::nullopt},
      {"TQ==TWFu", std::nullopt},   {"TW-u", std::nullopt},     {"TWF u", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = base64Decode(c.text);
    // Asserting that both sides agree on having a value is what makes reading c.bytes below valid
    // once d is set.
    ASSERT_EQ(d.has_value(), c.bytes.has_value()) << c.text;
    if (d) {
      EXPECT_EQ(std::string(d->begin(), d->end()), *c.bytes) << c.text;
    }
  }
  // 1000 is 333 groups of three plus one byte, so the round trip covers every byte value and ends
  // in "==" padding.
  const auto all = fakeJpeg(1000);
  EXPECT_EQ(*base64Decode(base64Encode(all.data(), all.size())), all);
}

TEST(CompanionProtocol, PacketCounterCountsGapsAcrossTheSequenceWrap) {
  // Gaps are measured modulo 65536: from 65534 to 1 is a step of 3, so 65535 and 0 are missing and
  // dropped is 2. A repeat adds to neither count. In 5, 7, 6 the jump first counts 6 as dropped,
  // and its late arrival takes that back, ending at 3 received and 0 dropped.
  struct Case {
    const char* what;
    std::vector<std::uint16_t> seqs;
    std::uint64_t received, dropped;
  } cases[] = {
      {"in order", {10, 11, 12, 13}, 4, 0},
      {"a gap", {10, 11, 14}, 3, 2},
      {"through the wrap", {65534, 65535, 0, 1}, 4, 0},
      {"a gap through the wrap", {65534, 1}, 2, 2},
      {"a repeat", {5, 6, 6, 7}, 3, 0},
      {"a late packet", {5, 7, 6}, 3, 0},
  };
  for (const auto& c : cases) {
    PacketCounter p;
    for (auto s : c.seqs) p.add(s);
    EXPECT_EQ(p.received, c.received) << c.what;
    EXPECT_EQ(p.dropped, c.dropped) << c.what;
  }
}

TEST(CompanionProtocol, DesktopMessagesReadBackOnThePhone) {
  auto controls = decodeDesktopMessage(
      encodeControls({{"answer", "Answer", "base", false}, {"togglePill", "Hide panel", "", true}}));
  ASSERT_EQ(controls.type, "controls");
  ASSERT_EQ(controls.controls.size(), 2u);
  EXPECT_EQ(controls.controls[1].id, "togglePill");
  EXPECT_TRUE(controls.controls[1].isToggle);
  EXPECT_EQ(decodeDesktopMessage(encodeNotice("Already have 5 images queued.")).text, "Already have 5 images queued.");
  // The second argument is the count of dropped messages, which travels beside the refusal and
  // reads back as error.dropped.
  auto error = decodeDesktopMessage(encodeError(Refusal{"photo-too-large", "p9", "too big"}, 3));
  EXPECT_EQ(error.error.code, "photo-too-large");
  EXPECT_EQ(error.error.ref, "p9");
  EXPECT_EQ(error.dropped, 3u);
  // Invalid UTF-8 in a notice is replaced rather than breaking the message.
  EXPECT_EQ(decodeDesktopMessage(encodeNotice("bad \xff byte")).type, "notice");
  // A field of the wrong type reads as absent instead of throwing out of the decoder.
  auto odd = decodeDesktopMessage(R"({"v":1,"type":"controls","controls":[{"id":"answer","isToggle":"yes"}]})");
  ASSERT_EQ(odd.controls.size(), 1u);
  EXPECT_FALSE(odd.controls[0].isToggle);
}

TEST(CompanionCandidates, TextsCarryTheLineAndTheIndexAndNameTheirAddress) {
  const std::string line = "candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host";
  EXPECT_EQ(decodeCandidate(encodeCandidate(0, line)), std::make_pair(0u, line));
  EXPECT_EQ(candidateAddress(line), "127.0.0.1");
  // A line cut off before its address gives an empty string rather than an exception, unlike the
  // candidate texts below.
  EXPECT_EQ(candidateAddress("candidate:1 1 UDP"), "");
  // Both fields are required with the right type, and the index has a range: -1 and 1000 are
  // refused. Callers of decodeCandidate must be ready for std::invalid_argument.
  for (const char* bad : {"", "candidate:1", "{}", R"({"candidate":"x"})", R"({"candidate":1,"sdpMLineIndex":0})",
                          R"({"candidate":"x","sdpMLineIndex":-1})", R"({"candidate":"x","sdpMLineIndex":1000})"})
    EXPECT_THROW(decodeCandidate(bad), std::invalid_argument) << bad;
}

}  // namespace

// A phone that sends faster than any person taps: a burst gets through, then one message per
// interval; the first drop of a flood is marked so the link logs it once, not per message.
TEST(CompanionRateLimit, EachKindHasItsBurstThenItsPaceAndAFloodIsMarkedOnce) {
  using Clock = MessageRateLimiter::Clock;
  using Verdict = MessageRateLimiter::Verdict;
  // burst is how many pass at one instant from a full bucket, and everyMs is the time that earns
  // one more.
  const struct Case {
    MessageKind kind;
    int burst;
    int everyMs;
  } cases[] = {
      {MessageKind::action, 8, 250},
      {MessageKind::photoStart, 3, 5000},
      {MessageKind::ping, 5, 500},
      {MessageKind::refusal, 5, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(messageKindName(c.kind));
    MessageRateLimiter limiter;
    // Time is passed in rather than read by the limiter, so the 1000 calls share one instant and
    // nothing refills between them. For actions that means 8 used, 1 dropFlood and 991 plain
    // drops.
    const Clock::time_point t0 = Clock::now();
    int used = 0, floods = 0;
    for (int i = 0; i < 1000; ++i) {
      const Verdict v = limiter.admit(c.kind, t0);
      used += v == Verdict::use;
      floods += v == Verdict::dropFlood;
    }
    EXPECT_EQ(used, c.burst);
    EXPECT_EQ(floods, 1) << "a flood is logged once";
    // One interval later one more gets through, and the flood goes on without another mark.
    auto t = t0 + std::chrono::milliseconds(c.everyMs);
    EXPECT_EQ(limiter.admit(c.kind, t), Verdict::use);
    // The single message let through does not end the flood, so this drop is unmarked.
    EXPECT_EQ(limiter.admit(c.kind, t), Verdict::drop);
    // Quiet until the bucket is full again: the next flood is marked again.
    t += std::chrono::milliseconds(c.everyMs * (c.burst + 1));
    // For actions the wait is 9 intervals, 2250 ms, though 8 fill the bucket. The ninth earns
    // nothing: after 8 uses the next message is dropped, so saved-up credit stops at the burst.
    for (int i = 0; i < c.burst; ++i) EXPECT_EQ(limiter.admit(c.kind, t), Verdict::use);
    EXPECT_EQ(limiter.admit(c.kind, t), Verdict::dropFlood);
  }
  // Kinds do not share a bucket: a flood of actions leaves pings alone.
  MessageRateLimiter limiter;
  const Clock::time_point now = Clock::now();
  // A hundred calls are far beyond the action burst of 8, so that bucket is empty when the ping
  // asks.
  for (int i = 0; i < 100; ++i) limiter.admit(MessageKind::action, now);
  EXPECT_EQ(limiter.admit(MessageKind::ping, now), Verdict::use);
}

TEST(CompanionRateLimit, ASkippedPhotoDropsItsLaterChunksWithoutAnError) {
  std::vector<std::uint8_t> jpeg(3 * kMaxChunkBytes, 0x11);
  jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF;
  const std::vector<std::string> messages = encodePhoto("p1", jpeg);
  ASSERT_EQ(messages.size(), 3u);
  PhotoAssembler assembler;
  // Without this call, chunk 1 would arrive for a photo that never began and be refused, as in the
  // "no start" case above.
  assembler.skip("p1");  // its first chunk came too fast
  // Starts at 1 because the first chunk never reaches the assembler.
  for (std::size_t i = 1; i < messages.size(); ++i) {
    Message m = decodePhoneMessage(messages[i]);
    auto* chunk = std::get_if<PhotoChunk>(&m);
    ASSERT_NE(chunk, nullptr);
    const auto r = assembler.add(*chunk);
    EXPECT_FALSE(r.photo);
    EXPECT_FALSE(r.refusal) << "chunk " << i;
  }
  // The next photo still arrives whole.
  const std::vector<std::string> next = encodePhoto("p2", jpeg);
  std::optional<std::vector<std::uint8_t>> whole;
  for (const std::string& m : next) {
    // The decoded message is a named local so that its chunk can be moved into the assembler
    // instead of copied.
    Message decoded = decodePhoneMessage(m);
    auto r = assembler.add(std::get<PhotoChunk>(std::move(decoded)));
    if (r.photo) whole = std::move(r.photo);
  }
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, jpeg);
}
