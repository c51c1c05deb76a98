/*
 * Checks the message codec in both directions: fixed byte layouts, round trips of nested and
 * unusual values, and the refusal of broken or too deeply nested messages. A value is written as a
 * type byte, followed where needed by a size and then the content, with numbers in little-endian
 * order. The tests write expected messages as hex digits and use the codec's one shared instance.
 */
#include "engine/standard_message_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace engine;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

const StandardMessageCodec& codec() { return StandardMessageCodec::instance(); }

}  // namespace

// The byte layout is what the other side of a channel reads; a change here breaks every caller.
TEST(StandardMessageCodec, ByteLayout) {
  struct Case {
    const char* what;
    EncodableValue value;
    QByteArray bytes;
  };
  // Sizes have three forms. A size of 3 is the single byte 03; 254 is the marker fe and then fe00;
  // 65536 no longer fits in 16 bits and becomes the marker ff and then 00000100.
  const std::vector<Case> cases = {
      {"null", EncodableValue(), hex("00")},
      {"true", EncodableValue(true), hex("01")},
      {"false", EncodableValue(false), hex("02")},
      {"int32", EncodableValue(std::int32_t{-2}), hex("03feffffff")},
      {"int64", EncodableValue(std::int64_t{0x0102030405060708}), hex("040807060504030201")},
      {"float64 padded", EncodableValue(1.0), hex("0600000000000000000000000000f03f")},
      {"string utf8", EncodableValue(std::string("h\xc3\xa9")),
       hex("0703"
           "68c3a9")},
      {"bytes", EncodableValue(EncodableBytes{0, 255}), hex("080200ff")},
      {"list", EncodableValue(EncodableList{true, std::int32_t{1}}),
       hex("0c0201"
           "0301000000")},
      {"map", EncodableValue(EncodableMap{{"a", EncodableValue()}}),
       hex("0d01"
           "070161"
           "00")},
      {"size 254 takes uint16", EncodableValue(std::string(254, 'x')), hex("07fefe00") + QByteArray(254, 'x')},
      {"size 65536 takes uint32", EncodableValue(std::string(65536, 'y')),
       hex("07ff00000100") + QByteArray(65536, 'y')},
  };
  for (const auto& c : cases) {
    // Each direction is checked against fixed bytes, since a mistake made alike in encoding and
    // decoding would pass a round trip. Comparing hex text keeps a failure readable.
    EXPECT_EQ(codec().encode(c.value).toHex(), c.bytes.toHex()) << c.what;
    EXPECT_EQ(codec().decode(c.bytes), c.value) << c.what;
  }
}

TEST(StandardMessageCodec, FloatAlignmentFollowsPositionInMessage) {
  // Inside a list the double starts after 3 bytes (type, size, type), so 5 bytes of padding follow.
  const QByteArray bytes = codec().encode(EncodableList{2.5});
  // 3 bytes and 5 of padding put the double at offset 8. At the top level only the type byte comes
  // first, so there the padding is 7 bytes.
  EXPECT_EQ(bytes.toHex(), QByteArray("0c0106"
                                      "0000000000"
                                      "0000000000000440"));
  EXPECT_EQ(codec().decode(bytes), EncodableValue(EncodableList{2.5}));
}

TEST(StandardMessageCodec, NestedValuesRoundTripAndAreCopies) {
  // The keys are a string, an int32 and a null, since a map key may be of other types than text.
  EncodableMap inner{{"list", EncodableList{std::int64_t{-1}, 0.5, EncodableBytes{1, 2, 3}}},
                     {std::int32_t{7}, "seven"},
                     {EncodableValue(), false}};
  EncodableValue value = EncodableList{inner, std::string(), EncodableMap{}, std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<std::int64_t>::min()};
  const QByteArray bytes = codec().encode(value);
  EncodableValue decoded = codec().decode(bytes);
  EXPECT_EQ(decoded, value);

  // Changing the decoded copy leaves the original untouched.
  auto& list = *decoded.get<EncodableList>();
  (*list[0].get<EncodableMap>())[EncodableValue("list")] = EncodableValue("changed");
  EXPECT_NE(decoded, value);
  // The message still decodes to the original, so the change to the decoded copy did not reach the
  // bytes either.
  EXPECT_EQ(codec().decode(bytes), value);
}

TEST(StandardMessageCodec, NaNSurvivesAndMapKeysOfEveryTypeOrder) {
  const EncodableValue nan = std::nan("");
  const EncodableValue back = codec().decode(codec().encode(nan));
  // NaN is not equal to itself, so the type and the NaN property are tested instead of equality.
  ASSERT_TRUE(back.is<double>());
  EXPECT_TRUE(std::isnan(*back.get<double>()));

  // A plain less-than is false between NaN and any number, which would make NaN and 1.0 look like
  // the same key. Five entries show that the key order keeps them apart.
  EncodableMap m{{1.0, "a"}, {std::nan(""), "b"}, {std::int32_t{1}, "c"}, {std::int64_t{1}, "d"}, {"1", "e"}};
  EXPECT_EQ(m.size(), 5u) << "int32 1, int64 1, double 1 and string \"1\" are distinct keys";
  EXPECT_EQ(codec().decode(codec().encode(m)).get<EncodableMap>()->size(), 5u);
}

TEST(StandardMessageCodec, MalformedInputThrowsInsteadOfReadingPastTheEnd) {
  // Sizes are checked against what is left of the message. 070568 announces five characters and
  // holds one; 0cff00000010 announces 268435456 elements and holds none. In 0000 the first byte is
  // already a complete null, so the second is left over.
  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"empty", QByteArray()},
      {"unknown type", hex("05")},
      {"truncated int32", hex("030100")},
      {"truncated int64", hex("0401020304")},
      {"float without padding bytes", hex("0600")},
      {"string longer than message", hex("070568")},
      {"uint16 size cut off", hex("07fe01")},
      {"huge uint32 size", hex("08ffffffffff")},
      {"list count beyond message", hex("0cff00000010")},
      {"map missing value", hex("0d010161")},
      {"map missing value 2", hex("0d01"
                                  "070161")},
      {"trailing bytes", hex("0000")},
  };
  for (const auto& [what, bytes] : cases) {
    EXPECT_THROW(codec().decode(bytes), CodecError) << what;
  }
}

TEST(StandardMessageCodec, DeepNestingIsRefusedBothWays) {
  QByteArray deep;
  // Each 0c01 opens a list of one element, so about 200 KB of input nests 100000 levels deep. The
  // limit has to stop the decoder before its recursion uses up the stack.
  for (int i = 0; i < 100000; ++i) deep.append(hex("0c01"));
  deep.append(hex("00"));
  EXPECT_THROW(codec().decode(deep), CodecError);

  EncodableValue v;
  // Each pass wraps the value in one more list, ending just beyond the permitted depth.
  for (int i = 0; i < StandardMessageCodec::kMaxDepth + 2; ++i) v = EncodableList{v};
  EXPECT_THROW(codec().encode(v), CodecError);
}
