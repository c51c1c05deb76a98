/*
 * Runs the verification page's two requests, the re-check and the resend, through one coroutine,
 * run(). What the page shows comes from busy_, message_ and error_, and render() carries them over
 * to the controls, so a change to any of them needs a render() after it. run() renders once before
 * it waits, with the controls disarmed, and once more with the outcome. A check that succeeds
 * leaves no message and does not itself leave the page.
 */
#include "components/auth/verify_email.h"

#include "auth_state.h"
#include "components/auth/auth_controls.h"
#include "components/auth/auth_style.h"
#include "components/ui/text_view.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

VerifyEmail::VerifyEmail(AuthAccount& account, QWidget* parent) : QWidget(parent), account_(account) {
  setObjectName(QStringLiteral("VerifyEmail"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  title_ = new TextView(QStringLiteral("Verify your email"));
  column->addWidget(title_);
  column->addSpacing(auth_style::kVerifyTitleGap);
  sentence_ = new TextView;
  column->addWidget(sentence_);
  column->addSpacing(auth_style::kVerifySentenceGap);
  messageBox_ = new AuthMessageBox;
  column->addWidget(messageBox_);
  column->addSpacing(auth_style::kVerifyMessageGap);
  check_ = new PillButton({.primary = true});
  column->addWidget(check_);
  column->addSpacing(auth_style::kVerifyCheckGap);
  resend_ = new PillButton({});
  column->addWidget(resend_);
  column->addSpacing(auth_style::kVerifyResendGap);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  signOut_ = new TextLink(QStringLiteral("Wrong account? "), QStringLiteral("Sign out"), {});
  row->addWidget(signOut_);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);
  refreshAccount();
  render();
  restyle();
}

void VerifyEmail::refreshAccount() {
  const std::optional<AccountUser> user = account_.user();
  // With no user, or a user without an address, the sentence reads "the link we sent to your
  // inbox".
  const QString where = user && !user->email.isEmpty() ? user->email : QStringLiteral("your inbox");
  sentence_->setText(QStringLiteral("Click the link we sent to ") + where +
                     QStringLiteral(", then come back and continue."));
}

void VerifyEmail::render() {
  messageBox_->setMessage(message_, error_);
  // An empty onPressed disarms the control while a request runs. Both requests share busy_, so
  // this pill is set to loading during a resend as well.
  check_->rebuild({.label = QStringLiteral("I've verified - continue"),
                   .onPressed = busy_ ? std::function<void()>() : std::function<void()>([this] { check(); }),
                   .primary = true,
                   .loading = busy_});
  resend_->rebuild({.label = QStringLiteral("Resend the email"),
                    .onPressed = busy_ ? std::function<void()>() : std::function<void()>([this] { resend(); })});
  signOut_->setAction(busy_ ? std::function<void()>() : std::function<void()>([this] { startSignOut(account_); }));
  updateGeometry();
  // Fires only when a message appears or goes, not when one text replaces another. A retry after a
  // failure fires twice if it fails again: run() first clears the message, then sets the new one.
  if (messageShown_ != message_.has_value()) {
    messageShown_ = message_.has_value();
    if (onLayoutChanged_) onLayoutChanged_();
  }
}

void VerifyEmail::restyle() {
  const AuthSite& s = authSiteOf(this);
  title_->setStyle(s.title());
  sentence_->setStyle(s.caption().withColor(s.faintInk));
  messageBox_->restyle();
  // Repaints every descendant, including the pills and the link, which are given no new style
  // here.
  for (QWidget* w : findChildren<QWidget*>()) w->update();
}

void VerifyEmail::check() {
  if (busy_) return;
  // A QCoro task runs up to its first suspension when called, so busy_ is already set when this
  // returns and a second click is dropped.
  engine::spawn(run(Action::check), "verification check");
}

void VerifyEmail::resend() {
  if (busy_) return;
  engine::spawn(run(Action::resend), "verification e-mail");
}

QCoro::Task<void> VerifyEmail::run(Action action) {
  // The widget can be destroyed while a request is awaited. Until alive has been tested, the code
  // after the wait may touch only locals such as failure and verified, not members.
  auto alive = engine::watch(this);
  busy_ = true;
  message_.reset();
  render();
  std::optional<QString> failure;
  bool verified = false;
  try {
    if (action == Action::check) {
      auto checking = account_.refreshVerification();
      verified = co_await std::move(checking);
    } else {
      auto sending = account_.sendVerificationEmail();
      co_await std::move(sending);
    }
  } catch (...) {
    failure = friendlyAuthError(std::current_exception());
  }
  if (!alive) co_return;
  // A successful check matches none of these branches, so message_ stays cleared and error_ keeps
  // its former value; error_ has a meaning only while message_ is set.
  if (failure) {
    message_ = failure;
    error_ = true;
  } else if (action == Action::check && !verified) {
    message_ = QStringLiteral("That address still reads as unverified. Click the link, then try again.");
    error_ = true;
  } else if (action == Action::resend) {
    message_ = QStringLiteral("Sent -- check your inbox.");
    error_ = false;
  }
  // Cleared before render(), which otherwise would leave the controls without their actions.
  busy_ = false;
  render();
}
