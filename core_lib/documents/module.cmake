# Document text: PDF through poppler-qt6, DOCX through libzip.
pkg_check_modules(CORE_DOCS REQUIRED IMPORTED_TARGET poppler-qt6 libzip)
target_link_libraries(core_lib PRIVATE PkgConfig::CORE_DOCS)
