# Embeds the UI kit's assets from node_modules (installed by scripts/setup, never committed): the
# Geist faces, the Fluent System Icons named in the icon table, and one highlight.js bundle of its
# core and the twelve grammars the code highlighter registers.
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

set(hljs_languages bash cpp csharp go java javascript json python sql typescript rust kotlin)
set(hljs_inputs ${ui_kit_npm}/highlight.js/lib/core.js)
foreach(lang IN LISTS hljs_languages)
  list(APPEND hljs_inputs ${ui_kit_npm}/highlight.js/lib/languages/${lang}.js)
endforeach()
set(hljs_bundle ${CMAKE_CURRENT_BINARY_DIR}/highlight_bundle.js)
string(REPLACE ";" "," hljs_language_arg "${hljs_languages}")
add_custom_command(OUTPUT ${hljs_bundle}
  COMMAND ${CMAKE_COMMAND} -DOUT=${hljs_bundle} -DLIB=${ui_kit_npm}/highlight.js/lib
          -DLANGUAGES=${hljs_language_arg} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ui_kit/hljs_bundle.cmake
  DEPENDS ${hljs_inputs} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ui_kit/hljs_bundle.cmake
  COMMENT "Bundling highlight.js for the code highlighter" VERBATIM)
set_source_files_properties(${hljs_bundle} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS js/highlight_bundle.js)
list(APPEND ui_kit_resources ${hljs_bundle})

qt_add_resources(App ui_kit_assets PREFIX "/" FILES ${ui_kit_resources})
