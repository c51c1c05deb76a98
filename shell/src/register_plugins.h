// Registers the platform plug-ins with the host view's registry, in their fixed order. Only the
// plug-ins the UI program talks to over a channel are registered: it links the cloud, object
// database, hot-key and crash-report libraries and opens file dialogs itself, in-process.
#pragma once

#include "engine/plugin_registry.h"
#include "window_manager/package_info.h"
#include "window_manager/screen_retriever.h"
#include "window_manager/window_manager.h"

#include <array>

namespace shell {

// Registration names, in order.
inline constexpr std::array<const char*, 3> kPluginNames = {
    window_manager::kPackageInfoPluginName, window_manager::kScreenRetrieverPluginName, window_manager::kPluginName};

void RegisterGeneratedPlugins(engine::PluginRegistry& registry);

}  // namespace shell
