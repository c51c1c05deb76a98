#!/usr/bin/env bash
# The settings benchmark needs a sound server of its own for its CPU figure.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$here/tests/support/with-pulse" "$1/settings_bench"
