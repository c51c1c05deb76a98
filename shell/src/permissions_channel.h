// The channel through which the UI program reads and requests the privacy permissions.
#pragma once

#include "engine/binary_messenger.h"
#include "privacy/privacy_backend.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace shell {

inline constexpr const char* kPermissionsChannel = "com.vantrelle/permissions";

// Installs the handler on the messenger. It holds the window weakly: panes open only while the
// window exists; every reply is given either way, from the messenger's thread, never an error.
void registerPermissionsChannel(engine::BinaryMessenger* messenger, QPointer<QWidget> window,
                                std::shared_ptr<privacy::PrivacyBackend> backend);

}  // namespace shell
