/*
 * Presents AuthState through the AuthAccount interface and runs sign-outs in the background.
 * StateAccount holds just a reference and hands back AuthState's own tasks, so results and
 * exceptions reach the awaiting view unchanged. user() builds a new copy at each call, and
 * changes() gives the notifier that tells views when to ask again.
 */
#include "components/auth/auth_account.h"

#include "auth_state.h"

#include <engine/task.h>

#include <QDebug>

namespace {

class StateAccount : public AuthAccount {
 public:
  explicit StateAccount(AuthState& state) : state_(state) {}
  engine::ChangeNotifier& changes() override { return state_; }
  std::optional<AccountUser> user() const override {
    const auto& u = state_.user();
    if (!u) return std::nullopt;
    AccountUser out{u->uid, u->email, std::nullopt, std::nullopt, u->emailVerified};
    // An empty name or photo address becomes nullopt, so a view need not test for both; the email
    // is passed on even when empty.
    if (!u->displayName.isEmpty()) out.displayName = u->displayName;
    if (!u->photoUrl.isEmpty()) out.photoUrl = u->photoUrl;
    return out;
  }
  QCoro::Task<void> signIn(QString email, QString password) override { return state_.signIn(email, password); }
  QCoro::Task<void> signUp(QString email, QString password, QString first, QString last) override {
    return state_.signUp(email, password, first, last);
  }
  QCoro::Task<void> sendPasswordReset(QString email) override { return state_.sendPasswordReset(email); }
  QCoro::Task<void> signInWithBrowser() override { return state_.signInWithBrowser(); }
  QCoro::Task<bool> refreshVerification() override { return state_.refreshVerification(); }
  QCoro::Task<void> sendVerificationEmail() override { return state_.sendVerificationEmail(); }
  QCoro::Task<void> signOut() override { return state_.signOut(); }

 private:
  AuthState& state_;
};

// Takes the task by value, so this frame owns it until it finishes. Catching everything here keeps
// a failed sign-out from reaching engine::spawn.
QCoro::Task<void> signOutQuietly(QCoro::Task<void> signingOut) {
  try {
    co_await std::move(signingOut);
  } catch (...) {
    // The views follow the account; a stored sign-in that could not be forgotten is told here.
    qWarning().noquote() << "Sign-out: " + QString::fromStdString(engine::describeException(std::current_exception()));
  }
}

}  // namespace

std::unique_ptr<AuthAccount> accountOf(AuthState& state) { return std::make_unique<StateAccount>(state); }

void startSignOut(AuthAccount& account) { engine::spawn(signOutQuietly(account.signOut()), "sign-out"); }
