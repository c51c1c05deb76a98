#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: DOCX and PDF text extraction under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" documents "$@"
fuzz_flags=(-I"$src/core_lib" $(pkg-config --cflags Qt6Core poppler-qt6 libzip) -DVANTRELLE_OFFICE_INTERFACE_HASH=0u)
# The office library's readers are linked in and called directly.
for s in "$src/tests/fuzz/documents/fuzz_documents.cpp" "$src/core_lib/documents/document_text.cpp" \
         "$src/core_lib/documents/local_file.cpp" "$src/core_lib/documents/office_loader.cpp" \
         "$src/core_lib/plugins/beside_core.cpp" "$src/core_lib/plugins/checked_library.cpp" \
         "$src/core_lib/office/office_library.cpp"; do
  fuzz_compile "$s"
done
fuzz_link $(pkg-config --libs Qt6Core poppler-qt6 libzip) -lpthread -ldl
# poppler keeps caches of its own that the leak checker would report at exit.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} fuzz_run "$src/tests/fuzz/documents/seeds" -max_len=65536
