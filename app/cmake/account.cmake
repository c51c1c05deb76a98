# Transcript uploads are gzip-compressed with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(App PRIVATE ZLIB::ZLIB)
