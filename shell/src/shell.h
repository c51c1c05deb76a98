// The shell's start: application, delegate, main window, then the UI program.
#pragma once

#include "engine/app_entry.h"

#include <QString>

namespace shell {

int run(int argc, char** argv);

// Loads libApp.so from dir and finds its entry point; on failure returns null and sets error.
engine::AppEntryFn loadApp(const QString& dir, QString* error);

}  // namespace shell
