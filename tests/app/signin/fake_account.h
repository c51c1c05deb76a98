// A scripted account for the sign-in views and the account menu: records every call, and either
// answers at once or holds the request until the test lets it finish.
#pragma once

#include "components/auth/auth_account.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace signin_test {

// One request, shared between the test that ends it and the coroutine that waits for it. It has
// room for a single waiter: a second one would overwrite the first, which would then never resume.
struct Pending {
  bool done = false;
  bool value = false;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;
  void finish(std::exception_ptr e = {}, bool v = false) {
    done = true;
    error = e;
    value = v;
    // The outcome is stored before this, because resume runs the waiting coroutine inside the
    // call. The handle is cleared first so that a second finish resumes nothing.
    if (auto h = std::exchange(waiter, {})) h.resume();
  }
};

struct PendingAwaiter {
  std::shared_ptr<Pending> p;
  bool await_ready() const noexcept { return p->done; }
  void await_suspend(std::coroutine_handle<> h) noexcept { p->waiter = h; }
  // An error wins over the value and is thrown into the awaiting coroutine.
  bool await_resume() const {
    if (p->error) std::rethrow_exception(p->error);
    return p->value;
  }
};

// Awaiters are named: GCC 12 destroys temporaries of a co_await twice.
inline QCoro::Task<void> waitVoid(std::shared_ptr<Pending> p) {
  PendingAwaiter a{std::move(p)};
  co_await a;
}
inline QCoro::Task<bool> waitBool(std::shared_ptr<Pending> p) {
  PendingAwaiter a{std::move(p)};
  const bool v = co_await a;
  co_return v;
}

struct Call {
  QString name;
  QStringList args;
};

class FakeAccount : public AuthAccount {
 public:
  engine::ChangeNotifier notifier;
  std::optional<AccountUser> current;
  std::vector<Call> calls;
  // Hold: requests wait for finish(); else they end at once with `nextError` / `nextValue`.
  bool hold = false;
  std::exception_ptr nextError;
  bool nextValue = false;
  // Only the latest request, null before the first; a test that holds several must keep its own
  // pointers.
  std::shared_ptr<Pending> last;

  // The user is replaced before the notice, so listeners that read user() see the new one. Setting
  // current directly changes it silently.
  void setUser(std::optional<AccountUser> u) {
    current = std::move(u);
    notifier.notifyListeners();
  }
  int count(const QString& name) const {
    int n = 0;
    for (const auto& c : calls) n += c.name == name;
    return n;
  }

  engine::ChangeNotifier& changes() override { return notifier; }
  std::optional<AccountUser> user() const override { return current; }
  QCoro::Task<void> signIn(QString email, QString password) override { return voidCall("signIn", {email, password}); }
  QCoro::Task<void> signUp(QString email, QString password, QString first, QString last) override {
    return voidCall("signUp", {email, password, first, last});
  }
  QCoro::Task<void> sendPasswordReset(QString email) override { return voidCall("sendPasswordReset", {email}); }
  QCoro::Task<void> signInWithBrowser() override { return voidCall("signInWithBrowser", {}); }
  QCoro::Task<bool> refreshVerification() override { return waitBool(start("refreshVerification", {})); }
  QCoro::Task<void> sendVerificationEmail() override { return voidCall("sendVerificationEmail", {}); }
  QCoro::Task<void> signOut() override { return voidCall("signOut", {}); }

 private:
  std::shared_ptr<Pending> start(const QString& name, QStringList args) {
    calls.push_back({name, std::move(args)});
    last = std::make_shared<Pending>();
    // Finished before anyone awaits it, so await_ready is true and the awaiting coroutine runs on
    // without suspending.
    if (!hold) last->finish(nextError, nextValue);
    return last;
  }
  // Not a coroutine: start runs at the call itself, so the call is recorded even if the task is
  // never awaited.
  QCoro::Task<void> voidCall(const QString& name, QStringList args) { return waitVoid(start(name, std::move(args))); }
};

}  // namespace signin_test
