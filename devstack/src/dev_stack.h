// The local stand-in for every outside service. One HTTP server carries the HTTP services; a
// module that speaks another protocol (WebSocket) opens its own loopback port. Each module says
// which environment variables point the program at it.
#pragma once

#include "http_server.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

namespace devstack {

class DevStack;

class Module {
 public:
  virtual ~Module() = default;
  virtual QString name() const = 0;
  // Installs routes on the shared server and starts any server of its own.
  virtual void start(DevStack& stack) = 0;
};

using ModuleFactory = std::function<std::unique_ptr<Module>()>;
// Registered at static-initialisation time by each module's source file (DEVSTACK_MODULE).
int registerModule(ModuleFactory factory);

#define DEVSTACK_MODULE(Type) \
  static const int devstack_module_##Type = ::devstack::registerModule([] { return std::make_unique<Type>(); })

class DevStack : public QObject {
  Q_OBJECT
 public:
  explicit DevStack(QObject* parent = nullptr);
  ~DevStack() override;

  // Starts the HTTP server on 127.0.0.1 (port 0: a free one) and every registered module.
  bool start(quint16 port = 0);
  void stop();

  HttpServer& http() { return http_; }
  QString baseUrl() const { return http_.baseUrl(); }

  // Environment variables that point the program at this stack ("VANTRELLE_BACKEND_URL" → base).
  void setEnv(const QString& name, const QString& value) { env_[name] = value; }
  QMap<QString, QString> environment() const { return env_; }
  // {"addresses": {...}, "env": {...}}, printed as one line by the program.
  QJsonObject describe() const;
  void setAddress(const QString& service, const QString& url) { addresses_[service] = url; }

  template <typename M>
  M* module() const {
    for (const auto& m : modules_)
      if (auto* p = dynamic_cast<M*>(m.get())) return p;
    return nullptr;
  }

 private:
  HttpServer http_;
  std::vector<std::unique_ptr<Module>> modules_;
  QMap<QString, QString> env_;
  QMap<QString, QString> addresses_;
};

}  // namespace devstack
