// Stand-in for the cloud account service: the Identity Toolkit v1 account endpoints and the Secure
// Token endpoint, on a loopback server of its own. Accounts live in memory for the life of the stack.
#pragma once

#include "dev_stack.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace devstack {

struct IdTokenClaims {
  QString uid;
  QString email;
  bool emailVerified = false;
  qint64 expiresAt = 0;  // seconds since the epoch
};

class AuthModule : public Module {
 public:
  AuthModule();
  ~AuthModule() override;
  QString name() const override { return QStringLiteral("auth"); }
  void start(DevStack& stack) override;

  // The web API key the stand-in accepts (also given to the program as VANTRELLE_CLOUD_API_KEY).
  static constexpr const char* kDevApiKey = "dev-cloud-api-key-0000000000000000000000";

  // The claims of an ID token this module issued, when its signature holds and it has not expired.
  std::optional<IdTokenClaims> verifyIdToken(const QByteArray& idToken) const;
  // A custom sign-in token for uid, valid for an hour; signing in with it creates the account when new.
  QString mintCustomToken(const QString& uid);

  // Test and dev-page controls.
  void setEmailVerified(const QString& email, bool verified);
  // On (the default): every new e-mail account is verified at once.
  void setAutoVerify(bool on);
  void setPhotoUrl(const QString& email, const QString& url);
  void setDisplayName(const QString& email, const QString& name);
  bool isEmailVerified(const QString& email) const;
  bool checkPassword(const QString& email, const QString& password) const;
  void setPassword(const QString& email, const QString& password);
  void setUserDisabled(const QString& email, bool disabled);
  // Lifetime of newly issued ID tokens (3600 s by default).
  void setTokenLifetime(qint64 seconds);
  // Creates an e-mail account directly (not through the REST surface); returns its uid.
  QString createAccount(const QString& email, const QString& password, bool verified);
  std::optional<QString> uidForEmail(const QString& email) const;
  bool hasUser(const QString& uid) const;
  QString baseUrl() const;

 private:
  struct State;
  std::unique_ptr<State> d_;
};

}  // namespace devstack
