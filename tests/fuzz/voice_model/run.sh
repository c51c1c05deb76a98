#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the voice-matching model's file reader under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" voice_model "$@"
fuzz_flags=(-I"$src/core_lib")
fuzz_compile "$src/tests/fuzz/voice_model/fuzz_voice_model.cpp"
fuzz_compile "$src/core_lib/voice/speaker_model.cpp"
fuzz_link -lpthread
fuzz_run "$src/tests/fuzz/voice_model/seeds" -max_len=65536
