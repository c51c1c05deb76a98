#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: builds the bridge fuzz target with clang and libFuzzer into the
# build tree and runs it for ${FUZZ_SECONDS:-30} seconds from the committed seeds.
set -euo pipefail
src=$1
out=$2/fuzz/bridge
mkdir -p "$out/corpus"
unset DISPLAY
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$src/app/src" -I"$src/app" -I"$src/core_lib" -I"$src/engine/include" -I"$2/generated"
       $(pkg-config --cflags Qt6Core) -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro -fPIC)
sources=("$src/tests/fuzz/bridge/fuzz_bridge.cpp" "$src/app/src/native/records.cpp"
         "$src/app/src/native/frame_decoding.cpp" "$src"/core_lib/bridge/*.cpp)
launcher=()
command -v ccache >/dev/null && launcher=(ccache)
objects=()
for s in "${sources[@]}"; do
  o="$out/$(echo "${s#$src/}" | tr / _).o"
  "${launcher[@]}" clang++ "${flags[@]}" -c "$s" -o "$o"
  objects+=("$o")
done
clang++ -fsanitize=fuzzer,address,undefined "${objects[@]}" $(pkg-config --libs Qt6Core) -lpthread -o "$out/fuzz_bridge"
cd "$out"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ./fuzz_bridge -max_total_time="${FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  corpus "$src/tests/fuzz/bridge/seeds"
