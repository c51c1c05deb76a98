#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the cloud clients' reading of service answers under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" cloud_answers "$@"
gen="$out/gen"
mkdir -p "$gen"
moc=/usr/lib/qt6/libexec/moc
"$moc" "$src/platform/cloud/include/cloud/auth.h" -o "$gen/moc_auth.cpp"
"$moc" "$src/platform/cloud/include/cloud/firestore.h" -o "$gen/moc_firestore.cpp"
cat > "$gen/build_config.h" <<'H'
#pragma once
#include <string>
namespace build_config {
inline constexpr const char* kCloudApiKey = "";
inline constexpr const char* kCloudProjectId = "fuzz";
inline constexpr const char* kCloudAppId = "";
inline constexpr const char* kCloudMessagingSenderId = "";
inline constexpr const char* kCloudAuthDomain = "";
inline constexpr const char* kCloudStorageBucket = "";
inline constexpr const char* kAuthBaseUrl = "http://127.0.0.1:9";
inline constexpr const char* kTokenBaseUrl = "http://127.0.0.1:9";
inline constexpr const char* kFirestoreBaseUrl = "http://127.0.0.1:9";
inline std::string serviceOverride(const char*) { return {}; }
}
H
fuzz_flags=($(pkg-config --cflags Qt6Core Qt6Network) -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro
            -I/usr/include/qt6keychain -I"$src/platform/cloud/include" -I"$src/platform/cloud/src"
            -I"$src/engine/include" -I"$gen")
fuzz_compile "$src/tests/fuzz/cloud_answers/fuzz_cloud_answers.cpp"
fuzz_compile "$src/platform/cloud/src/value.cpp"
# clang 14 cannot build coroutines with the undefined-behaviour sanitizer; those files get the rest.
for f in "$src"/platform/cloud/src/*.cpp "$src/engine/src/task.cpp" "$gen/moc_auth.cpp" "$gen/moc_firestore.cpp"; do
  [ "$(basename "$f")" = value.cpp ] || fuzz_compile "$f" fuzzer,address
done
fuzz_link -lQt6Network -lQt6Core -lQCoro6Network -lQCoro6Core -lqt6keychain
fuzz_run "$src/tests/fuzz/cloud_answers/corpus" -max_len=4096
