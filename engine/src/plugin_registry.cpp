/*
 * Keeps the plug-in registrars in order of registration and finds them by a linear search on their
 * names.
 */
#include "engine/plugin_registry.h"

#include <stdexcept>

namespace engine {

PluginRegistrar& PluginRegistry::registrarFor(const std::string& name) {
  for (const auto& r : registrars_) {
    if (r->name() == name) throw std::logic_error("plug-in registered twice: " + name);
  }
  // Each registrar has its own heap allocation, so references returned earlier stay valid when the
  // vector grows.
  registrars_.push_back(std::make_unique<PluginRegistrar>(name, messenger_, view_));
  return *registrars_.back();
}

Plugin* PluginRegistry::findPlugin(const std::string& name) const {
  for (const auto& r : registrars_) {
    if (r->name() == name) return r->plugin();
  }
  return nullptr;
}

std::vector<std::string> PluginRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(registrars_.size());
  for (const auto& r : registrars_) out.push_back(r->name());
  return out;
}

}  // namespace engine
