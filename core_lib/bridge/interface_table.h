// The call table and the interface hash, taken from interface.def. Header-only and free of any
// side's types, so the UI program and the native core compile the same table and the same hash.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

// Both sides compare their C++ signatures with the description at compile time, which needs
// constexpr std::string (GCC 12; clang from 15 on).
#if defined(__clang__) && __clang_major__ < 15
#define BRIDGE_SIGNATURE_CHECK(...) static_assert(true)
#else
#define BRIDGE_SIGNATURE_CHECK(...) static_assert(__VA_ARGS__)
#endif

namespace bridge_iface {

enum class Mode { S, A, St };

struct OpInfo {
  std::int32_t id;
  std::string_view owner;  // "Top" for a top-level operation, else the handle type
  std::string_view name;
  Mode mode;
  bool fails;               // failure frames decode into CoreException
  std::string_view args;    // argument types in wire order
  std::string_view result;  // the result type, or the item type of a stream
};

inline constexpr OpInfo kOps[] = {
#define VT_OP(id, owner, name, mode, fails, args, result) {id, #owner, #name, Mode::mode, (fails) != 0, args, result},
#include "bridge/interface.def"
};

// Index into kOps, or -1. Indexes, not pointers: sanitizer builds do not fold pointer tests.
constexpr int opIndex(std::int32_t id) {
  for (std::size_t i = 0; i < std::size(kOps); ++i)
    if (kOps[i].id == id) return static_cast<int>(i);
  return -1;
}

inline const OpInfo* findOp(std::int32_t id) {
  int i = opIndex(id);
  return i < 0 ? nullptr : &kOps[i];
}

constexpr const OpInfo& op(std::int32_t id) {
  return opIndex(id) < 0 ? throw "unknown operation id" : kOps[opIndex(id)];
}

// Every character of the description, so any change to it changes the hash.
inline constexpr char kInterfaceText[] =
#define VT_ENUM(name, ...) "enum " #name " {" #__VA_ARGS__ "}\n"
#define VT_RECORD(name, ...) "record " #name " {" #__VA_ARGS__ "}\n"
#define VT_OP(id, owner, name, mode, fails, args, result) \
  "op " #id " " #owner "." #name " " #mode " " #fails " (" args ") -> " result "\n"
#include "bridge/interface.def"
    // The entry points' own signatures: part of the contract, so a core built before a change
    // of them is refused by the hash check.
    "entry buffer_new(i64) buffer_resize(ptr,i64,i64) dispatch_async(i32,i64,ptr,i64,i64) "
    "dispatch_sync(i32,ptr,i64,i64)\n"
    // A stream's success frame may carry several items back to back.
    "stream frame: item+\n";

constexpr std::int32_t fnv1a32(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (char c : text) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return static_cast<std::int32_t>(h);
}

inline constexpr std::int32_t kInterfaceHash = fnv1a32(std::string_view(kInterfaceText, sizeof(kInterfaceText) - 1));

}  // namespace bridge_iface
