#include "engine/host_view.h"

namespace engine {

HostView::HostView(QWidget* parent) : QWidget(parent), messenger_(), registry_(&messenger_, this) {
  setObjectName(QStringLiteral("HostView"));
  // Only what the UI program paints is visible.
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
}

// Plug-ins go first: they may still talk to the messenger while they are torn down.
HostView::~HostView() = default;

}  // namespace engine
