/*
 * Gathers the cloud settings from the build configuration and holds the one default app, which
 * owns them together with the network manager used for requests. initialize() creates that app,
 * and instance() returns it, or null before then.
 */
#include "cloud/cloud_app.h"

#include "cloud/errors.h"
#include "http.h"

#include <build_config.h>

namespace cloud {

namespace {
// Never destroyed: its network manager must not outlive the application object at exit.
CloudApp*& defaultApp() {
  static CloudApp* app = nullptr;
  return app;
}
QString trimmedUrl(QString url) {
  while (url.endsWith('/')) url.chop(1);
  return url;
}
}  // namespace

CloudOptions CloudOptions::fromBuild() {
  CloudOptions o;
  o.apiKey = detail::envOr("VANTRELLE_CLOUD_API_KEY", QString::fromUtf8(build_config::kCloudApiKey));
  o.appId = QString::fromUtf8(build_config::kCloudAppId);
  o.messagingSenderId = QString::fromUtf8(build_config::kCloudMessagingSenderId);
  o.projectId = QString::fromUtf8(build_config::kCloudProjectId);
  o.authDomain = QString::fromUtf8(build_config::kCloudAuthDomain);
  o.storageBucket = QString::fromUtf8(build_config::kCloudStorageBucket);
  o.authUrl = trimmedUrl(detail::addressOr("VANTRELLE_AUTH_URL", QString::fromUtf8(build_config::kAuthBaseUrl)));
  o.tokenUrl = trimmedUrl(detail::addressOr("VANTRELLE_TOKEN_URL", QString::fromUtf8(build_config::kTokenBaseUrl)));
  o.firestoreUrl =
      trimmedUrl(detail::addressOr("VANTRELLE_FIRESTORE_URL", QString::fromUtf8(build_config::kFirestoreBaseUrl)));
  return o;
}

// A repeated call with the same API key and storage bucket returns the existing app, which keeps
// its first options; a different value in either throws "duplicate-app".
CloudApp& CloudApp::initialize(const CloudOptions& options) {
  // A reference to the static pointer, so the assignment below is what instance() later sees.
  auto& app = defaultApp();
  if (app) {
    if (app->options().apiKey == options.apiKey && app->options().storageBucket == options.storageBucket) return *app;
    throw AuthException(QStringLiteral("duplicate-app"),
                        QStringLiteral("A default cloud app with other options already exists."));
  }
  app = new CloudApp(options);
  return *app;
}

CloudApp* CloudApp::instance() { return defaultApp(); }

CloudApp::CloudApp(CloudOptions options)
    : options_(std::move(options)), network_(std::make_unique<QNetworkAccessManager>()) {
  // Trimmed here as well, since options need not come from fromBuild(). Paths such as "/v1/token"
  // are appended directly, and a trailing slash would double.
  options_.authUrl = trimmedUrl(options_.authUrl);
  options_.tokenUrl = trimmedUrl(options_.tokenUrl);
  options_.firestoreUrl = trimmedUrl(options_.firestoreUrl);
}
CloudApp::~CloudApp() = default;

}  // namespace cloud
