// The UI side of the bridge codec (wire_codec.h): arguments are written straight into the core's
// argument buffer, results are read from a frame the core owns (strings and bytes are copied
// out). Binds the UI types to the wire; every argument list is checked against the interface
// description at compile time.
#pragma once

#include "native/api.h"

#include "bridge/entry_points.h"
#include "bridge/interface_table.h"
#include "bridge/wire_codec.h"
#include "bridge/wire_format.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace native::bridge {

// The argument buffer: starts at 8 bytes from bridgegen_buffer_new and grows through
// bridgegen_buffer_resize to the larger of twice its length and the needed end. Sizes are
// 64-bit and checked for overflow; arguments beyond `limit` bytes are refused with a BridgeError
// before anything reaches the core.
class ArgWriter {
 public:
  ArgWriter(bridge_iface::BufferNewFn bufferNew, bridge_iface::BufferResizeFn bufferResize,
            std::int64_t limit = bridge_iface::kMaxCallArgumentBytes)
      : resize_(bufferResize), buf_(bufferNew(8)), cap_(8), limit_(static_cast<std::size_t>(limit)) {
    if (!buf_) throw BridgeError("The native core gave no argument buffer.");
  }
  ArgWriter(const ArgWriter&) = delete;
  ArgWriter& operator=(const ArgWriter&) = delete;
  // A buffer never handed over is still the core's allocation: give it back the core's way.
  ~ArgWriter() {
    if (buf_) std::free(buf_);
  }

  void putBool(bool v) {
    if (len_ == cap_) grow(len_ + 1);
    buf_[len_++] = v ? 1 : 0;
  }
  template <typename T>
  void put(T v) {
    reserveEnd(end(sizeof(T)));
    bridge_iface::storeLE(buf_ + len_, v);
    len_ += sizeof(T);
  }
  void putRaw(const void* data, std::size_t n) {
    if (n == 0) return;
    if (n == 1) {
      if (len_ == cap_) grow(len_ + 1);
    } else {
      reserveEnd(end(n));
    }
    std::memcpy(buf_ + len_, data, n);
    len_ += n;
  }
  // Hands the buffer over: from here it belongs to the core.
  std::uint8_t* release() { return std::exchange(buf_, nullptr); }
  std::int64_t capacity() const { return static_cast<std::int64_t>(cap_); }
  std::int64_t length() const { return static_cast<std::int64_t>(len_); }

 private:
  std::size_t end(std::size_t n) const {
    // No object is larger than PTRDIFF_MAX; saying so also bounds the copy for the compiler.
    if (n > static_cast<std::size_t>(PTRDIFF_MAX) || n > limit_ || len_ > limit_ - n) tooLarge();
    return len_ + n;
  }
  void reserveEnd(std::size_t end) {
    if (end >= cap_) grow(end);
  }
  void grow(std::size_t needed) {
    if (needed > limit_) tooLarge();
    const std::size_t next = std::min(std::max(cap_ > limit_ / 2 ? limit_ : cap_ * 2, needed), limit_);
    std::uint8_t* moved = resize_(buf_, static_cast<std::int64_t>(cap_), static_cast<std::int64_t>(next));
    if (!moved) throw BridgeError("The native core could not grow the argument buffer.");
    buf_ = moved;
    cap_ = next;
  }
  [[noreturn]] void tooLarge() const {
    throw BridgeError("The arguments of one native call are larger than the " + std::to_string(limit_ >> 20) +
                      " MiB a call may carry.");
  }

  bridge_iface::BufferResizeFn resize_;
  std::uint8_t* buf_;
  std::size_t cap_;
  std::size_t limit_;
  std::size_t len_ = 0;
};

// Result frames are read in place; failures are BridgeErrors named after their kind.
struct FrameFailures {
  static constexpr const char* kPastTheEnd = "read past the end of the frame";
  [[noreturn]] static void fail(bridge_iface::wire::Failure kind, const std::string& what) {
    throw BridgeError((kind == bridge_iface::wire::Failure::format ? "FormatException: " : "RangeError: ") + what);
  }
};
using FrameReader = bridge_iface::wire::Reader<FrameFailures>;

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

