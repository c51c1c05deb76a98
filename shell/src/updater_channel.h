// The channel through which the UI program asks the shell's updater for a background check.
#pragma once

#include "engine/binary_messenger.h"

#include <QPointer>

namespace shell {

class MainWindow;

inline constexpr const char* kUpdaterChannel = "com.vantrelle/updater";

// Installs the handler on the messenger; it holds the window weakly.
void registerUpdaterChannel(engine::BinaryMessenger* messenger, QPointer<MainWindow> window);

}  // namespace shell
