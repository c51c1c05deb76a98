#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the channel message codec under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" codec "$@"
fuzz_flags=(-I"$src/engine/include" $(pkg-config --cflags Qt6Core))
for s in "$src/tests/fuzz/codec/fuzz_codec.cpp" "$src/engine/src/standard_message_codec.cpp" \
         "$src/engine/src/encodable_value.cpp"; do
  fuzz_compile "$s"
done
fuzz_link $(pkg-config --libs Qt6Core)
fuzz_run "$src/tests/fuzz/codec/seeds" -max_len=4096
