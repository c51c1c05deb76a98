// The channel through which the UI program asks the shell's updater for a background check.
#pragma once

#include "engine/binary_messenger.h"

#include <QPointer>

namespace shell {

class MainWindow;

inline constexpr const char* kUpdaterChannel = "com.vantrelle/updater";
// Answered by the UI program: its update dialog is this platform's update interface, so the
// updater's announcements go there (method "showUpdate" with version, notes, url and required).
inline constexpr const char* kUpdateDialogChannel = "com.vantrelle/update_dialog";

// Installs the handler on the messenger and hands the window's updater announcements to the
// program's update dialog; both hold the window and the messenger weakly.
void registerUpdaterChannel(engine::BinaryMessenger* messenger, QPointer<MainWindow> window);

}  // namespace shell
