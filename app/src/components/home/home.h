// The signed-in home screen. For now it names itself and offers sign-out; the screen's own
// pages come with their own work.
#pragma once

#include "components/auth/auth_account.h"
#include "components/page_surface.h"

#include <QPointer>

#include <memory>

class AuthState;
class PremiumButton;
class TopbarProfileMenu;
class QLabel;

class Home : public PageSurface {
  Q_OBJECT
 public:
  explicit Home(AuthState& auth, QWidget* parent = nullptr);
  ~Home() override;

  QLabel* title() const { return title_; }
  PremiumButton* signOutButton() const { return signOut_; }
  TopbarProfileMenu* accountMenu() const { return menu_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void signOut();

  AuthState& auth_;
  QLabel* title_;
  PremiumButton* signOut_;
  bool busy_ = false;
  std::unique_ptr<AuthAccount> account_;
  TopbarProfileMenu* menu_ = nullptr;
  bool updateChecked_ = false;
};
