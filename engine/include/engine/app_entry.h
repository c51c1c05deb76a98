// How the shell enters the UI program.
//
// The UI program is the shared library libApp.so beside the shell's executable, or in the installed
// program's private library folder (engine/program_files.h). The shell loads it by path and
// calls its one C entry point with the host view, after the view is in the main window, the
// plug-ins are registered and the window has had its (suppressed) launch ordering.
// The entry point builds the program's widgets into the view, starts its own start-up on the
// event loop and returns at once: 0 when it started, anything else ends the shell with that code.
// From then on the program reaches the shell only through the view's channels and plug-ins.
#pragma once

namespace engine {
class HostView;
}

extern "C" int vantrelle_app_main(engine::HostView* view);

namespace engine {
using AppEntryFn = int (*)(HostView*);
inline constexpr const char* kAppLibraryName = "libApp.so";
inline constexpr const char* kAppEntrySymbol = "vantrelle_app_main";
}  // namespace engine
