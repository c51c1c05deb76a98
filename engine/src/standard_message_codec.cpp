#include "engine/standard_message_codec.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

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

template <typename T>
void appendLittleEndian(QByteArray& out, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) std::reverse(raw, raw + sizeof(T));
  out.append(raw, sizeof(T));
}

void writeSize(QByteArray& out, std::size_t size) {
  if (size > 0xffffffffu) throw CodecError("value too large to encode");
  if (size < 254) {
    out.append(static_cast<char>(size));
  } else if (size <= 0xffff) {
    out.append(static_cast<char>(254));
    appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(size));
  } else {
    out.append(static_cast<char>(255));
    appendLittleEndian<std::uint32_t>(out, static_cast<std::uint32_t>(size));
  }
}

void alignTo(QByteArray& out, int alignment) {
  const qsizetype pad = (alignment - out.size() % alignment) % alignment;
  out.append(pad, '\0');
}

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
    std::memcpy(raw, in_.constData() + pos_, sizeof(T));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) std::reverse(raw, raw + sizeof(T));
    pos_ += sizeof(T);
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
  }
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
  const char* take(std::size_t n) {
    need(n);
    const char* p = in_.constData() + pos_;
    pos_ += static_cast<qsizetype>(n);
    return p;
  }
  // Every element takes at least one byte, so a count beyond the rest is malformed; checking it
  // first keeps a forged count from reserving gigabytes.
  void needElements(std::size_t count, std::size_t minBytesEach) const {
    if (count > static_cast<std::size_t>(in_.size() - pos_) / minBytesEach)
      throw CodecError("message truncated");
  }

 private:
  const QByteArray& in_;
  qsizetype& pos_;
};

void write(QByteArray& out, const EncodableValue& value, int depth) {
  if (depth > StandardMessageCodec::kMaxDepth) throw CodecError("value nested too deeply");
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out.append(static_cast<char>(kNull));
        } else if constexpr (std::is_same_v<T, bool>) {
          out.append(static_cast<char>(v ? kTrue : kFalse));
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          out.append(static_cast<char>(kInt32));
          appendLittleEndian(out, v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out.append(static_cast<char>(kInt64));
          appendLittleEndian(out, v);
        } else if constexpr (std::is_same_v<T, double>) {
          out.append(static_cast<char>(kFloat64));
          alignTo(out, 8);
          appendLittleEndian(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out.append(static_cast<char>(kString));
          writeSize(out, v.size());
          out.append(v.data(), static_cast<qsizetype>(v.size()));
        } else if constexpr (std::is_same_v<T, EncodableBytes>) {
          out.append(static_cast<char>(kBytes));
          writeSize(out, v.size());
          out.append(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          out.append(static_cast<char>(kList));
          writeSize(out, v.size());
          for (const auto& item : v) write(out, item, depth + 1);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          out.append(static_cast<char>(kMap));
          writeSize(out, v.size());
          for (const auto& [key, item] : v) {
            write(out, key, depth + 1);
            write(out, item, depth + 1);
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
      r.needElements(n, 2);
      EncodableMap map;
      for (std::size_t i = 0; i < n; ++i) {
        EncodableValue key = read(r, depth + 1);
        EncodableValue item = read(r, depth + 1);
        map.insert_or_assign(std::move(key), std::move(item));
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

EncodableValue StandardMessageCodec::decode(const QByteArray& message) const {
  qsizetype pos = 0;
  EncodableValue value = readValue(message, pos);
  if (pos != message.size()) throw CodecError("trailing bytes after the value");
  return value;
}

void StandardMessageCodec::writeValue(QByteArray& out, const EncodableValue& value) const {
  write(out, value, 0);
}

EncodableValue StandardMessageCodec::readValue(const QByteArray& in, qsizetype& pos) const {
  Reader reader(in, pos);
  return read(reader, 0);
}

}  // namespace engine
