# The native-core bridge reads the interface description from core_lib's folder (header-only);
# the program never links core_lib, it loads it at run time.
target_include_directories(App PUBLIC ${CMAKE_SOURCE_DIR}/core_lib)
# Only Debug builds also look for the core in the development locations first.
target_compile_definitions(App PRIVATE $<$<CONFIG:Debug>:VANTRELLE_DEV_CORE_LOCATIONS>)
