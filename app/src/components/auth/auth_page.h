// The sign-in page: e-mail and password sign-in and sign-up through the account state, and, for
// a signed-in account whose address is not verified yet, the way on once it is. The form's text
// lives in the page, so account notifications never reset it.
#pragma once

#include "components/page_surface.h"
#include "components/ui/text_controller.h"

#include <engine/change_notifier.h>

#include <QPointer>

#include <memory>

class AuthState;
class PremiumButton;
class QLabel;
class QPushButton;

class AuthPage : public PageSurface {
  Q_OBJECT
 public:
  explicit AuthPage(AuthState& auth, QWidget* parent = nullptr);
  ~AuthPage() override;

  bool signingUp() const { return signingUp_; }
  void setSigningUp(bool signingUp);

  TextController& email() { return *email_; }
  TextController& password() { return *password_; }
  TextController& firstName() { return *firstName_; }
  TextController& lastName() { return *lastName_; }
  PremiumButton* submitButton() const { return submit_; }
  QPushButton* modeToggle() const { return toggle_; }
  QLabel* errorLabel() const { return error_; }
  QWidget* verifyPanel() const { return verifyPanel_; }
  QWidget* formPanel() const { return formPanel_; }

  // Signs in or up with the form's fields.
  void submit();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void followAccount();
  void setBusy(bool busy);
  void showError(const QString& text);
  void refreshVerification();
  void signOut();

  AuthState& auth_;
  std::unique_ptr<TextController> email_ = std::make_unique<TextController>();
  std::unique_ptr<TextController> password_ = std::make_unique<TextController>();
  std::unique_ptr<TextController> firstName_ = std::make_unique<TextController>();
  std::unique_ptr<TextController> lastName_ = std::make_unique<TextController>();
  QLabel* title_ = nullptr;
  class PremiumTextBox* emailBox_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* formPanel_ = nullptr;
  QWidget* nameRow_ = nullptr;
  QWidget* verifyPanel_ = nullptr;
  QLabel* verifyText_ = nullptr;
  PremiumButton* submit_ = nullptr;
  PremiumButton* continue_ = nullptr;
  PremiumButton* leave_ = nullptr;
  QPushButton* toggle_ = nullptr;
  engine::ListenerGuard listening_;
  bool signingUp_ = false;
  bool busy_ = false;
};
