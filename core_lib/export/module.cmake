# Word export: the document parts are zipped with libzip (found by the documents module too).
pkg_check_modules(CORE_EXPORT_ZIP REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(core_lib PRIVATE PkgConfig::CORE_EXPORT_ZIP)
