# The sound server's client library is opened at the first capture (audio/pulse_library.cpp), not
# linked; only its headers are used here.
target_link_libraries(core_lib PRIVATE ${CMAKE_DL_LIBS})
