target_link_libraries(core_lib PRIVATE pulse)
