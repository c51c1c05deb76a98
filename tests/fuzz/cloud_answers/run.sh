#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: builds the fuzz target with clang and libFuzzer and runs it for
# ${FUZZ_SECONDS:-30} seconds over the committed corpus.
set -euo pipefail
src=$1
out=$2/fuzz/cloud_answers
mkdir -p "$out/gen" "$out/work"
moc=/usr/lib/qt6/libexec/moc
qt=$(pkg-config --cflags Qt6Core Qt6Network)
gen="$out/gen"
"$moc" "$src/platform/cloud/include/cloud/auth.h" -o "$gen/moc_auth.cpp"
"$moc" "$src/platform/cloud/include/cloud/firestore.h" -o "$gen/moc_firestore.cpp"
cat > "$gen/build_config.h" <<'H'
#pragma once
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
}
H
inc="$qt -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro -I/usr/include/qt6keychain -I$src/platform/cloud/include -I$src/platform/cloud/src -I$src/engine/include -I$gen"
cxx=(clang++)
command -v ccache >/dev/null && cxx=(ccache clang++)
objs=()
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
compile() {  # compile FILE SANITIZERS, a few at a time
  local o
  o="$gen/$(basename "$1" .cpp).o"
  rm -f "$o"
  objs+=("$o")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  # shellcheck disable=SC2086
  "${cxx[@]}" -std=c++20 -O1 -fPIC -fsanitize="$2" -fno-sanitize-recover=all $inc -c "$1" -o "$o" &
}
# clang 14 cannot build coroutines with the undefined-behaviour sanitizer; those files get the rest.
compile "$src/tests/fuzz/cloud_answers/fuzz_cloud_answers.cpp" fuzzer,address,undefined
compile "$src/platform/cloud/src/value.cpp" fuzzer,address,undefined
for f in "$src"/platform/cloud/src/*.cpp "$src/engine/src/task.cpp" "$gen/moc_auth.cpp" "$gen/moc_firestore.cpp"; do
  [ "$(basename "$f")" = value.cpp ] && continue
  compile "$f" fuzzer,address
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n; done
for o in "${objs[@]}"; do [ -s "$o" ] || { echo "fuzz cloud_answers: build failed"; exit 1; }; done
clang++ -fsanitize=fuzzer,address,undefined "${objs[@]}" -o "$out/fuzz_cloud_answers" \
  -lQt6Network -lQt6Core -lQCoro6Network -lQCoro6Core -lqt6keychain
cp -n "$src/tests/fuzz/cloud_answers/corpus/"* "$out/work/" 2>/dev/null || true
"$out/fuzz_cloud_answers" -artifact_prefix="$out/" -max_total_time="${FUZZ_SECONDS:-30}" -max_len=4096 -timeout=10 "$out/work"
echo "fuzz cloud_answers: 1 passed, 0 failed"
