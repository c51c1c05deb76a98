// Client of the cloud account service (Identity Toolkit v1 and Secure Token REST endpoints):
// e-mail/password and custom-token sign-in, sign-up, sign-out, ID tokens with refresh, reload,
// display-name update and deletion. The refresh token is kept in a TokenStore, never logged.
#pragma once

#include "cloud/cloud_app.h"
#include "cloud/errors.h"
#include "cloud/token_store.h"

#include <engine/stream.h>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace cloud {

struct CloudUser {
  QString uid;
  QString email;
  QString displayName;
  bool emailVerified = false;
  QString photoUrl;  // empty: none
  bool operator==(const CloudUser&) const = default;
};

// The account-service error for an answer of the REST endpoints (status and body); network and
// time-out failures are "network-request-failed".
AuthException authErrorFromResponse(int status, const QByteArray& body);

class Auth : public QObject {
  Q_OBJECT
 public:
  // The account client of the default app, created on first use with the keychain store.
  static Auth& instance();

  Auth(CloudApp& app, std::unique_ptr<TokenStore> store, QObject* parent = nullptr);
  ~Auth() override;

  std::optional<CloudUser> currentUser() const { return user_; }

  // Every change of the signed-in user: sign-in, sign-out, ID-token refresh and profile changes.
  // The first item of each new stream is the current state; a stream opened while restore() runs
  // gets the restored state as its first item.
  engine::Stream<std::optional<CloudUser>> userChanges();

  // Signs in the account kept by the token store from an earlier run, if any. Never throws: a
  // stored session the service no longer accepts is dropped. instance() starts it by itself.
  QCoro::Task<void> restore();
  // Until releaseRestore(), every restore() waits before it reads the token store, as though the
  // keyring were slow to answer: a first start, which can have no account to restore, paints its
  // first page and loads the core before the keyring's libraries load.
  static void holdRestore();
  static void releaseRestore();

  QCoro::Task<CloudUser> signInWithEmailAndPassword(QString email, QString password);
  QCoro::Task<CloudUser> createUserWithEmailAndPassword(QString email, QString password);
  QCoro::Task<CloudUser> signInWithCustomToken(QString token);
  // Ends the session at once; fails (still signed out for this run) when the token store could not
  // forget the stored session.
  QCoro::Task<void> signOut();

  // The current ID token; refreshed first when forced or when it expires within a minute.
  // Fails with "no-current-user" when signed out.
  QCoro::Task<QString> idToken(bool forceRefresh = false);
  // Reads the user's record again (e.g. to see a verification made elsewhere).
  QCoro::Task<void> reload();
  QCoro::Task<void> updateDisplayName(QString displayName);
  // Deletes the account and signs out.
  QCoro::Task<void> deleteUser();

  // The ID token is refreshed on its own this long before it expires (5 min, or a quarter of a
  // short lifetime).
  static qint64 refreshLeadMs(qint64 lifetimeMs);
  QDateTime idTokenExpiry() const { return expiresAt_; }

 private:
  QCoro::Task<QJsonObject> post(QString url, QJsonObject body);
  QCoro::Task<CloudUser> startSession(QJsonObject answer);
  QCoro::Task<void> refresh();
  QCoro::Task<CloudUser> lookup();
  void setTokens(const QString& idToken, const QString& refreshToken, qint64 lifetimeSeconds);
  void clearSession();
  void emitChange();
  QString storeKey() const;
  QString accountUrl(const QString& method) const;
  void scheduleRefresh();

  CloudApp& app_;
  std::unique_ptr<TokenStore> store_;
  std::optional<CloudUser> user_;
  QString idToken_;
  QString refreshToken_;
  QDateTime expiresAt_;
  qint64 lifetimeMs_ = 0;
  QTimer refreshTimer_;
  quint64 epoch_ = 0;  // increases at each sign-in and sign-out; stale refreshes are dropped
  std::vector<engine::StreamController<std::optional<CloudUser>>> listeners_;
  bool restoring_ = false;
  std::vector<engine::StreamController<std::optional<CloudUser>>> awaitingFirst_;
};

}  // namespace cloud
