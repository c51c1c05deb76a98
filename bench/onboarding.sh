#!/usr/bin/env bash
# The level-meter benchmark needs a sound server of its own for its CPU figure.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$here/tests/support/with-pulse" "$1/onboarding_meter_bench"
