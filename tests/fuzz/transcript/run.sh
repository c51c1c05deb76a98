#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the stored-transcript decoder under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" transcript "$@"
fuzz_flags=(-I"$src/app/src" -I"$src/platform/objectdb/include" $(pkg-config --cflags Qt6Core))
for s in "$src/tests/fuzz/transcript/fuzz_transcript.cpp" "$src/app/src/model/schema.cpp" \
         "$src/app/src/model/enums.cpp" "$src/platform/objectdb/src/embedded.cpp"; do
  fuzz_compile "$s"
done
fuzz_link $(pkg-config --libs Qt6Core) -lpthread
fuzz_run "$src/tests/fuzz/transcript/seeds"
