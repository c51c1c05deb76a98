// The cloud project: its options (web API key, project id and the rest) and the service
// addresses, shared by the account and document clients. One default app per process.
#pragma once

#include <QNetworkAccessManager>
#include <QString>

#include <memory>

namespace cloud {

struct CloudOptions {
  QString apiKey;
  QString appId;
  QString messagingSenderId;
  QString projectId;
  QString authDomain;
  QString storageBucket;
  QString clientId;
  QString bundleId = QStringLiteral("com.tovrin.vantrelle");
  // Service base addresses (no trailing slash).
  QString authUrl;
  QString tokenUrl;
  QString firestoreUrl;
  // Per-request time-out of every call to the services.
  int requestTimeoutMs = 20000;

  // The build settings, each address and the API key overridden by its environment variable.
  static CloudOptions fromBuild();
};

class CloudApp {
 public:
  // Initialises the default app. An existing default app is reused when its API key and storage
  // bucket equal the given ones; otherwise this fails with AuthException "duplicate-app".
  static CloudApp& initialize(const CloudOptions& options);
  // The default app, or nullptr before initialize().
  static CloudApp* instance();

  explicit CloudApp(CloudOptions options);
  ~CloudApp();
  CloudApp(const CloudApp&) = delete;
  CloudApp& operator=(const CloudApp&) = delete;

  const CloudOptions& options() const { return options_; }
  QNetworkAccessManager& network() { return *network_; }

 private:
  CloudOptions options_;
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace cloud