inline constexpr char kPipelineHandle[] = "PipelineHandle";
inline constexpr char kAudioMonitor[] = "AudioMonitor";

template <typename T>
using Codec = bridge_iface::wire::Codec<T>;

}  // namespace native::bridge

// ---- the UI types on the wire ----

namespace bridge_iface::wire {

template <>
struct StringAdapter<QString> {
  static constexpr bool enabled = true;
  static QByteArray utf8(const QString& s) { return s.toUtf8(); }
  static QString fromUtf8(const char* p, std::size_t n) { return QString::fromUtf8(p, static_cast<qsizetype>(n)); }
};

template <>
struct BytesAdapter<native::Bytes> {
  static constexpr bool enabled = true;
  static const char* data(const native::Bytes& b) { return b.data().constData(); }
  static std::size_t size(const native::Bytes& b) { return static_cast<std::size_t>(b.size()); }
  static native::Bytes make(const std::uint8_t* p, std::size_t n) {
    return native::Bytes(QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)));
  }
};

template <typename T>
struct ListAdapter<native::List<T>> {
  static constexpr bool enabled = true;
  using Element = T;
  static std::size_t size(const native::List<T>& v) { return v.size(); }
  static const std::vector<T>& items(const native::List<T>& v) { return v.items(); }
  static native::List<T> make(std::vector<T>&& v) { return native::List<T>(std::move(v)); }
};

// Argument lists the UI builds as plain Qt lists.
template <typename T>
struct ListAdapter<QList<T>> {
  static constexpr bool enabled = true;
  using Element = T;
  static std::size_t size(const QList<T>& v) { return static_cast<std::size_t>(v.size()); }
  static const QList<T>& items(const QList<T>& v) { return v; }
  static QList<T> make(std::vector<T>&& v) { return QList<T>(v.begin(), v.end()); }
};

#define VT_ENUM(name, ...) \
  template <>              \
  struct EnumFields<::native::name> : enums::name {};
#define VT_RECORD(name, ...) \
  template <>                \
  struct RecordFields<::native::name> : fields::name {};
#include "bridge/interface.def"

template <>
struct Codec<native::bridge::SinkArg> {
  template <typename W>
  static void encode(W& w, native::bridge::SinkArg s) {
    Codec<QString>::encode(w, QString::number(s.port));
  }
};

template <const char* Type>
struct Codec<native::bridge::HandleArg<Type>> {
  template <typename W>
  static void encode(W& w, const native::bridge::HandleArg<Type>& h) {
    h.increment(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h.address)));
    w.template put<std::uint64_t>(h.address);
  }
};

template <>
struct WireName<native::bridge::SinkArg> {
  static constexpr std::string get() { return "sink"; }
};
// Spelled as literals: sanitizer builds cannot read a global array in a constant expression.
template <>
struct WireName<native::bridge::HandleArg<native::bridge::kPipelineHandle>> {
  static constexpr std::string get() { return handleWireName("PipelineHandle"); }
};
template <>
struct WireName<native::bridge::HandleArg<native::bridge::kAudioMonitor>> {
  static constexpr std::string get() { return handleWireName("AudioMonitor"); }
};
template <>
struct WireName<std::shared_ptr<native::PipelineHandle>> {
  static constexpr std::string get() { return handleWireName("PipelineHandle"); }
};
template <>
struct WireName<std::shared_ptr<native::AudioMonitor>> {
  static constexpr std::string get() { return handleWireName("AudioMonitor"); }
};

}  // namespace bridge_iface::wire

namespace native::bridge {

using bridge_iface::wire::argsSig;

// Writes the arguments of call Id in wire order; the types must spell the call's signature.
template <std::int32_t Id, typename... Ts>
void writeArgs(ArgWriter& w, const Ts&... args) {
  BRIDGE_SIGNATURE_CHECK(argsSig<Ts...>() == bridge_iface::op(Id).args,
                         "arguments differ from the interface description");
  (Codec<std::decay_t<Ts>>::encode(w, args), ...);
}

template <std::int32_t Id, typename T>
constexpr void checkResult() {
  BRIDGE_SIGNATURE_CHECK(bridge_iface::wire::wireName<T>() == bridge_iface::op(Id).result,
                         "result differs from the interface description");
}

}  // namespace native::bridge
