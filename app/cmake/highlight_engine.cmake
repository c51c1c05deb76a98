# libvantrelle_highlight.so: the code highlighter's script engine (Qt Qml's QJSEngine with one
# highlight.js bundle of its core and the twelve grammars), beside libApp.so. The program opens it
# when the first code block is highlighted and never links it, so Qt Qml stays out of start-up.
set(hljs_lib ${CMAKE_SOURCE_DIR}/node_modules/highlight.js/lib)
set(hljs_languages bash cpp csharp go java javascript json python sql typescript rust kotlin)
set(hljs_inputs ${hljs_lib}/core.js)
foreach(lang IN LISTS hljs_languages)
  list(APPEND hljs_inputs ${hljs_lib}/languages/${lang}.js)
endforeach()
set(hljs_bundle ${CMAKE_CURRENT_BINARY_DIR}/highlight_bundle.js)
string(REPLACE ";" "," hljs_language_arg "${hljs_languages}")
add_custom_command(OUTPUT ${hljs_bundle}
  COMMAND ${CMAKE_COMMAND} -DOUT=${hljs_bundle} -DLIB=${hljs_lib}
          -DLANGUAGES=${hljs_language_arg} -P ${CMAKE_CURRENT_SOURCE_DIR}/highlight_engine/hljs_bundle.cmake
  DEPENDS ${hljs_inputs} ${CMAKE_CURRENT_SOURCE_DIR}/highlight_engine/hljs_bundle.cmake
  COMMENT "Bundling highlight.js for the code highlighter" VERBATIM)
set_source_files_properties(${hljs_bundle} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS js/highlight_bundle.js)

add_library(highlight_engine SHARED ${CMAKE_CURRENT_SOURCE_DIR}/highlight_engine/highlight_engine.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/highlight_engine/highlight_engine.h)
set_target_properties(highlight_engine PROPERTIES OUTPUT_NAME vantrelle_highlight)
target_link_libraries(highlight_engine PRIVATE Qt6::Core Qt6::Qml)
qt_add_resources(highlight_engine highlight_engine_scripts PREFIX "/" FILES ${hljs_bundle})
# Whatever runs the program or its tests finds the engine beside libApp.so.
add_dependencies(App highlight_engine)
