// The form on the sign-in page while nobody is signed in. Three faces: sign-in, the details
// step of sign-up (names and e-mail address) and its password step. It checks what it can here,
// hands the rest to the account and shows one message line for every outcome; the account change
// that follows a success decides what shows next.
#pragma once

#include "components/auth/auth_account.h"
#include "components/ui/text_controller.h"

#include <QRegularExpression>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AuthField;
class AuthMessageBox;
class OrDivider;
class PillButton;
class SignUpStepBar;
class TextLink;
class TextView;
class QVBoxLayout;

// The e-mail rule: one or more characters that are neither white space (Unicode's, as the web
// platform counts it) nor "@", then "@", then such characters, a dot, and more such characters.
bool isValidEmail(const QString& text);

class AuthForm : public QWidget {
  Q_OBJECT
 public:
  // `toggle` flips the page between sign-in and sign-up (it replaces this form).
  AuthForm(AuthAccount& account, bool signUp, std::function<void()> toggle, QWidget* parent = nullptr);
  ~AuthForm() override;

  // The details step's "Continue": checks, then advances to the password step.
  void next();
  // Signs in, or creates the account from the password step.
  void submit();
  // Asks for a password-reset e-mail.
  void sendReset();
  // Signs in through the web site in the browser.
  void googleSubmit();

  bool signUp() const { return signUp_; }
  int step() const { return step_; }
  bool busy() const { return busy_; }
  bool browserBusy() const { return browserBusy_; }
  const std::optional<QString>& message() const { return message_; }

  TextController& email() { return email_; }
  TextController& password() { return password_; }
  TextController& firstName() { return firstName_; }
  TextController& lastName() { return lastName_; }

  // Controls, for tests and the page's focus.
  TextView* titleView() const { return title_; }
  PillButton* primaryPill() const { return primary_; }
  PillButton* browserPill() const { return browser_; }
  TextLink* forgotLink() const { return forgot_; }
  TextLink* bottomLink() const { return bottom_; }
  AuthField* emailField() const { return emailField_; }
  AuthField* passwordField() const { return passwordField_; }
  AuthField* firstNameField() const { return firstField_; }
  AuthField* lastNameField() const { return lastField_; }
  SignUpStepBar* stepBar() const { return stepBar_; }

  void restyle();
  // Told after a change of face within this form (the step of sign-up).
  void setOnFaceChanged(std::function<void()> f) { onFaceChanged_ = std::move(f); }

 private:
  enum class Face { signIn, details, password };
  Face face() const;
  void render();
  void setMessage(std::optional<QString> message);
  QCoro::Task<void> runSubmit(bool signUp, QString email, QString password, QString first, QString last);
  QCoro::Task<void> runReset(QString email);
  QCoro::Task<void> runBrowser();

  AuthAccount& account_;
  const bool signUp_;
  std::function<void()> toggle_;
  std::function<void()> onFaceChanged_;
  std::optional<Face> shownFace_;
  bool busy_ = false;
  bool browserBusy_ = false;
  std::optional<QString> message_;
  int step_ = 0;
  TextController email_, password_, firstName_, lastName_;

  TextView* title_ = nullptr;
  TextView* subtitle_ = nullptr;
  SignUpStepBar* stepBar_ = nullptr;
  PillButton* browser_ = nullptr;
  OrDivider* or_ = nullptr;
  QWidget* names_ = nullptr;
  AuthField* firstField_ = nullptr;
  AuthField* lastField_ = nullptr;
  AuthField* emailField_ = nullptr;
  AuthField* passwordField_ = nullptr;
  AuthMessageBox* messageBox_ = nullptr;
  QWidget* forgotRow_ = nullptr;
  TextLink* forgot_ = nullptr;
  PillButton* primary_ = nullptr;
  QWidget* bottomRow_ = nullptr;
  TextLink* bottom_ = nullptr;
};
