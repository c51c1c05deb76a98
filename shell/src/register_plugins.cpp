#include "register_plugins.h"

#include "engine/method_channel.h"
#include "window_manager/package_info.h"
#include "window_manager/screen_retriever.h"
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
    const std::string n(name);
    if (n == window_manager::kPluginName) {
      window_manager::WindowManagerPlugin::registerWith(registrar);
    } else if (n == window_manager::kScreenRetrieverPluginName) {
      window_manager::ScreenRetrieverPlugin::registerWith(registrar);
    } else if (n == window_manager::kPackageInfoPluginName) {
      window_manager::PackageInfoPlugin::registerWith(registrar);
    } else {
      registrar.addPlugin(std::make_unique<UnavailablePlugin>(registrar));
    }
  }
}

}  // namespace shell
