# HTTP client on libcurl (TLS through OpenSSL); JSON through nlohmann-json.
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
target_link_libraries(core_lib PRIVATE CURL::libcurl nlohmann_json::nlohmann_json)

