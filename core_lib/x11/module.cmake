# Window and screen operations on X11: input shapes (XFixes), monitors (RandR), EWMH hints.
pkg_check_modules(CORE_X11 REQUIRED IMPORTED_TARGET xcb xcb-xfixes xcb-randr xcb-shape)
target_link_libraries(core_lib PRIVATE PkgConfig::CORE_X11 xcb_reply)
