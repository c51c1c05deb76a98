// The root view: follows the theme mode and the desktop's colour scheme, keeps the active palette
// and holds the root route "/", the sign-in gate.
#pragma once

#include "theme.h"

#include <engine/change_notifier.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class AuthState;
class Navigator;
class Route;

enum class GateOutcome { signIn, home };

// The sign-in page while there is no user or the user's address is not verified; else home.
GateOutcome gateOutcome(bool hasUser, bool emailVerified);

// Shows the page for the account's current outcome. The page is kept across notifications while
// the outcome and the palette stay the same (a token refresh must not reset a half-filled
// form); a new home page is built when the palette changes.
class SignInGate : public QWidget {
  Q_OBJECT
 public:
  using PageFactory = std::function<QWidget*()>;
  SignInGate(engine::ChangeNotifier& account, std::function<GateOutcome()> outcome, PageFactory signInPage,
             PageFactory homePage, QWidget* parent = nullptr);

  // The palette the home page is keyed by.
  void setPalette(const AppPalette& palette);
  QWidget* page() const { return page_; }
  GateOutcome shown() const { return shown_; }

 private:
  void rebuild();

  std::function<GateOutcome()> outcome_;
  PageFactory signInPage_;
  PageFactory homePage_;
  engine::ListenerGuard listening_;
  QPointer<QWidget> page_;
  GateOutcome shown_ = GateOutcome::signIn;
  const AppPalette* pageKey_ = nullptr;
  const AppPalette* palette_ = &AppColors::active();
};

class MyApp : public QWidget {
  Q_OBJECT
 public:
  explicit MyApp(AuthState& auth, QWidget* parent = nullptr);

  // The route stack above the root "/" (pages pushed over the gate, dialogs, live pages).
  Navigator* navigator() const { return navigator_; }
  SignInGate* gate() const { return gate_; }

  // The root route "/" alone again: every pushed route removed and a new gate (and so a new home
  // screen) built, as a live page does when it ends.
  void showRoot();
  // The root's page torn down (a live page alone on the stack); showRoot builds it again.
  void clearRoot();

 private:
  void rebuild();
  SignInGate* buildGate();

  AuthState& auth_;
  Navigator* navigator_ = nullptr;
  QPointer<SignInGate> gate_;
  engine::ListenerGuard themeListener_;
  engine::ListenerGuard brightnessListener_;
};
