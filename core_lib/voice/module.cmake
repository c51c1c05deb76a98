# The voice-matching model is made at build time from speech synthesised here (docs/voice-model.md);
# its size and SHA-256 are pinned into the core, which refuses any other file.
# The tool's source ends in .cc so that the core's glob leaves it out.
add_executable(make_voice_model ${CMAKE_CURRENT_SOURCE_DIR}/voice/tool/make_voice_model.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/voice/speaker_model.cpp)
target_include_directories(make_voice_model PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(make_voice_model PRIVATE Threads::Threads)
set(VANTRELLE_VOICE_MODEL_FILE ${CMAKE_BINARY_DIR}/voice/speaker-model.bin)
set(voice_pin_header ${CMAKE_BINARY_DIR}/generated/voice_model_pin.h)
add_custom_command(OUTPUT ${VANTRELLE_VOICE_MODEL_FILE} ${voice_pin_header}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/voice
  COMMAND $<TARGET_FILE:make_voice_model> ${VANTRELLE_VOICE_MODEL_FILE}
  COMMAND ${CMAKE_COMMAND} -DMODEL=${VANTRELLE_VOICE_MODEL_FILE} -DOUT=${voice_pin_header}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/voice/pin_model.cmake
  DEPENDS make_voice_model ${CMAKE_CURRENT_SOURCE_DIR}/voice/pin_model.cmake
  COMMENT "Making the voice-matching model")
add_custom_target(voice_model DEPENDS ${VANTRELLE_VOICE_MODEL_FILE} ${voice_pin_header})
target_sources(core_lib PRIVATE ${voice_pin_header})
add_dependencies(core_lib voice_model)
