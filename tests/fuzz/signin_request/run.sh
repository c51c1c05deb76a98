#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the loopback sign-in server's request reading under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" signin_request "$@"
gen="$out/gen"
mkdir -p "$gen"
cat > "$gen/build_config.h" <<'H'
#pragma once
#include <string>
namespace build_config {
inline constexpr const char* kWebBaseUrl = "http://127.0.0.1:9";
inline std::string serviceOverride(const char*) { return {}; }
}
H
fuzz_flags=($(pkg-config --cflags Qt6Core Qt6Network Qt6DBus) -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro
            -I"$src/app/src" -I"$src/engine/include" -I"$gen")
fuzz_compile "$src/tests/fuzz/signin_request/fuzz_signin_request.cpp"
# clang 14 cannot build coroutines with the undefined-behaviour sanitizer; those files get the rest.
for f in "$src/app/src/oauth.cpp" "$src/app/src/shell_open.cpp" "$src/engine/src/task.cpp"; do
  fuzz_compile "$f" fuzzer,address
done
fuzz_link -lQt6DBus -lQt6Network -lQt6Core -lQCoro6Network -lQCoro6Core
fuzz_run "$src/tests/fuzz/signin_request/corpus" -max_len=70000
