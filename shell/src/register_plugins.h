// Registers the platform plug-ins with the host view's registry, in their fixed order.
#pragma once

#include "engine/plugin_registry.h"

#include <array>

namespace shell {

// Registration names, in order.
inline constexpr std::array<const char*, 10> kPluginNames = {
    "cloud_documents", "file_dialogs", "cloud_auth",  "cloud_core",    "hotkeys",
    "objectdb",        "package_info", "screen_retriever", "crash_reports", "window_manager",
};

// Stands in for a plug-in this build does not have yet: every call on its channel (named like
// the plug-in) is answered with the error "unavailable", saying so.
class UnavailablePlugin : public engine::Plugin {
 public:
  explicit UnavailablePlugin(engine::PluginRegistrar& registrar);
};

void RegisterGeneratedPlugins(engine::PluginRegistry& registry);

}  // namespace shell
