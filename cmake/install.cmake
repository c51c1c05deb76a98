# What `cmake --install` lays out under the prefix, and the Debian package CPack makes of it:
#   bin/vantrelle                                        the executable
#   lib/vantrelle/                                       libApp.so, libcore_lib.so and our other shared
#                                                        libraries; a private folder that only the
#                                                        executable names (RUNPATH), never searched by
#                                                        other programs
#   share/applications/<id>.desktop, share/metainfo/<id>.metainfo.xml
#   share/icons/hicolor/scalable/apps/<id>.svg, share/icons/hicolor/256x256/apps/<id>.png
# The UI kit's fonts, icons and scripts are compiled into libApp.so, so no other asset is installed.
set(VANTRELLE_APP_ID com.tovrin.vantrelle)
set(VANTRELLE_PRIVATE_LIBDIR lib/vantrelle)

# The shared libraries of ours the program loads: the UI program, the native core, the libraries
# they open on demand (the highlighter's script engine, the phone link's media stack, the office
# formats' library, the diagrams' layout) and whatever of ours they or the executable link, found
# by walking the link dependencies.
set(pending vantrelle App core_lib highlight_engine core_media core_office core_diagram)
set(seen)
set(VANTRELLE_SHIPPED_LIBRARIES)
while(pending)
  list(POP_FRONT pending t)
  if(NOT TARGET ${t})
    continue()
  endif()
  get_target_property(real ${t} ALIASED_TARGET)
  if(real)
    set(t ${real})
  endif()
  get_target_property(imported ${t} IMPORTED)
  if(t IN_LIST seen OR imported)
    continue()
  endif()
  list(APPEND seen ${t})
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    list(APPEND VANTRELLE_SHIPPED_LIBRARIES ${t})
  endif()
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${t} LINK_LIBRARIES)
  endif()
  get_target_property(interface_links ${t} INTERFACE_LINK_LIBRARIES)
  foreach(l IN LISTS links interface_links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
    if(TARGET "${l}")
      list(APPEND pending ${l})
    endif()
  endforeach()
endwhile()

# Our folder first; a target keeps the system folders it added itself (the Graphviz plug-in folder).
foreach(t IN LISTS VANTRELLE_SHIPPED_LIBRARIES ITEMS vantrelle)
  if(t STREQUAL "vantrelle")
    set(ours "$ORIGIN/../${VANTRELLE_PRIVATE_LIBDIR}")
  else()
    set(ours "$ORIGIN")
  endif()
  get_target_property(theirs ${t} INSTALL_RPATH)
  if(NOT theirs)
    set(theirs)
  endif()
  set(rpath ${ours} ${theirs})
  set_target_properties(${t} PROPERTIES INSTALL_RPATH "${rpath}")
endforeach()
install(TARGETS vantrelle RUNTIME DESTINATION bin)
install(TARGETS ${VANTRELLE_SHIPPED_LIBRARIES} LIBRARY DESTINATION ${VANTRELLE_PRIVATE_LIBDIR})

# The launcher's entry, the software centre's metadata and the icon, scalable and 256 px (rendered
# from the same drawing at build time).
set(packaging ${CMAKE_SOURCE_DIR}/packaging/linux)
string(TIMESTAMP VANTRELLE_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${packaging}/${VANTRELLE_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${VANTRELLE_APP_ID}.metainfo.xml @ONLY)
add_executable(vantrelle_render_icon ${packaging}/render_icon.cpp)
target_link_libraries(vantrelle_render_icon PRIVATE Qt6::Gui Qt6::Svg)
set(icon_png ${CMAKE_BINARY_DIR}/packaging/${VANTRELLE_APP_ID}.png)
add_custom_command(OUTPUT ${icon_png}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:vantrelle_render_icon> ${packaging}/${VANTRELLE_APP_ID}.svg ${icon_png} 256
  DEPENDS vantrelle_render_icon ${packaging}/${VANTRELLE_APP_ID}.svg
  COMMENT "Rendering the 256 px icon" VERBATIM)
add_custom_target(vantrelle_icons ALL DEPENDS ${icon_png})

install(FILES ${packaging}/${VANTRELLE_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${VANTRELLE_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${packaging}/${VANTRELLE_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${icon_png} DESTINATION share/icons/hicolor/256x256/apps)

# The Debian package: its version is the program's, its run-time dependencies come from the
# binaries (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrelle)
set(CPACK_PACKAGE_VENDOR Tovrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tovrin <support@vantrelle.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live transcript and suggested answers during job interviews")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vantrelle listens to the microphone and to the system audio during a live job
interview, shows a transcript of both speakers and, on request, streams a
suggested answer into a transparent heads-up display.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VANTRELLE_WEB_URL})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
