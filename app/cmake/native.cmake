# The native-core bridge compiles against core_lib's bridge headers only (header-only); the
# program never links core_lib, it loads it at run time.
target_link_libraries(App PUBLIC core_bridge)
# Only Debug builds also look for the core in the development locations first.
target_compile_definitions(App PRIVATE $<$<CONFIG:Debug>:VANTRELLE_DEV_CORE_LOCATIONS>)
