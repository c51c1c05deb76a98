# Writes the size and SHA-256 of the made model into a header the core is built with.
file(SHA256 ${MODEL} sha)
file(SIZE ${MODEL} size)
file(WRITE ${OUT}.tmp "// Made at build time: the one voice-matching model the core accepts.\n#pragma once\n#include <cstdint>\nnamespace core::voice {\ninline constexpr std::uint64_t kPinnedModelBytes = ${size}u;\ninline constexpr const char* kPinnedModelSha256 = \"${sha}\";\n}\n")
file(RENAME ${OUT}.tmp ${OUT})
