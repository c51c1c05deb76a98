/*
 * Turns dynamic values into tagged bytes and back, recursing through lists and maps. Writing takes
 * two passes: measure() adds up the exact size and enforces the limits, then the buffer grows once
 * and Writer fills it without bounds checks, so the two passes must agree for every type. Reading
 * goes through Reader, which compares the remaining length with what it needs and advances the
 * caller's position. Doubles are padded to a multiple of eight counted from the start of the
 * buffer, so both directions must use the same offsets.
 */
#include "engine/standard_message_codec.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace engine {
namespace {

// These numbers are the wire format, so renumbering one breaks every message already encoded.
// read() rejects the gaps, such as 5.
enum Type : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kBytes = 8,
  kList = 12,
  kMap = 13,
};

// Width of the length prefix that Writer::size() will write: 253 takes one byte, 254 takes three
// and 65536 takes five.
std::size_t sizeBytes(std::size_t size) {
  if (size > 0xffffffffu) throw CodecError("value too large to encode");
  return size < 254 ? 1 : size <= 0xffff ? 3 : 5;
}

// The outer remainder turns a full step into none: with alignment 8, position 9 needs 7 bytes and
// position 16 needs 0.
std::size_t padding(std::size_t pos, std::size_t alignment) { return (alignment - pos % alignment) % alignment; }

// Bytes the value takes when written at pos (a float's padding depends on where it lands).
std::size_t measure(const EncodableValue& value, std::size_t pos, int depth) {
  // The outermost value has depth 0, and the limit itself is still allowed. read() applies the
  // same bound, so nesting accepted here is accepted there.
  if (depth > StandardMessageCodec::kMaxDepth) throw CodecError("value nested too deeply");
  const std::size_t start = pos;
  ++pos;  // type byte
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // Null and booleans match no branch, as the type byte is all they take.
        if constexpr (std::is_same_v<T, std::int32_t>) {
          pos += 4;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          pos += 8;
        } else if constexpr (std::is_same_v<T, double>) {
          // A double at position 0 takes 16 bytes: the type byte, 7 of padding and 8 of data.
          pos += padding(pos, 8) + 8;
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, EncodableBytes>) {
          pos += sizeBytes(v.size()) + v.size();
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          pos += sizeBytes(v.size());
          // Measured from the running position, so that padding inside the item comes out as it
          // will when written.
          for (const auto& item : v) pos += measure(item, pos, depth + 1);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          pos += sizeBytes(v.size());
          for (const auto& [key, item] : v) {
            pos += measure(key, pos, depth + 1);
            pos += measure(item, pos, depth + 1);
          }
        }
      },
      value.variant());
  return pos - start;
}

// Writes into a buffer already sized by measure().
class Writer {
 public:
  // The position is the offset in the whole buffer, not the distance from the given pointer;
  // align() depends on that.
  explicit Writer(char* at, std::size_t pos) : p_(at), pos_(pos) {}

  void byte(std::uint8_t b) {
    *p_++ = static_cast<char>(b);
    ++pos_;
  }
  template <typename T>
  void little(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    // The wire order is little-endian, so a big-endian host swaps the bytes.
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) std::reverse(raw, raw + sizeof(T));
    bytes(raw, sizeof(T));
  }
  void bytes(const void* data, std::size_t n) {
    // An empty container may have a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (n) std::memcpy(p_, data, n);
    p_ += n;
    pos_ += n;
  }
  // First bytes 254 and 255 announce a 16-bit or 32-bit length, so 300 becomes 254, 0x2C, 0x01.
  // measure() has already refused lengths beyond 32 bits.
  void size(std::size_t n) {
    if (n < 254) {
      byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
      byte(254);
      little<std::uint16_t>(static_cast<std::uint16_t>(n));
    } else {
      byte(255);
      little<std::uint32_t>(static_cast<std::uint32_t>(n));
    }
  }
  void align(std::size_t alignment) {
    const std::size_t pad = padding(pos_, alignment);
    // Resizing leaves new bytes uninitialised, so the gap is cleared to keep the output the same
    // for the same value.
    std::memset(p_, 0, pad);
    p_ += pad;
    pos_ += pad;
  }

 private:
  char* p_;
  std::size_t pos_;
};

// Holds references to the message and to the caller's position. Both must outlive it, and after a
// failed read the position stays where reading stopped.
class Reader {
 public:
  Reader(const QByteArray& in, qsizetype& pos) : in_(in), pos_(pos) {}

  void need(std::size_t n) const {
    if (n > static_cast<std::size_t>(in_.size() - pos_)) throw CodecError("message truncated");
  }
  std::uint8_t byte() {
    need(1);
    return static_cast<std::uint8_t>(in_[pos_++]);
  }
  template <typename T>
  T little() {
    need(sizeof(T));
    char raw[sizeof(T)];
    // Copied out, because the bytes need not be aligned in memory for the type.
    std::memcpy(raw, in_.constData() + pos_, sizeof(T));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) std::reverse(raw, raw + sizeof(T));
    pos_ += sizeof(T);
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
  }
  // Longer forms of a small length are accepted too: 254, 5, 0 reads as 5.
  std::size_t size() {
    const std::uint8_t first = byte();
    if (first < 254) return first;
    if (first == 254) return little<std::uint16_t>();
    return little<std::uint32_t>();
  }
  void align(int alignment) {
    const qsizetype pad = (alignment - pos_ % alignment) % alignment;
    need(pad);
    pos_ += pad;
  }
  // The pointer leads into the message itself, so callers copy the bytes into the value they
  // build.
  const char* take(std::size_t n) {
    need(n);
    const char* p = in_.constData() + pos_;
    pos_ += static_cast<qsizetype>(n);
    return p;
  }
  // Every element takes at least one byte, so a count beyond the rest is malformed; checking it
  // first keeps a forged count from reserving gigabytes.
  void needElements(std::size_t count, std::size_t minBytesEach) const {
    // Dividing avoids the overflow that multiplying the count could cause: with 11 bytes left at
    // two each, 5 entries pass and 6 do not.
    if (count > static_cast<std::size_t>(in_.size() - pos_) / minBytesEach) throw CodecError("message truncated");
  }

 private:
  const QByteArray& in_;
  qsizetype& pos_;
};

