/*
 * Builds modules from a list of registered factories and runs them beside one shared HTTP server.
 * start() listens first, so a module can already add routes and read the base URL when its own
 * start() runs. stop() destroys the modules before it closes the server.
 */
#include "dev_stack.h"

namespace devstack {

namespace {
std::vector<ModuleFactory>& factories() {
  // Created on first use, so registrations made by static initialisers in other source files find
  // a constructed list, whatever order they run in.
  static std::vector<ModuleFactory> list;
  return list;
}
}  // namespace

int registerModule(ModuleFactory factory) {
  factories().push_back(std::move(factory));
  return static_cast<int>(factories().size());
}

DevStack::DevStack(QObject* parent) : QObject(parent) {}
DevStack::~DevStack() { stop(); }

bool DevStack::start(quint16 port) {
  if (!http_.listen(port)) return false;
  addresses_["http"] = http_.baseUrl();
  http_.route("GET", "/healthz", [](const HttpRequest&) { return HttpResponse::json(QJsonObject{{"ok", true}}); });
  for (const auto& make : factories()) {
    modules_.push_back(make());
    modules_.back()->start(*this);
  }
  return true;
}

void DevStack::stop() {
  modules_.clear();
  http_.close();
}

QJsonObject DevStack::describe() const {
  QJsonObject addresses, env;
  for (auto it = addresses_.begin(); it != addresses_.end(); ++it) addresses[it.key()] = it.value();
  for (auto it = env_.begin(); it != env_.end(); ++it) env[it.key()] = it.value();
  return QJsonObject{{"addresses", addresses}, {"env", env}};
}

}  // namespace devstack
