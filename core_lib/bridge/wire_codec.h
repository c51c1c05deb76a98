// The bridge's byte codec, one for both sides: every value type of interface.def over any writer
// and reader, the record layouts and enumeration tables in wire order, and the wire names that
// each side's C++ signatures are checked against. Header-only and free of either side's types.
//
// A side binds its own types in namespace bridge_iface::wire:
//   StringAdapter<S>  utf8(s) -> contiguous bytes, fromUtf8(char*, n) -> S
//   BytesAdapter<B>   data(b), size(b), make(uint8_t*, n) -> B
//   ListAdapter<L>    Element, size(l), items(l) -> iterable, make(std::vector<Element>&&) -> L
//   RecordFields<R> : fields::<Name>     EnumFields<E> : enums::<Name>
// A writer offers put<T>(v) for numbers, putBool(b) and putRaw(data, n); a reader is Reader<P>,
// where P gives the side's failures (see Reader).
#pragma once

#include "bridge/wire_format.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace bridge_iface::wire {

// range: a read past the end, a bad count, an enumeration index outside its table.
// format: malformed UTF-8.
enum class Failure { range, format };

// Reads values from bytes it does not own. Policy:
//   static constexpr const char* kPastTheEnd;   the text of a read past the end
//   [[noreturn]] static void fail(Failure, const std::string& what);
template <typename Policy>
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}

  template <typename T>
  T get() {
    need(sizeof(T));
    T v = loadLE<T>(p_ + pos_);
    pos_ += sizeof(T);
    return v;
  }
  // A count, read as signed 32-bit.
  std::size_t count() {
    std::int32_t c = get<std::int32_t>();
    if (c < 0) fail(Failure::range, "negative count " + std::to_string(c));
    return static_cast<std::size_t>(c);
  }
  const std::uint8_t* take(std::size_t n) {
    need(n);
    const std::uint8_t* at = p_ + pos_;
    pos_ += n;
    return at;
  }
  std::size_t remaining() const { return n_ - pos_; }

  [[noreturn]] static void fail(Failure kind, const std::string& what) { Policy::fail(kind, what); }
  [[noreturn]] static void pastTheEnd() { Policy::fail(Failure::range, Policy::kPastTheEnd); }

 private:
  void need(std::size_t k) const {
    if (n_ - pos_ < k) pastTheEnd();
  }
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// ---- what a side binds ----

template <typename T>
struct StringAdapter {
  static constexpr bool enabled = false;
};
template <typename T>
struct BytesAdapter {
  static constexpr bool enabled = false;
};
template <typename T>
struct ListAdapter {
  static constexpr bool enabled = false;
};
template <typename T>
struct RecordFields {
  static constexpr bool enabled = false;
};
template <typename T>
struct EnumFields {
  static constexpr bool enabled = false;
};

// Records: each() hands every field to f in wire order.
namespace fields {
#define VT_FIELD(field, type) f(v.field);
#define VT_RECORD(record, ...)                        \
  struct record {                                     \
    static constexpr bool enabled = true;             \
    static constexpr std::string_view name = #record; \
    template <typename V, typename F>                 \
    static void each(V& v, F&& f) {                   \
      __VA_ARGS__                                     \
    }                                                 \
  };
#include "bridge/interface.def"
#undef VT_FIELD
}  // namespace fields

// Enumerations: their wire indexes.
namespace enums {
#define VT_VALUE(value, index) case index:
#define VT_ENUM(enumeration, ...)                          \
  struct enumeration {                                     \
    static constexpr bool enabled = true;                  \
    static constexpr std::string_view name = #enumeration; \
    static constexpr bool valid(std::int32_t i) {          \
      switch (i) {                                         \
        __VA_ARGS__ return true;                           \
        default:                                           \
          return false;                                    \
      }                                                    \
    }                                                      \
  };
#include "bridge/interface.def"
#undef VT_VALUE
}  // namespace enums

// ---- the codec ----

template <typename T>
struct Codec;

template <typename T>
concept Number = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template <Number T>
struct Codec<T> {
  template <typename W>
  static void encode(W& w, T v) {
    w.template put<T>(v);
  }
  template <typename R>
  static T decode(R& r) {
    return r.template get<T>();
  }
};

// One byte, 1 or 0; every non-zero byte decodes as true.
template <>
struct Codec<bool> {
  template <typename W>
  static void encode(W& w, bool v) {
    w.putBool(v);
  }
  template <typename R>
  static bool decode(R& r) {
    return r.template get<std::uint8_t>() != 0;
  }
};

// Count of UTF-8 bytes, then the bytes; decoding rejects malformed UTF-8.
template <typename T>
requires StringAdapter<T>::enabled struct Codec<T> {
  template <typename W>
  static void encode(W& w, const T& v) {
    const auto utf8 = StringAdapter<T>::utf8(v);
    const auto n = static_cast<std::size_t>(utf8.size());
    w.template put<std::int32_t>(static_cast<std::int32_t>(n));
    w.putRaw(utf8.data(), n);
  }
  template <typename R>
  static T decode(R& r) {
    std::size_t n = r.count();
    const std::uint8_t* p = r.take(n);
    if (!validUtf8(p, n)) r.fail(Failure::format, "malformed UTF-8 in a string");
    return StringAdapter<T>::fromUtf8(reinterpret_cast<const char*>(p), n);
  }
};

