#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the cloud clients' reading of service answers under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" cloud_answers "$@"
. "$(dirname "$0")/../cloud.sh"
fuzz_flags=("${fuzz_cloud_flags[@]}")
fuzz_compile "$src/tests/fuzz/cloud_answers/fuzz_cloud_answers.cpp"
fuzz_cloud_compile
fuzz_link "${fuzz_cloud_libs[@]}"
fuzz_run "$src/tests/fuzz/cloud_answers/corpus" -max_len=4096
