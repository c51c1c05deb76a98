# Embeds the UI kit's assets from node_modules (installed by scripts/setup, never committed): the
# Geist faces and the Fluent System Icons named in the icon table. The code highlighter's
# highlight.js bundle goes into its script engine's library (highlight_engine.cmake).
set(ui_kit_npm ${CMAKE_SOURCE_DIR}/node_modules)
if(NOT EXISTS ${ui_kit_npm}/geist OR NOT EXISTS ${ui_kit_npm}/@fluentui/svg-icons OR NOT EXISTS ${ui_kit_npm}/highlight.js)
  message(FATAL_ERROR "UI assets missing in ${ui_kit_npm}: run scripts/setup")
endif()

set(ui_kit_resources)
foreach(face Regular Medium SemiBold Bold)
  set(f ${ui_kit_npm}/geist/dist/fonts/geist-sans/Geist-${face}.ttf)
  set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS fonts/Geist-${face}.ttf)
  list(APPEND ui_kit_resources ${f})
endforeach()

# The icon files are read from the one table in fonts_icons.cpp.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/fonts_icons.cpp)
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/src/fonts_icons.cpp icon_lines REGEX "\"[a-z0-9_]+\\.svg\"")
set(icon_files)
foreach(line IN LISTS icon_lines)
  string(REGEX MATCH "\"([a-z0-9_]+\\.svg)\"" _ "${line}")
  list(APPEND icon_files ${CMAKE_MATCH_1})
endforeach()
list(REMOVE_DUPLICATES icon_files)
foreach(icon IN LISTS icon_files)
  set(f ${ui_kit_npm}/@fluentui/svg-icons/icons/${icon})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "icon ${icon} not found in @fluentui/svg-icons")
  endif()
  set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS icons/${icon})
  list(APPEND ui_kit_resources ${f})
endforeach()

qt_add_resources(App ui_kit_assets PREFIX "/" FILES ${ui_kit_resources})
