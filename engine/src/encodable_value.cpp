/*
 * Orders dynamic values so that they can serve as map keys, and widens stored integers to 64 bits.
 * The comparison ranks by held type first and looks at contents only within one type, coming back
 * to itself for the items of lists and maps.
 */
#include "engine/encodable_value.h"

#include <algorithm>

namespace engine {

// Yields 0 for a value of another type too, so the result alone does not tell a stored zero from a
// string.
std::int64_t EncodableValue::longValue() const {
  if (const auto* v = get<std::int32_t>()) return *v;
  if (const auto* v = get<std::int64_t>()) return *v;
  return 0;
}

bool operator<(const EncodableValue& a, const EncodableValue& b) {
  // Type outranks content: an int32 5 and an int64 5 are two different keys.
  if (a.index() != b.index()) return a.index() < b.index();
  // The common key type, without the visit.
  if (const auto* x = a.get<std::string>()) return *x < *b.get<std::string>();
  return std::visit(
      [&b](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        // The indexes are equal here, so the pointer cannot be null.
        const T& y = *b.get<T>();
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, double>) {
          // NaN keys still need a strict weak order.
          if (x != x || y != y) return (x != x) < (y != y);
          return x < y;
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          // Spelled out: the standard containers' own ordering would recurse into its constraints.
          return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                              [](const EncodableValue& l, const EncodableValue& r) { return l < r; });
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](const auto& l, const auto& r) {
            if (l.first < r.first) return true;
            if (r.first < l.first) return false;
            return l.second < r.second;
          });
        } else {
          return x < y;
        }
      },
      a.variant());
}

}  // namespace engine
