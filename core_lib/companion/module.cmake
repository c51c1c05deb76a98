# The phone companion: GStreamer's webrtcbin (with libnice) for the peer, Opus in, 16 kHz out.
pkg_check_modules(CORE_COMPANION REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-webrtc-1.0 gstreamer-sdp-1.0
  gstreamer-app-1.0 gstreamer-rtp-1.0 nice)
target_link_libraries(core_lib PRIVATE PkgConfig::CORE_COMPANION)
