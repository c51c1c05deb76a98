// The values that cross a call channel: null, bool, int32, int64, float64, UTF-8 string, bytes,
// list and map. Every value owns its contents; a decoded value shares nothing with the sender.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;
using EncodableBytes = std::vector<std::uint8_t>;

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                      EncodableBytes, EncodableList, EncodableMap>;

// Holds the variant rather than deriving from it, so comparisons of nested values never pull in
// the standard library's recursive variant and container orderings.
class EncodableValue {
 public:
  EncodableValue() = default;
  template <typename T>
  requires(!std::is_same_v<std::decay_t<T>, EncodableValue> && std::is_constructible_v<EncodableVariant, T&&>)
      EncodableValue(T&& value)
      : value_(std::forward<T>(value)) {}
  // A string literal is a string, not a bool.
  EncodableValue(const char* text) : value_(std::string(text)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  // Pointer to the held T, or nullptr when the value holds another type.
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* get() {
    return std::get_if<T>(&value_);
  }

  // An int32 or int64 widened to int64; 0 for any other type.
  std::int64_t longValue() const;

  const EncodableVariant& variant() const { return value_; }
  EncodableVariant& variant() { return value_; }
  std::size_t index() const { return value_.index(); }

  friend bool operator==(const EncodableValue& a, const EncodableValue& b) { return a.value_ == b.value_; }
  // Total order so values can key a map: by type first, then by value.
  friend bool operator<(const EncodableValue& a, const EncodableValue& b);

 private:
  EncodableVariant value_;
};

}  // namespace engine
