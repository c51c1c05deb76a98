#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the speech services' message parsers under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" speech_messages "$@"
gen="$out/gen"
mkdir -p "$gen"
cat > "$gen/build_config.h" <<'H'
#pragma once
#include <string>
namespace build_config {
inline std::string serviceOverride(const char*) { return {}; }
}
H
fuzz_flags=(-I"$src/core_lib" -I"$gen" $(pkg-config --cflags Qt6Core Qt6Network))
for s in "$src/tests/fuzz/speech_messages/fuzz_speech_messages.cpp" "$src/core_lib/asr/protocol.cpp"; do
  fuzz_compile "$s"
done
fuzz_link $(pkg-config --libs Qt6Core Qt6Network)
fuzz_run "$src/tests/fuzz/speech_messages/seeds" -max_len=16384
