#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: builds the codec fuzz target with libFuzzer and runs it for
# ${FUZZ_SECONDS:-30} seconds from the committed seeds.
set -euo pipefail
src=$1
out=$2/fuzz/codec
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/engine/include" $(pkg-config --cflags Qt6Core) \
  "$src/tests/fuzz/codec/fuzz_codec.cpp" "$src/engine/src/standard_message_codec.cpp" "$src/engine/src/encodable_value.cpp" \
  $(pkg-config --libs Qt6Core) -o "$out/fuzz_codec"
# New inputs go to the scratch corpus; the committed seeds are only read.
"$out/fuzz_codec" -max_total_time="${FUZZ_SECONDS:-30}" -max_len=4096 -timeout=10 "$out/corpus" "$src/tests/fuzz/codec/seeds"
