find_package(Qt6 REQUIRED COMPONENTS WebSockets)
target_link_libraries(core_lib PRIVATE Qt6::WebSockets)
