#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: builds the fuzz target with clang and libFuzzer and runs it for
# ${FUZZ_SECONDS:-30} seconds over the committed corpus.
set -euo pipefail
src=$1
out=$2/fuzz/signin_request
mkdir -p "$out/gen" "$out/work"
gen="$out/gen"
cat > "$gen/build_config.h" <<'H'
#pragma once
namespace build_config {
inline constexpr const char* kWebBaseUrl = "http://127.0.0.1:9";
}
H
qt=$(pkg-config --cflags Qt6Core Qt6Network)
inc="$qt -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro -I$src/app/src -I$src/engine/include -I$gen"
cxx=(clang++)
command -v ccache >/dev/null && cxx=(ccache clang++)
objs=()
compile() {  # compile FILE SANITIZERS
  local o
  o="$gen/$(basename "$1" .cpp).o"
  rm -f "$o"
  objs+=("$o")
  while [ "$(jobs -rp | wc -l)" -ge 3 ]; do wait -n; done
  # shellcheck disable=SC2086
  "${cxx[@]}" -std=c++20 -O1 -fPIC -fsanitize="$2" -fno-sanitize-recover=all $inc -c "$1" -o "$o" &
}
compile "$src/tests/fuzz/signin_request/fuzz_signin_request.cpp" fuzzer,address,undefined
# clang 14 cannot build coroutines with the undefined-behaviour sanitizer; those files get the rest.
for f in "$src/app/src/oauth.cpp" "$src/app/src/shell_open.cpp" "$src/engine/src/task.cpp"; do
  compile "$f" fuzzer,address
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n; done
for o in "${objs[@]}"; do [ -s "$o" ] || { echo "fuzz signin_request: build failed"; exit 1; }; done
clang++ -fsanitize=fuzzer,address,undefined "${objs[@]}" -o "$out/fuzz_signin_request" \
  -lQt6Network -lQt6Core -lQCoro6Network -lQCoro6Core
cp -n "$src/tests/fuzz/signin_request/corpus/"* "$out/work/" 2>/dev/null || true
"$out/fuzz_signin_request" -artifact_prefix="$out/" -max_total_time="${FUZZ_SECONDS:-30}" -max_len=70000 -timeout=10 "$out/work"
echo "fuzz signin_request: 1 passed, 0 failed"
