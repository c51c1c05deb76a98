// Shown in place of the form while the signed-in account's address is not verified: asks the
// user to click the e-mail's link, then re-checks, sends the e-mail again or signs out. Every
// check is the user's; nothing polls.
#pragma once

#include "components/auth/auth_account.h"

#include <QWidget>

#include <functional>
#include <optional>

class AuthMessageBox;
class PillButton;
class TextLink;
class TextView;

class VerifyEmail : public QWidget {
  Q_OBJECT
 public:
  explicit VerifyEmail(AuthAccount& account, QWidget* parent = nullptr);

  // "I've verified - continue".
  void check();
  // "Resend the email".
  void resend();

  bool busy() const { return busy_; }
  const std::optional<QString>& message() const { return message_; }
  bool error() const { return error_; }
  TextView* sentence() const { return sentence_; }
  PillButton* checkPill() const { return check_; }
  PillButton* resendPill() const { return resend_; }
  TextLink* signOutLink() const { return signOut_; }

  // Re-reads the account's address for the sentence.
  void refreshAccount();
  void restyle();
  // Told after the message box appeared or went (the controls below it moved).
  void setOnLayoutChanged(std::function<void()> f) { onLayoutChanged_ = std::move(f); }

 private:
  enum class Action { check, resend };
  void render();
  QCoro::Task<void> run(Action action);

  AuthAccount& account_;
  bool busy_ = false;
  std::optional<QString> message_;
  bool error_ = false;
  bool messageShown_ = false;
  std::function<void()> onLayoutChanged_;
  TextView* title_;
  TextView* sentence_;
  AuthMessageBox* messageBox_;
  PillButton* check_;
  PillButton* resend_;
  TextLink* signOut_;
};
