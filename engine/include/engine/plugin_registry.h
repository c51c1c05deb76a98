// Plug-ins registered by name. The shell registers each platform plug-in through a registrar
// under the plug-in's own name; the UI program finds a plug-in by that name.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

class BinaryMessenger;
class HostView;

class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  PluginRegistrar(std::string name, BinaryMessenger* messenger, HostView* view)
      : name_(std::move(name)), messenger_(messenger), view_(view) {}

  const std::string& name() const { return name_; }
  BinaryMessenger* messenger() const { return messenger_; }
  // The host view the plug-in serves; its window() is the main window.
  HostView* view() const { return view_; }

  // The registrar owns the plug-in for the life of the registry.
  void addPlugin(std::unique_ptr<Plugin> plugin) { plugin_ = std::move(plugin); }
  Plugin* plugin() const { return plugin_.get(); }

 private:
  std::string name_;
  BinaryMessenger* messenger_;
  HostView* view_;
  std::unique_ptr<Plugin> plugin_;
};

class PluginRegistry {
 public:
  PluginRegistry(BinaryMessenger* messenger, HostView* view) : messenger_(messenger), view_(view) {}
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // A new registrar for the named plug-in; a name can be registered once (std::logic_error else).
  PluginRegistrar& registrarFor(const std::string& name);

  // The plug-in registered under name when it is a T, else nullptr.
  template <typename T>
  T* find(const std::string& name) const {
    return dynamic_cast<T*>(findPlugin(name));
  }
  Plugin* findPlugin(const std::string& name) const;

  // Names in registration order.
  std::vector<std::string> names() const;

 private:
  BinaryMessenger* messenger_;
  HostView* view_;
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace engine
