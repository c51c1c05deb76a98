#!/usr/bin/env bash
# The audio benchmarks need a sound server of their own.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tests/support/with-pulse" "$1/bench_core_audio_pipeline"
"$here/tests/support/with-pulse" "$1/bench_core_audio_turns"
