# Session export: the screenshots zip is written with libzip (the native core's Word export uses
# it too).
find_package(PkgConfig REQUIRED)
pkg_check_modules(APP_SERVICES_ZIP REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(App PRIVATE PkgConfig::APP_SERVICES_ZIP)