// Has to emit exactly the bytes measure() counted. A new type needs a branch in both, and one in
// read().
void write(Writer& w, const EncodableValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          w.byte(kNull);
        } else if constexpr (std::is_same_v<T, bool>) {
          w.byte(v ? kTrue : kFalse);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          w.byte(kInt32);
          w.little(v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          w.byte(kInt64);
          w.little(v);
        } else if constexpr (std::is_same_v<T, double>) {
          w.byte(kFloat64);
          w.align(8);
          w.little(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.byte(kString);
          w.size(v.size());
          w.bytes(v.data(), v.size());
        } else if constexpr (std::is_same_v<T, EncodableBytes>) {
          w.byte(kBytes);
          w.size(v.size());
          w.bytes(v.data(), v.size());
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          w.byte(kList);
          w.size(v.size());
          for (const auto& item : v) write(w, item);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          w.byte(kMap);
          w.size(v.size());
          for (const auto& [key, item] : v) {
            write(w, key);
            write(w, item);
          }
        }
      },
      value.variant());
}

EncodableValue read(Reader& r, int depth) {
  if (depth > StandardMessageCodec::kMaxDepth) throw CodecError("message nested too deeply");
  const std::uint8_t type = r.byte();
  switch (type) {
    case kNull:
      return EncodableValue();
    case kTrue:
      return EncodableValue(true);
    case kFalse:
      return EncodableValue(false);
    case kInt32:
      return EncodableValue(r.little<std::int32_t>());
    case kInt64:
      return EncodableValue(r.little<std::int64_t>());
    case kFloat64:
      // The padding comes after the type byte, as in write(); its content is not checked.
      r.align(8);
      return EncodableValue(r.little<double>());
    case kString: {
      const std::size_t n = r.size();
      const char* p = r.take(n);
      return EncodableValue(std::string(p, n));
    }
    case kBytes: {
      const std::size_t n = r.size();
      const auto* p = reinterpret_cast<const std::uint8_t*>(r.take(n));
      return EncodableValue(EncodableBytes(p, p + n));
    }
    case kList: {
      const std::size_t n = r.size();
      r.needElements(n, 1);
      EncodableList list;
      list.reserve(n);
      for (std::size_t i = 0; i < n; ++i) list.push_back(read(r, depth + 1));
      return EncodableValue(std::move(list));
    }
    case kMap: {
      const std::size_t n = r.size();
      // A pair is a key and a value of at least one byte each.
      r.needElements(n, 2);
      EncodableMap map;
      for (std::size_t i = 0; i < n; ++i) {
        // Maps are written in key order, so the end is the right hint for a well-formed message;
        // a repeated key keeps its last value.
        auto it = map.emplace_hint(map.end(), read(r, depth + 1), EncodableValue());
        // A separate statement, so that the key's bytes are consumed before the value's.
        it->second = read(r, depth + 1);
      }
      return EncodableValue(std::move(map));
    }
    default:
      throw CodecError("unknown value type " + std::to_string(type));
  }
}

}  // namespace

const StandardMessageCodec& StandardMessageCodec::instance() {
  static const StandardMessageCodec codec;
  return codec;
}

QByteArray StandardMessageCodec::encode(const EncodableValue& value) const {
  QByteArray out;
  writeValue(out, value);
  return out;
}

// Accepts exactly one value; a message holding several is read with repeated calls to readValue().
EncodableValue StandardMessageCodec::decode(const QByteArray& message) const {
  qsizetype pos = 0;
  EncodableValue value = readValue(message, pos);
  if (pos != message.size()) throw CodecError("trailing bytes after the value");
  return value;
}

void StandardMessageCodec::writeValue(QByteArray& out, const EncodableValue& value) const {
  // Measured first, so the message is allocated once and written without growth checks.
  const std::size_t start = static_cast<std::size_t>(out.size());
  // Everything that can be refused is refused before the resize, so a CodecError leaves the output
  // as it was.
  const std::size_t n = measure(value, start, 0);
  if (start + n > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()))
    throw CodecError("value too large to encode");
  out.resize(static_cast<qsizetype>(start + n));
  // The data pointer is taken after the resize, which may have moved the buffer.
  Writer w(out.data() + start, start);
  write(w, value);
}

// Leaves pos just after the value, ready for the next call.
EncodableValue StandardMessageCodec::readValue(const QByteArray& in, qsizetype& pos) const {
  Reader reader(in, pos);
  return read(reader, 0);
}

}  // namespace engine
