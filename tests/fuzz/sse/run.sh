#!/usr/bin/env bash
# Builds the event-stream fuzz target with clang's libFuzzer and runs it for FUZZ_SECONDS.
set -euo pipefail
src="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$src/core_lib" "$here/fuzz_sse.cpp" "$src/core_lib/net/sse_parser.cpp" "$src/core_lib/net/chat_stream_decoder.cpp" \
  -o "$out/fuzz_sse"
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true
"$out/fuzz_sse" -max_total_time="${FUZZ_SECONDS:-30}" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" "$out/corpus"
