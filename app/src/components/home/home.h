// The signed-in home screen. For now it names itself and offers sign-out; the screen's own
// pages come with their own work.
#pragma once

#include "components/page_surface.h"

#include <QPointer>

class AuthState;
class PremiumButton;
class QLabel;

class Home : public PageSurface {
  Q_OBJECT
 public:
  explicit Home(AuthState& auth, QWidget* parent = nullptr);

  QLabel* title() const { return title_; }
  PremiumButton* signOutButton() const { return signOut_; }

 private:
  void signOut();
  void openSettings();

  AuthState& auth_;
  QLabel* title_;
  PremiumButton* signOut_;
  bool busy_ = false;
};
