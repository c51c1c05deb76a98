# The phone companion. Its media stack (GStreamer's webrtcbin with libnice, Opus in, 16 kHz out)
# is libcore_media.so beside the core, which the core opens when the first phone links; the core
# itself links none of it. Both are built from companion/peer.h, whose hash is their interface.
set(companion_peer_header ${CMAKE_CURRENT_SOURCE_DIR}/companion/peer.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${companion_peer_header})
file(SHA256 ${companion_peer_header} companion_peer_sha)
string(SUBSTRING ${companion_peer_sha} 0 8 companion_peer_hash)
find_package(nlohmann_json REQUIRED)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/companion/media_library.cpp
  PROPERTIES COMPILE_DEFINITIONS VANTRELLE_MEDIA_INTERFACE_HASH=0x${companion_peer_hash}u)
target_link_libraries(core_lib PRIVATE ${CMAKE_DL_LIBS})

pkg_check_modules(CORE_MEDIA REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-webrtc-1.0 gstreamer-sdp-1.0
  gstreamer-app-1.0 gstreamer-rtp-1.0 nice)
add_library(core_media SHARED ${CMAKE_CURRENT_SOURCE_DIR}/media/gst_peer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/companion/candidate.cpp ${companion_peer_header})
target_include_directories(core_media PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(core_media PRIVATE VANTRELLE_MEDIA_INTERFACE_HASH=0x${companion_peer_hash}u)
target_link_libraries(core_media PRIVATE PkgConfig::CORE_MEDIA nlohmann_json::nlohmann_json Threads::Threads build_config)
# Whatever loads the core finds the media library beside it.
add_dependencies(core_lib core_media)
