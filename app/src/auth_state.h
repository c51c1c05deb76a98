// Who is signed in. Follows the account service's user changes, switches the local database to
// the signed-in user's, re-reads the theme, keeps the verification flag that gates the home screen
// and holds the proxy session token every backend and native-core service call carries.
#pragma once

#include "database_problem.h"

#include <cloud/auth.h>
#include <cloud/firestore.h>
#include <engine/change_notifier.h>
#include <engine/lifetime.h>
#include <engine/once_event.h>
#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// The backend refused to send an e-mail (verification or password reset).
class AuthEmailRefused : public std::runtime_error {
 public:
  AuthEmailRefused(QString message, std::optional<QString> code)
      : std::runtime_error(message.toStdString()), message_(std::move(message)), code_(std::move(code)) {}
  const QString& message() const { return message_; }
  // "email_disposable" is acted on by signUp.
  const std::optional<QString>& code() const { return code_; }

 private:
  QString message_;
  std::optional<QString> code_;
};

class AuthState : public engine::ChangeNotifier {
 public:
  // The one instance (the latest constructed and not yet destroyed), or null.
  static AuthState* instance();

  // Subscribes to auth's user changes for its whole life; profile documents go through firestore.
  AuthState(cloud::Auth& auth, cloud::Firestore& firestore);
  // The default account and document clients.
  AuthState();
  ~AuthState() override;
  AuthState(const AuthState&) = delete;
  AuthState& operator=(const AuthState&) = delete;

  // The user of the latest account event, set at the very start of handling it.
  const std::optional<cloud::CloudUser>& user() const { return user_; }
  std::optional<QString> uid() const { return user_ ? std::optional<QString>(user_->uid) : std::nullopt; }
  // Proxy session token of user(); none while signed out, unverified, after a failure, or while
  // the first exchange for this account is under way. Listeners are told when the account is
  // known (the page to show) and again when its exchange ends.
  const std::optional<QString>& proxyToken() const { return proxyToken_; }
  // While the account's first exchange is under way: the event set when it ends, after its token
  // is stored. Null otherwise (no account, a token held, or no exchange running).
  std::shared_ptr<engine::OnceEvent> exchangeUnderWay() const { return exchange_; }
  // As last stored by an account event; true before the first.
  bool emailVerified() const { return emailVerified_; }
  // Number of account events begun, and of those whose handling has ended (overtaken or failed
  // ones included): equal once nothing is under way.
  std::uint64_t generation() const { return generation_; }
  std::uint64_t eventsEnded() const { return eventsEnded_; }
  // Set when the latest event's database could not be opened or read (listeners are told); the
  // event went no further. Cleared by the next event that opens its database.
  const std::optional<DatabaseProblem>& databaseProblem() const { return databaseProblem_; }
  // False once this state is destroyed.
  engine::Watch watch() const { return lifetime_.watch(); }
  // Handles the latest event again: the database open is tried once more.
  QCoro::Task<void> retryDatabase();
  // Moves the database that failed aside (never deleting it), then handles the event again with
  // an empty store; gives the path the old folder now has. Throws when the move fails.
  QCoro::Task<QString> startWithEmptyDatabase();

  // E-mail and password sign-in; the resulting account event does the rest.
  QCoro::Task<void> signIn(QString email, QString password);
  // Creates the account, names it, sends the verification e-mail (a disposable address deletes
  // the new account and fails with the refusal) and writes the profile document.
  QCoro::Task<void> signUp(QString email, QString password, QString firstName, QString lastName);
  // Browser sign-in over the loopback server, then the profile document (no createdAt).
  QCoro::Task<void> signInWithBrowser();
  // Throws std::logic_error "Not signed in." without a user; AuthEmailRefused on a refusal.
  QCoro::Task<void> sendVerificationEmail();
  QCoro::Task<void> sendPasswordReset(QString email);
  // Reloads the account; when now verified, forces a fresh ID token, handles the account event
  // again for it and answers true.
  QCoro::Task<bool> refreshVerification();
  QCoro::Task<void> signOut();

  // Where the crash reporter learns the signed-in uid (none: cleared). Unset: nothing is told.
  using CrashUserHook = std::function<QCoro::Task<void>(std::optional<QString> uid)>;
  static void setCrashUserHook(CrashUserHook hook);

 private:
  QCoro::Task<void> onAuthChanged(std::optional<cloud::CloudUser> user);
  // body: the JSON text, keys in the order the endpoint documents.
  QCoro::Task<void> postAuthEmail(QByteArray body);
  QCoro::Task<void> writeProfile(cloud::CloudUser user, QString email, QString firstName, QString lastName,
                                 bool withCreatedAt);

  cloud::Auth& auth_;
  cloud::Firestore& firestore_;
  std::optional<cloud::CloudUser> user_;
  std::optional<QString> proxyToken_;
  std::optional<QString> tokenUid_;  // whose exchange proxyToken_ came from
  std::shared_ptr<engine::OnceEvent> exchange_;
  bool emailVerified_ = true;
  std::uint64_t generation_ = 0;
  std::uint64_t eventsEnded_ = 0;
  std::optional<QString> recheckedUid_;
  std::optional<DatabaseProblem> databaseProblem_;
  engine::Subscription subscription_;
  engine::Lifetime lifetime_;
};

// The sentence shown to the user for any failure of the sign-in operations.
QString friendlyAuthError(std::exception_ptr error);

// (first name, last name): the first word, and the other words joined by one blank.
std::pair<QString, QString> splitDisplayName(const std::optional<QString>& displayName);
