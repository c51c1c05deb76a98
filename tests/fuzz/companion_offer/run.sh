#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the companion's reading of the phone's candidates and offer under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" companion_offer "$@"
gen="$out/gen"
mkdir -p "$gen"
cat > "$gen/build_config.h" <<'H'
#pragma once
#include <string>
namespace build_config {
inline std::string developmentSwitch(const char*) { return {}; }
}
H
pkgs="gstreamer-1.0 gstreamer-webrtc-1.0 gstreamer-sdp-1.0 gstreamer-app-1.0 gstreamer-rtp-1.0 nice"
fuzz_flags=(-I"$src/core_lib" -I"$gen" $(pkg-config --cflags $pkgs) -DVANTRELLE_MEDIA_INTERFACE_HASH=0u)
fuzz_compile "$src/tests/fuzz/companion_offer/fuzz_companion_offer.cpp"
fuzz_compile "$src/core_lib/companion/candidate.cpp"
fuzz_compile "$src/core_lib/media/gst_peer.cpp"
fuzz_link $(pkg-config --libs $pkgs) -lpthread
fuzz_run "$src/tests/fuzz/companion_offer/seeds" -max_len=16384
