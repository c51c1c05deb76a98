#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: a scheduled session's cloud document, decoded and read, under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" scheduled_doc "$@"
. "$(dirname "$0")/../cloud.sh"
fuzz_flags=("${fuzz_cloud_flags[@]}" -I"$src/app/src" -I"$src/platform/objectdb/include" -ffunction-sections
            -fdata-sections)
# The model's sources hold coroutines too (the watch), so they get the same sanitizers as those.
for f in "$src/tests/fuzz/scheduled_doc/fuzz_scheduled_doc.cpp" "$src"/app/src/model/{scheduled_session,session_languages,enums}.cpp; do
  fuzz_compile "$f" fuzzer,address
done
fuzz_cloud_compile
# Only the document's reader is reached; what the model's other code needs is left out of the link.
fuzz_link -Wl,--gc-sections "${fuzz_cloud_libs[@]}"
fuzz_run "$src/tests/fuzz/scheduled_doc/seeds" -max_len=4096
