// The widget the shell puts into its window and the UI program builds its widgets into. It owns
// the messenger that carries the call channels and the registry of platform plug-ins.
#pragma once

#include "engine/binary_messenger.h"
#include "engine/plugin_registry.h"

#include <QWidget>

namespace engine {

class HostView : public QWidget {
  Q_OBJECT
 public:
  explicit HostView(QWidget* parent = nullptr);
  ~HostView() override;

  BinaryMessenger* messenger() { return &messenger_; }
  PluginRegistry& registry() { return registry_; }

 private:
  BinaryMessenger messenger_;
  PluginRegistry registry_;
};

}  // namespace engine
