// The UI side's codec: arguments are written straight into the core's argument buffer, results
// are read from a frame the core owns (strings and bytes are copied out). Record layouts come from
// the interface description; every argument list is checked against it at compile time.
#pragma once

#include "native/api.h"

#include "bridge/entry_points.h"
#include "bridge/interface_table.h"
#include "bridge/wire_format.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace native::bridge {

// The argument buffer: starts at 8 bytes from bridgegen_buffer_new and grows through
// bridgegen_buffer_resize to the larger of twice its length and the needed end.
class ArgWriter {
 public:
  ArgWriter(bridge_iface::BufferNewFn bufferNew, bridge_iface::BufferResizeFn bufferResize)
      : resize_(bufferResize), buf_(bufferNew(8)), cap_(8) {}
  ArgWriter(const ArgWriter&) = delete;
  ArgWriter& operator=(const ArgWriter&) = delete;

  void putBool(bool v) {
    if (len_ == cap_) grow(len_ + 1);
    buf_[len_++] = v ? 1 : 0;
  }
  template <typename T>
  void put(T v) {
    reserveEnd(len_ + sizeof(T));
    bridge_iface::storeLE(buf_ + len_, v);
    len_ += sizeof(T);
  }
  void putRaw(const void* data, std::size_t n) {
    if (n == 0) return;
    if (n == 1) {
      if (len_ == cap_) grow(len_ + 1);
    } else {
      reserveEnd(len_ + n);
    }
    std::memcpy(buf_ + len_, data, n);
    len_ += n;
  }
  void putCountedBytes(const void* data, std::size_t n) {
    put<std::int32_t>(static_cast<std::int32_t>(n));
    putRaw(data, n);
  }

  // Hands the buffer over: from here it belongs to the core.
  std::uint8_t* release() { return std::exchange(buf_, nullptr); }
  std::int32_t capacity() const { return static_cast<std::int32_t>(cap_); }
  std::int32_t length() const { return static_cast<std::int32_t>(len_); }

 private:
  void reserveEnd(std::size_t end) {
    if (end >= cap_) grow(end);
  }
  void grow(std::size_t needed) {
    std::size_t next = std::max(cap_ * 2, needed);
    buf_ = resize_(buf_, static_cast<std::int32_t>(cap_), static_cast<std::int32_t>(next));
    cap_ = next;
  }

  bridge_iface::BufferResizeFn resize_;
  std::uint8_t* buf_;
  std::size_t cap_;
  std::size_t len_ = 0;
};

class FrameReader {
 public:
  FrameReader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}

  template <typename T>
  T get() {
    need(sizeof(T));
    T v = bridge_iface::loadLE<T>(p_ + pos_);
    pos_ += sizeof(T);
    return v;
  }
  std::size_t count() {
    std::int32_t c = get<std::int32_t>();
    if (c < 0) throw BridgeError("RangeError: negative count " + std::to_string(c));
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
    if (n_ - pos_ < k) throw BridgeError("RangeError: read past the end of the frame");
  }
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// The stream-sink argument: the item port's identifier as decimal text.
struct SinkArg {
  std::int64_t port;
};

// A handle passed as an argument: the writer adds one count for the core before writing it.
struct BorrowedHandle {
  std::uint64_t address;
  bridge_iface::HandleCountFn increment;
  const char* type;  // "PipelineHandle" or "AudioMonitor"
};
template <const char* Type>
struct HandleArg : BorrowedHandle {};

template <typename T, typename = void>
struct Codec;

template <typename T>
struct Codec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static void encode(ArgWriter& w, T v) { w.put<T>(v); }
  static T decode(FrameReader& r) { return r.get<T>(); }
};

template <>
struct Codec<bool> {
  static void encode(ArgWriter& w, bool v) { w.putBool(v); }
  static bool decode(FrameReader& r) { return r.get<std::uint8_t>() != 0; }
};

