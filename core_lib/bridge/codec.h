// The native core's codec: every value type of the bridge over core types (records.h).
// Little-endian, unaligned, no framing; counts are signed 32-bit.
#pragma once

#include "bridge/records.h"
#include "bridge/wire_format.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace core::wire {

// A malformed frame or argument buffer: a read past the end, a bad count, an enumeration index
// outside its table (range) or malformed UTF-8 (format).
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Writer {
 public:
  Writer() { buf_.reserve(64); }
  explicit Writer(std::uint8_t action) : Writer() { buf_.push_back(action); }

  template <typename T>
  void put(T v) {
    std::size_t at = buf_.size();
    buf_.resize(at + sizeof(T));
    bridge_iface::storeLE(buf_.data() + at, v);
  }
  void putBytes(const void* data, std::size_t n) {
    put<std::int32_t>(static_cast<std::int32_t>(n));
    const auto* p = static_cast<const std::uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + n);
  }
  std::vector<std::uint8_t>& bytes() { return buf_; }
  std::vector<std::uint8_t> take() { return std::move(buf_); }

 private:
  std::vector<std::uint8_t> buf_;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}

  template <typename T>
  T get() {
    need(sizeof(T));
    T v = bridge_iface::loadLE<T>(p_ + pos_);
    pos_ += sizeof(T);
    return v;
  }
  std::size_t count() {
    std::int32_t c = get<std::int32_t>();
    if (c < 0) throw DecodeError("negative count " + std::to_string(c));
    return static_cast<std::size_t>(c);
  }
  const std::uint8_t* take(std::size_t n) {
    need(n);
    const std::uint8_t* at = p_ + pos_;
    pos_ += n;
    return at;
  }
  std::size_t remaining() const { return n_ - pos_; }

 private:
  void need(std::size_t k) const {
    if (n_ - pos_ < k) throw DecodeError("read past the end of the buffer");
  }
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

template <typename T, typename = void>
struct Codec;

template <typename T>
struct Codec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static void encode(Writer& w, T v) { w.put<T>(v); }
  static T decode(Reader& r) { return r.get<T>(); }
};

template <>
struct Codec<bool> {
  static void encode(Writer& w, bool v) { w.put<std::uint8_t>(v ? 1 : 0); }
  static bool decode(Reader& r) { return r.get<std::uint8_t>() != 0; }
};

template <>
struct Codec<std::string> {
  static void encode(Writer& w, const std::string& v) { w.putBytes(v.data(), v.size()); }
  static std::string decode(Reader& r) {
    std::size_t n = r.count();
    const std::uint8_t* p = r.take(n);
    if (!bridge_iface::validUtf8(p, n)) throw DecodeError("malformed UTF-8 in a string");
    return std::string(reinterpret_cast<const char*>(p), n);
  }
};

template <>
struct Codec<Bytes> {
  static void encode(Writer& w, const Bytes& v) { w.putBytes(v.data(), v.size()); }
  static Bytes decode(Reader& r) {
    std::size_t n = r.count();
    const std::uint8_t* p = r.take(n);
    return Bytes(p, p + n);
  }
};

template <>
struct Codec<std::vector<float>> {
  static void encode(Writer& w, const std::vector<float>& v) {
    w.put<std::int32_t>(static_cast<std::int32_t>(v.size()));
    for (float f : v) w.put<float>(f);
  }
  static std::vector<float> decode(Reader& r) {
    std::size_t n = r.count();
    if (n > r.remaining() / 4) throw DecodeError("read past the end of the buffer");
    std::vector<float> v(n);
    for (auto& f : v) f = r.get<float>();
    return v;
  }
};

template <typename T>
struct Codec<std::vector<T>, std::enable_if_t<!std::is_same_v<T, float> && !std::is_same_v<T, std::uint8_t>>> {
  static void encode(Writer& w, const std::vector<T>& v) {
    w.put<std::int32_t>(static_cast<std::int32_t>(v.size()));
    for (const auto& e : v) Codec<T>::encode(w, e);
  }
  static std::vector<T> decode(Reader& r) {
    std::size_t n = r.count();
    // Every element takes at least one byte, so a count beyond the rest is a lie.
    if (n > r.remaining()) throw DecodeError("read past the end of the buffer");
    std::vector<T> v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) v.push_back(Codec<T>::decode(r));
    return v;
  }
};

template <typename T>
struct Codec<std::optional<T>> {
  static void encode(Writer& w, const std::optional<T>& v) {
    Codec<bool>::encode(w, v.has_value());
    if (v) Codec<T>::encode(w, *v);
  }
  static std::optional<T> decode(Reader& r) {
    if (!Codec<bool>::decode(r)) return std::nullopt;
    return Codec<T>::decode(r);
  }
};

// Enumerations: the int32 wire index, checked against the enumeration's table.
#define VT_VALUE(value, index) case index:
#define VT_ENUM(name, ...)                      \
  inline bool validIndex(name, std::int32_t i) {   \
    switch (i) {                                   \
      __VA_ARGS__ return true;                          \
      default:                                     \
        return false;                              \
    }                                              \
  }
#include "bridge/interface.def"
#undef VT_VALUE

template <typename T>
struct Codec<T, std::enable_if_t<std::is_enum_v<T>>> {
  static void encode(Writer& w, T v) { w.put<std::int32_t>(static_cast<std::int32_t>(v)); }
  static T decode(Reader& r) {
    std::int32_t i = r.get<std::int32_t>();
    if (!validIndex(T{}, i)) throw DecodeError("enumeration index " + std::to_string(i) + " out of range");
    return static_cast<T>(i);
  }
};

// Records: their fields in wire order.
#define VT_FIELD(name, type) f(v.name);
#define VT_RECORD(name, ...)                                                              \
  template <>                                                                                \
  struct Codec<name> {                                                                       \
    static void encode(Writer& w, const name& v) {                                           \
      auto f = [&w](const auto& x) { Codec<std::decay_t<decltype(x)>>::encode(w, x); };     \
      __VA_ARGS__                                                                                 \
    }                                                                                        \
    static name decode(Reader& r) {                                                          \
      name v;                                                                                \
      auto f = [&r](auto& x) { x = Codec<std::decay_t<decltype(x)>>::decode(r); };          \
      __VA_ARGS__ return v;                                                                       \
    }                                                                                        \
  };
#include "bridge/interface.def"
#undef VT_FIELD

template <typename T>
void encode(Writer& w, const T& v) {
  Codec<T>::encode(w, v);
}
template <typename T>
T decode(Reader& r) {
  return Codec<T>::decode(r);
}

// A success frame carrying one value.
template <typename T>
std::vector<std::uint8_t> successFrame(const T& v) {
  Writer w(bridge_iface::kSuccess);
  Codec<T>::encode(w, v);
  return w.take();
}
inline std::vector<std::uint8_t> emptySuccessFrame() { return {bridge_iface::kSuccess}; }
inline std::vector<std::uint8_t> messageFrame(std::uint8_t action, const std::string& message) {
  Writer w(action);
  Codec<std::string>::encode(w, message);
  return w.take();
}

}  // namespace core::wire
