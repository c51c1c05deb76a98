// Record ids of the object database.
#pragma once

#include <cstdint>
#include <limits>

namespace objectdb {

using Id = std::int64_t;

// A record carrying this id is new: the next free id is given to it when it is first stored.
inline constexpr Id kNewId = std::numeric_limits<Id>::min();

}  // namespace objectdb