template <>
struct Codec<QString> {
  static void encode(ArgWriter& w, const QString& v) {
    QByteArray utf8 = v.toUtf8();
    w.putCountedBytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  }
  static QString decode(FrameReader& r) {
    std::size_t n = r.count();
    const std::uint8_t* p = r.take(n);
    if (!bridge_iface::validUtf8(p, n)) throw BridgeError("FormatException: malformed UTF-8 in a string");
    return QString::fromUtf8(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
  }
};

template <>
struct Codec<Bytes> {
  static void encode(ArgWriter& w, const Bytes& v) {
    w.putCountedBytes(v.data().constData(), static_cast<std::size_t>(v.size()));
  }
  static Bytes decode(FrameReader& r) {
    std::size_t n = r.count();
    const std::uint8_t* p = r.take(n);
    return Bytes(QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)));
  }
};

template <>
struct Codec<List<float>> {
  static void encode(ArgWriter& w, const List<float>& v) {
    w.put<std::int32_t>(static_cast<std::int32_t>(v.size()));
    for (float f : v) w.put<float>(f);
  }
  static List<float> decode(FrameReader& r) {
    std::size_t n = r.count();
    if (n > r.remaining() / 4) throw BridgeError("RangeError: read past the end of the frame");
    std::vector<float> v(n);
    for (auto& f : v) f = r.get<float>();
    return List<float>(std::move(v));
  }
};

template <typename T>
struct Codec<List<T>, std::enable_if_t<!std::is_same_v<T, float>>> {
  static void encode(ArgWriter& w, const List<T>& v) {
    w.put<std::int32_t>(static_cast<std::int32_t>(v.size()));
    for (const auto& e : v) Codec<T>::encode(w, e);
  }
  static List<T> decode(FrameReader& r) {
    std::size_t n = r.count();
    if (n > r.remaining()) throw BridgeError("RangeError: read past the end of the frame");
    std::vector<T> v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) v.push_back(Codec<T>::decode(r));
    return List<T>(std::move(v));
  }
};

// Argument lists the UI builds as plain Qt lists (encode only).
template <typename T>
struct Codec<QList<T>> {
  static void encode(ArgWriter& w, const QList<T>& v) {
    w.put<std::int32_t>(static_cast<std::int32_t>(v.size()));
    for (const auto& e : v) Codec<T>::encode(w, e);
  }
};

template <typename T>
struct Codec<std::optional<T>> {
  static void encode(ArgWriter& w, const std::optional<T>& v) {
    w.putBool(v.has_value());
    if (v) Codec<T>::encode(w, *v);
  }
  static std::optional<T> decode(FrameReader& r) {
    if (r.get<std::uint8_t>() == 0) return std::nullopt;
    return Codec<T>::decode(r);
  }
};

#define VT_VALUE(value, index) case index:
#define VT_ENUM(name, ...)                       \
  inline bool validIndex(name, std::int32_t i) { \
    switch (i) {                                 \
      __VA_ARGS__ return true;                   \
      default:                                   \
        return false;                            \
    }                                            \
  }
#include "bridge/interface.def"
#undef VT_VALUE

template <typename T>
struct Codec<T, std::enable_if_t<std::is_enum_v<T>>> {
  static void encode(ArgWriter& w, T v) { w.put<std::int32_t>(static_cast<std::int32_t>(v)); }
  static T decode(FrameReader& r) {
    std::int32_t i = r.get<std::int32_t>();
    if (!validIndex(T{}, i)) throw BridgeError("RangeError: enumeration index " + std::to_string(i) + " out of range");
    return static_cast<T>(i);
  }
};

template <>
struct Codec<SinkArg> {
  static void encode(ArgWriter& w, SinkArg s) { Codec<QString>::encode(w, QString::number(s.port)); }
};

template <const char* Type>
struct Codec<HandleArg<Type>> {
  static void encode(ArgWriter& w, const HandleArg<Type>& h) {
    h.increment(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h.address)));
    w.put<std::uint64_t>(h.address);
  }
};

// Records build and read their fields in wire order. The decoder fills a default record first,
// so that every field is read in order.
#define VT_FIELD(name, type) f(v.name);
#define VT_RECORD(name, ...)                                                              \
  template <>                                                                             \
  struct Codec<name> {                                                                    \
    static void encode(ArgWriter& w, const name& v) {                                     \
      auto f = [&w](const auto& x) { Codec<std::decay_t<decltype(x)>>::encode(w, x); };  \
      __VA_ARGS__                                                                         \
    }                                                                                     \
    static name decode(FrameReader& r) {                                                  \
      name v;                                                                             \
      auto f = [&r](auto& x) { x = Codec<std::decay_t<decltype(x)>>::decode(r); };       \
      __VA_ARGS__ return v;                                                               \
    }                                                                                     \
  };
