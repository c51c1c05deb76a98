/*
 * Gives each window-manager plug-in a registrar fetched under its own name; the indices must match
 * the order of kPluginNames.
 */
#include "register_plugins.h"

namespace shell {

void RegisterGeneratedPlugins(engine::PluginRegistry& registry) {
  window_manager::PackageInfoPlugin::registerWith(registry.registrarFor(kPluginNames[0]));
  window_manager::ScreenRetrieverPlugin::registerWith(registry.registrarFor(kPluginNames[1]));
  window_manager::WindowManagerPlugin::registerWith(registry.registrarFor(kPluginNames[2]));
}

}  // namespace shell
