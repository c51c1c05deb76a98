#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: frame and record decoding of both sides of the bridge under
# libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" bridge "$@"
fuzz_flags=(-I"$src/app/src" -I"$src/app" -I"$src/core_lib" -I"$src/engine/include" -I"$2/generated"
            $(pkg-config --cflags Qt6Core) -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro)
for s in "$src/tests/fuzz/bridge/fuzz_bridge.cpp" "$src/app/src/native/records.cpp" \
         "$src/app/src/native/frame_decoding.cpp" "$src"/core_lib/bridge/*.cpp; do
  fuzz_compile "$s"
done
fuzz_link $(pkg-config --libs Qt6Core) -lpthread
fuzz_run "$src/tests/fuzz/bridge/seeds"
