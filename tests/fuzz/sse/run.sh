#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the event-stream parser and chat-stream decoder under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" sse "$@"
fuzz_flags=(-I"$src/core_lib")
for s in "$src/tests/fuzz/sse/fuzz_sse.cpp" "$src/core_lib/net/sse_parser.cpp" "$src/core_lib/net/chat_stream_decoder.cpp"; do
  fuzz_compile "$s"
done
fuzz_link
fuzz_run "$src/tests/fuzz/sse/corpus" -max_len=8192
