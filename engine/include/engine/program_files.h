// Where the program's own shared libraries lie. In a build tree they sit beside the executable;
// an installed program keeps them in the private folder lib/vantrelle/ of its prefix, which only
// the executable names (its RUNPATH), so that no other program finds them.
#pragma once

#include <QString>

namespace engine {

// The private folder, relative to the installed executable's folder.
inline constexpr const char* kInstalledLibraryDir = "../lib/vantrelle";

// The path of the program's library `fileName` (libApp.so, libcore_lib.so) for an executable in
// `executableDir` (empty: the running executable's folder): beside the executable when it is
// there, else in the private folder.
QString programLibraryPath(const QString& fileName, const QString& executableDir = {});

}  // namespace engine
