# Graph layout through Graphviz is libcore_diagram.so beside the core, which the core opens at the
# first graph it lays out; the core itself links no Graphviz. Both are built from
# diagram/graph_engine.h and the diagram types it passes, whose hash is their interface.
set(diagram_interface_headers ${CMAKE_CURRENT_SOURCE_DIR}/diagram/graph_engine.h
  ${CMAKE_CURRENT_SOURCE_DIR}/diagram/layout.h ${CMAKE_CURRENT_SOURCE_DIR}/diagram/parsed_diagram.h
  ${CMAKE_CURRENT_SOURCE_DIR}/diagram/layout_types.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${diagram_interface_headers})
set(diagram_interface_text "")
foreach(header IN LISTS diagram_interface_headers)
  file(READ ${header} header_text)
  string(APPEND diagram_interface_text "${header_text}")
endforeach()
string(SHA256 diagram_sha "${diagram_interface_text}")
string(SUBSTRING ${diagram_sha} 0 8 diagram_hash)
# Tests build a diagram library of another interface from it.
set_property(GLOBAL PROPERTY VANTRELLE_DIAGRAM_INTERFACE_HASH 0x${diagram_hash}u)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/diagram/graph_layout.cpp
  PROPERTIES COMPILE_DEFINITIONS VANTRELLE_DIAGRAM_INTERFACE_HASH=0x${diagram_hash}u)
target_link_libraries(core_lib PRIVATE ${CMAKE_DL_LIBS})

# The dot engine is linked in (no plugin configuration read at run time).
pkg_check_modules(GVC REQUIRED IMPORTED_TARGET libgvc)
pkg_get_variable(GVC_LIBDIR libgvc libdir)
find_library(GVPLUGIN_DOT_LAYOUT NAMES gvplugin_dot_layout PATHS ${GVC_LIBDIR}/graphviz NO_DEFAULT_PATH REQUIRED)
get_filename_component(GVPLUGIN_DIR ${GVPLUGIN_DOT_LAYOUT} DIRECTORY)
add_library(core_diagram SHARED ${CMAKE_CURRENT_SOURCE_DIR}/graph_engine/dot_layout.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/diagram/text_metrics.cpp ${diagram_interface_headers})
target_include_directories(core_diagram PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(core_diagram PRIVATE VANTRELLE_DIAGRAM_INTERFACE_HASH=0x${diagram_hash}u)
target_link_libraries(core_diagram PRIVATE build_config PkgConfig::GVC ${GVPLUGIN_DOT_LAYOUT})
set_property(TARGET core_diagram APPEND PROPERTY BUILD_RPATH ${GVPLUGIN_DIR})
set_property(TARGET core_diagram APPEND PROPERTY INSTALL_RPATH ${GVPLUGIN_DIR})
# Whatever loads the core finds the diagram library beside it.
add_dependencies(core_lib core_diagram)
