# PDF text through poppler-qt6, and DOCX reading and writing through libzip: libcore_office.so
# beside the core, which the core opens on the first document it reads or writes; the core itself
# links neither. Both are built from office/office.h, whose hash is their interface.
set(office_header ${CMAKE_CURRENT_SOURCE_DIR}/office/office.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${office_header})
file(SHA256 ${office_header} office_sha)
string(SUBSTRING ${office_sha} 0 8 office_hash)
# Tests build an office library of another interface from it.
set_property(GLOBAL PROPERTY VANTRELLE_OFFICE_INTERFACE_HASH 0x${office_hash}u)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/documents/office_loader.cpp
  PROPERTIES COMPILE_DEFINITIONS VANTRELLE_OFFICE_INTERFACE_HASH=0x${office_hash}u)
target_link_libraries(core_lib PRIVATE ${CMAKE_DL_LIBS})

pkg_check_modules(CORE_OFFICE REQUIRED IMPORTED_TARGET poppler-qt6 libzip)
add_library(core_office SHARED ${CMAKE_CURRENT_SOURCE_DIR}/office/office_library.cpp ${office_header})
target_include_directories(core_office PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(core_office PRIVATE VANTRELLE_OFFICE_INTERFACE_HASH=0x${office_hash}u)
target_link_libraries(core_office PRIVATE build_config Qt6::Core PkgConfig::CORE_OFFICE Threads::Threads)
# Whatever loads the core finds the office library beside it.
add_dependencies(core_lib core_office)
