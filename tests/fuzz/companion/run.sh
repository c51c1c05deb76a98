#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the phone-message decoder of the companion under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" companion "$@"
fuzz_flags=(-I"$src/core_lib")
for s in "$src/tests/fuzz/companion/fuzz_companion.cpp" "$src/core_lib/companion/protocol.cpp"; do
  fuzz_compile "$s"
done
fuzz_link -lpthread
fuzz_run "$src/tests/fuzz/companion/seeds" -max_len=70000
