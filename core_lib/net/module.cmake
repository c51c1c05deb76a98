# HTTP client on libcurl (TLS through OpenSSL); JSON through nlohmann-json.
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
target_link_libraries(core_lib PRIVATE CURL::libcurl nlohmann_json::nlohmann_json)

# The operation registrations plug into the bridge; while the bridge is not part of the tree they
# are left out of the build.
if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bridge/operations.h)
  foreach(module proxy llm documents export)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${module}/register.cpp PROPERTIES HEADER_FILE_ONLY TRUE)
  endforeach()
endif()
