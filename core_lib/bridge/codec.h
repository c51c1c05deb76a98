// The native core's side of the bridge codec (wire_codec.h): its buffers, its decoding failure and
// the binding of the core types (records.h) to the wire.
#pragma once

#include "bridge/records.h"
#include "bridge/wire_codec.h"
#include "bridge/wire_format.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The core types on the wire.
namespace bridge_iface::wire {

template <>
struct StringAdapter<std::string> {
  static constexpr bool enabled = true;
  static std::string_view utf8(const std::string& s) { return s; }
  static std::string fromUtf8(const char* p, std::size_t n) { return std::string(p, n); }
};

template <>
struct BytesAdapter<core::Bytes> {
  static constexpr bool enabled = true;
  static const std::uint8_t* data(const core::Bytes& b) { return b.data(); }
  static std::size_t size(const core::Bytes& b) { return b.size(); }
  static core::Bytes make(const std::uint8_t* p, std::size_t n) { return core::Bytes(p, p + n); }
};

template <typename T>
requires(!std::is_same_v<T, std::uint8_t>) struct ListAdapter<std::vector<T>> {
  static constexpr bool enabled = true;
  using Element = T;
  static std::size_t size(const std::vector<T>& v) { return v.size(); }
  static const std::vector<T>& items(const std::vector<T>& v) { return v; }
  static std::vector<T> make(std::vector<T>&& v) { return std::move(v); }
};

#define VT_ENUM(name, ...) \
  template <>              \
  struct EnumFields<::core::name> : enums::name {};
#define VT_RECORD(name, ...) \
  template <>                \
  struct RecordFields<::core::name> : fields::name {};
#include "bridge/interface.def"

}  // namespace bridge_iface::wire

namespace core::wire {

// A malformed frame or argument buffer: a read past the end, a bad count, an enumeration index
// outside its table (range) or malformed UTF-8 (format).
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReadFailures {
  static constexpr const char* kPastTheEnd = "read past the end of the buffer";
  [[noreturn]] static void fail(bridge_iface::wire::Failure, const std::string& what) { throw DecodeError(what); }
};
using Reader = bridge_iface::wire::Reader<ReadFailures>;

// A frame or argument buffer the core builds and owns.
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
  void putBool(bool v) { buf_.push_back(v ? 1 : 0); }
  void putRaw(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + n);
  }
  std::vector<std::uint8_t>& bytes() { return buf_; }
  std::vector<std::uint8_t> take() { return std::move(buf_); }

 private:
  std::vector<std::uint8_t> buf_;
};

template <typename T>
using Codec = bridge_iface::wire::Codec<T>;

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
// Several stream items in one frame, back to back in their order.
template <typename T>
std::vector<std::uint8_t> itemsFrame(const std::vector<T>& items) {
  Writer w(bridge_iface::kSuccess);
  for (const T& v : items) Codec<T>::encode(w, v);
  return w.take();
}
inline std::vector<std::uint8_t> emptySuccessFrame() { return {bridge_iface::kSuccess}; }
inline std::vector<std::uint8_t> messageFrame(std::uint8_t action, const std::string& message) {
  Writer w(action);
  Codec<std::string>::encode(w, message);
  return w.take();
}

}  // namespace core::wire
