#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the Word export's picture probe under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" docx_image "$@"
fuzz_flags=(-I"$src/core_lib" $(pkg-config --cflags Qt6Core libzip))
fuzz_compile "$src/tests/fuzz/docx_image/fuzz_docx_image.cpp"
fuzz_compile "$src/core_lib/export/docx_export.cpp"
fuzz_link $(pkg-config --libs Qt6Core libzip)
fuzz_run "$src/tests/fuzz/docx_image/seeds" -max_len=8192