#include "bridge/interface.def"
#undef VT_FIELD

// ---- wire names of UI types, compared at compile time with the interface description ----

inline constexpr char kPipelineHandle[] = "PipelineHandle";
inline constexpr char kAudioMonitor[] = "AudioMonitor";

template <typename T, typename = void>
struct WireName;
template <>
struct WireName<bool> {
  static constexpr std::string get() { return "bool"; }
};
template <>
struct WireName<std::int32_t> {
  static constexpr std::string get() { return "i32"; }
};
template <>
struct WireName<std::uint32_t> {
  static constexpr std::string get() { return "u32"; }
};
template <>
struct WireName<std::int64_t> {
  static constexpr std::string get() { return "i64"; }
};
template <>
struct WireName<std::uint64_t> {
  static constexpr std::string get() { return "u64"; }
};
template <>
struct WireName<double> {
  static constexpr std::string get() { return "f64"; }
};
template <>
struct WireName<QString> {
  static constexpr std::string get() { return "str"; }
};
template <>
struct WireName<Bytes> {
  static constexpr std::string get() { return "bytes"; }
};
template <>
struct WireName<List<float>> {
  static constexpr std::string get() { return "f32list"; }
};
template <>
struct WireName<void> {
  static constexpr std::string get() { return "void"; }
};
template <typename T>
struct WireName<List<T>, std::enable_if_t<!std::is_same_v<T, float>>> {
  static constexpr std::string get() { return "list<" + WireName<T>::get() + ">"; }
};
template <typename T>
struct WireName<QList<T>> {
  static constexpr std::string get() { return "list<" + WireName<T>::get() + ">"; }
};
template <typename T>
struct WireName<std::optional<T>> {
  static constexpr std::string get() { return "opt<" + WireName<T>::get() + ">"; }
};
template <>
struct WireName<SinkArg> {
  static constexpr std::string get() { return "sink"; }
};
template <>
struct WireName<HandleArg<kPipelineHandle>> {
  static constexpr std::string get() { return "handle<PipelineHandle>"; }
};
template <>
struct WireName<HandleArg<kAudioMonitor>> {
  static constexpr std::string get() { return "handle<AudioMonitor>"; }
};
template <>
struct WireName<std::shared_ptr<PipelineHandle>> {
  static constexpr std::string get() { return "handle<PipelineHandle>"; }
};
template <>
struct WireName<std::shared_ptr<AudioMonitor>> {
  static constexpr std::string get() { return "handle<AudioMonitor>"; }
};
#define VT_ENUM(name, ...)                                           \
  template <>                                                        \
  struct WireName<name> {                                            \
    static constexpr std::string get() { return "enum<" #name ">"; } \
  };
#define VT_RECORD(name, ...)                                         \
  template <>                                                        \
  struct WireName<name> {                                            \
    static constexpr std::string get() { return "rec<" #name ">"; }  \
  };
#include "bridge/interface.def"

template <typename... Ts>
constexpr std::string argsSig() {
  std::string s;
  ((s += (s.empty() ? "" : ","), s += WireName<std::decay_t<Ts>>::get()), ...);
  return s;
}

// Writes the arguments of call Id in wire order; the types must spell the call's signature.
template <std::int32_t Id, typename... Ts>
void writeArgs(ArgWriter& w, const Ts&... args) {
  BRIDGE_SIGNATURE_CHECK(argsSig<Ts...>() == bridge_iface::op(Id).args, "arguments differ from the interface description");
  (Codec<std::decay_t<Ts>>::encode(w, args), ...);
}

template <std::int32_t Id, typename T>
constexpr void checkResult() {
  BRIDGE_SIGNATURE_CHECK(WireName<T>::get() == bridge_iface::op(Id).result, "result differs from the interface description");
}

}  // namespace native::bridge
