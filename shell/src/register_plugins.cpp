#include "register_plugins.h"

#include "engine/method_channel.h"
#include "window_manager/window_manager.h"

#include <string>

namespace shell {

UnavailablePlugin::UnavailablePlugin(engine::PluginRegistrar& registrar) {
  const std::string name = registrar.name();
  engine::MethodChannel(registrar.messenger(), name)
      .setMethodCallHandler([name](const engine::MethodCall& call, engine::MethodResult result) {
        result.error("unavailable", "The " + name + " plug-in is not available in this build yet (" + call.method + ").");
      });
}

void RegisterGeneratedPlugins(engine::PluginRegistry& registry) {
  for (const char* name : kPluginNames) {
    engine::PluginRegistrar& registrar = registry.registrarFor(name);
    if (std::string(name) == window_manager::kPluginName) {
      window_manager::WindowManagerPlugin::registerWith(registrar);
    } else {
      registrar.addPlugin(std::make_unique<UnavailablePlugin>(registrar));
    }
  }
}

}  // namespace shell
