# vantrelle-diagram-viewer: a developer's window that lays out a Mermaid file with the native core
# and shows it in the heads-up display's diagram panel. Not part of the product.
add_executable(vantrelle-diagram-viewer ${CMAKE_CURRENT_SOURCE_DIR}/tools/diagram_viewer/main.cpp)
target_link_libraries(vantrelle-diagram-viewer PRIVATE App)
if(TARGET core_lib)
  add_dependencies(vantrelle-diagram-viewer core_lib)
endif()
