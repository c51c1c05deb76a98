# Diagram layout links Graphviz with its dot engine built in (no plugin configuration read at run time).
pkg_check_modules(GVC REQUIRED IMPORTED_TARGET libgvc)
pkg_get_variable(GVC_LIBDIR libgvc libdir)
find_library(GVPLUGIN_DOT_LAYOUT NAMES gvplugin_dot_layout PATHS ${GVC_LIBDIR}/graphviz NO_DEFAULT_PATH REQUIRED)
get_filename_component(GVPLUGIN_DIR ${GVPLUGIN_DOT_LAYOUT} DIRECTORY)
target_link_libraries(core_lib PRIVATE PkgConfig::GVC ${GVPLUGIN_DOT_LAYOUT})
set_property(TARGET core_lib APPEND PROPERTY BUILD_RPATH ${GVPLUGIN_DIR})
set_property(TARGET core_lib APPEND PROPERTY INSTALL_RPATH ${GVPLUGIN_DIR})