// Count, then the bytes.
template <typename T>
requires BytesAdapter<T>::enabled struct Codec<T> {
  template <typename W>
  static void encode(W& w, const T& v) {
    const auto n = static_cast<std::size_t>(BytesAdapter<T>::size(v));
    w.template put<std::int32_t>(static_cast<std::int32_t>(n));
    w.putRaw(BytesAdapter<T>::data(v), n);
  }
  template <typename R>
  static T decode(R& r) {
    std::size_t n = r.count();
    const std::uint8_t* p = r.take(n);
    return BytesAdapter<T>::make(p, n);
  }
};

// The fewest bytes one element takes, so that a count beyond the rest of the frame is refused
// before anything is allocated for it.
template <typename T>
constexpr std::size_t minWireSize() {
  if constexpr (Number<T>)
    return sizeof(T);
  else
    return 1;
}

// Count of elements, then each element; a list of float32 is count × 4 bytes after the count.
template <typename T>
requires ListAdapter<T>::enabled struct Codec<T> {
  using Element = typename ListAdapter<T>::Element;
  template <typename W>
  static void encode(W& w, const T& v) {
    w.template put<std::int32_t>(static_cast<std::int32_t>(ListAdapter<T>::size(v)));
    for (const auto& e : ListAdapter<T>::items(v)) Codec<Element>::encode(w, e);
  }
  template <typename R>
  static T decode(R& r) {
    std::size_t n = r.count();
    if (n > r.remaining() / minWireSize<Element>()) r.pastTheEnd();
    std::vector<Element> items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) items.push_back(Codec<Element>::decode(r));
    return ListAdapter<T>::make(std::move(items));
  }
};

// Presence flag, then the value when present.
template <typename T>
struct Codec<std::optional<T>> {
  template <typename W>
  static void encode(W& w, const std::optional<T>& v) {
    w.putBool(v.has_value());
    if (v) Codec<T>::encode(w, *v);
  }
  template <typename R>
  static std::optional<T> decode(R& r) {
    if (r.template get<std::uint8_t>() == 0) return std::nullopt;
    return Codec<T>::decode(r);
  }
};

// The int32 wire index, checked against the enumeration's table.
template <typename T>
requires(std::is_enum_v<T>&& EnumFields<T>::enabled) struct Codec<T> {
  template <typename W>
  static void encode(W& w, T v) {
    w.template put<std::int32_t>(static_cast<std::int32_t>(v));
  }
  template <typename R>
  static T decode(R& r) {
    std::int32_t i = r.template get<std::int32_t>();
    if (!EnumFields<T>::valid(i)) r.fail(Failure::range, "enumeration index " + std::to_string(i) + " out of range");
    return static_cast<T>(i);
  }
};

// The fields in wire order, with no framing of their own. Decoding starts from a default record,
// so that every field is read in order.
template <typename T>
requires RecordFields<T>::enabled struct Codec<T> {
  template <typename W>
  static void encode(W& w, const T& v) {
    RecordFields<T>::each(v, [&w](const auto& x) { Codec<std::decay_t<decltype(x)>>::encode(w, x); });
  }
  template <typename R>
  static T decode(R& r) {
    T v{};
    RecordFields<T>::each(v, [&r](auto& x) { x = Codec<std::decay_t<decltype(x)>>::decode(r); });
    return v;
  }
};

// ---- wire names, as interface.def spells argument and result types ----

template <typename T>
struct WireName;

template <typename T>
constexpr std::string wireName() {
  return WireName<T>::get();
}

#define BRIDGE_WIRE_NAME(type, text)                    \
  template <>                                           \
  struct WireName<type> {                               \
    static constexpr std::string get() { return text; } \
  };
BRIDGE_WIRE_NAME(bool, "bool")
BRIDGE_WIRE_NAME(std::int32_t, "i32")
BRIDGE_WIRE_NAME(std::uint32_t, "u32")
BRIDGE_WIRE_NAME(std::int64_t, "i64")
BRIDGE_WIRE_NAME(std::uint64_t, "u64")
BRIDGE_WIRE_NAME(double, "f64")
BRIDGE_WIRE_NAME(void, "void")
#undef BRIDGE_WIRE_NAME

template <typename T>
requires StringAdapter<T>::enabled struct WireName<T> {
  static constexpr std::string get() { return "str"; }
};
template <typename T>
requires BytesAdapter<T>::enabled struct WireName<T> {
  static constexpr std::string get() { return "bytes"; }
};
template <typename T>
requires ListAdapter<T>::enabled struct WireName<T> {
  using Element = typename ListAdapter<T>::Element;
  static constexpr std::string get() {
    if constexpr (std::is_same_v<Element, float>)
      return "f32list";
    else
      return "list<" + wireName<Element>() + ">";
  }
};
template <typename T>
struct WireName<std::optional<T>> {
  static constexpr std::string get() { return "opt<" + wireName<T>() + ">"; }
};
template <typename T>
requires(std::is_enum_v<T>&& EnumFields<T>::enabled) struct WireName<T> {
  static constexpr std::string get() { return "enum<" + std::string(EnumFields<T>::name) + ">"; }
};
template <typename T>
requires RecordFields<T>::enabled struct WireName<T> {
  static constexpr std::string get() { return "rec<" + std::string(RecordFields<T>::name) + ">"; }
};

// "handle<PipelineHandle>" and the like, for the sides' handle types.
constexpr std::string handleWireName(std::string_view handleType) { return "handle<" + std::string(handleType) + ">"; }

// The argument list as interface.def writes it: wire names joined by commas.
template <typename... Ts>
constexpr std::string argsSig() {
  std::string s;
  ((s += (s.empty() ? "" : ","), s += wireName<std::decay_t<Ts>>()), ...);
  return s;
}

}  // namespace bridge_iface::wire
