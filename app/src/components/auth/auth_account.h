// What the sign-in views and the account menu use of the account: the signed-in user, change
// notices and the sign-in operations. The program hands them the account state; tests hand them
// a scripted account.
#pragma once

#include <engine/change_notifier.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class AuthState;

struct AccountUser {
  QString uid;
  QString email;  // empty when the account has none
  std::optional<QString> displayName;
  std::optional<QString> photoUrl;
  bool emailVerified = false;
};

class AuthAccount {
 public:
  virtual ~AuthAccount() = default;
  virtual engine::ChangeNotifier& changes() = 0;
  virtual std::optional<AccountUser> user() const = 0;
  virtual QCoro::Task<void> signIn(QString email, QString password) = 0;
  virtual QCoro::Task<void> signUp(QString email, QString password, QString firstName, QString lastName) = 0;
  virtual QCoro::Task<void> sendPasswordReset(QString email) = 0;
  virtual QCoro::Task<void> signInWithBrowser() = 0;
  virtual QCoro::Task<bool> refreshVerification() = 0;
  virtual QCoro::Task<void> sendVerificationEmail() = 0;
  virtual QCoro::Task<void> signOut() = 0;
};

// The account state seen through AuthAccount (the state must outlive it).
std::unique_ptr<AuthAccount> accountOf(AuthState& state);

// Starts a sign-out without waiting for it; a failure is not shown (the account stays signed in).
void startSignOut(AuthAccount& account);
