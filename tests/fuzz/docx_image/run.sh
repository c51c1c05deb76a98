#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the Word export's picture probe under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" docx_image "$@"
fuzz_flags=(-I"$src/core_lib" $(pkg-config --cflags Qt6Core poppler-qt6 libzip) -DVANTRELLE_OFFICE_INTERFACE_HASH=0u)
# The export's zip is written by the office library, which the fuzzer opens beside itself.
clang++ -std=c++20 -O1 -g -fPIC -shared -fsanitize=fuzzer-no-link,address,undefined "${fuzz_flags[@]}" \
  "$src/core_lib/office/office_library.cpp" $(pkg-config --libs Qt6Core poppler-qt6 libzip) -o "$out/libcore_office.so"
fuzz_compile "$src/tests/fuzz/docx_image/fuzz_docx_image.cpp"
fuzz_compile "$src/core_lib/export/docx_export.cpp"
fuzz_compile "$src/core_lib/documents/office_loader.cpp"
fuzz_compile "$src/core_lib/plugins/beside_core.cpp"
fuzz_compile "$src/core_lib/plugins/checked_library.cpp"
fuzz_link $(pkg-config --libs Qt6Core) -ldl
fuzz_run "$src/tests/fuzz/docx_image/seeds" -max_len=8192
