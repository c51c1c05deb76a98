#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the resume draft's reading and one-page fit under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" resume_draft "$@"
fuzz_flags=(-I"$src/core_lib" $(pkg-config --cflags Qt6Core Qt6Gui))
fuzz_compile "$src/tests/fuzz/resume_draft/fuzz_resume_draft.cpp"
fuzz_compile "$src/core_lib/resume/resume_render.cpp"
fuzz_link $(pkg-config --libs Qt6Core Qt6Gui)
export LSAN_OPTIONS=suppressions="$src/tests/fuzz/resume_draft/lsan.supp"
fuzz_run "$src/tests/fuzz/resume_draft/seeds" -max_len=8192
