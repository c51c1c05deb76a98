#!/usr/bin/env bash
# The pipeline benchmark needs a sound server of its own.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
exec "$here/tests/support/with-pulse" "$1/bench_core_audio_pipeline"
