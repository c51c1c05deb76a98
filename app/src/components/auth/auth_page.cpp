#include "components/auth/auth_page.h"

#include "auth_state.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_password_box.h"
#include "components/ui/premium_text_box.h"
#include "components/window/window_drag_area.h"
#include "engine/task.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel* styledLabel(const QString& text, const TextStyle& style) {
  auto* label = new QLabel(text);
  label->setFont(style.font());
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, style.color);
  label->setPalette(p);
  label->setWordWrap(true);
  return label;
}
}  // namespace

AuthPage::AuthPage(AuthState& auth, QWidget* parent) : PageSurface(parent), auth_(auth) {
  setObjectName(QStringLiteral("AuthPage"));
  QVBoxLayout* layout = pageLayoutWithCaption(this);
  layout->addStretch(1);

  auto* card = new QWidget;
  card->setFixedWidth(360);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  title_ = styledLabel({}, AppText::displaySm());
  column->addWidget(title_);

  formPanel_ = new QWidget;
  auto* form = new QVBoxLayout(formPanel_);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(10);
  nameRow_ = new QWidget;
  auto* names = new QHBoxLayout(nameRow_);
  names->setContentsMargins(0, 0, 0, 0);
  names->addWidget(new PremiumTextBox(
      {.controller = firstName_.get(), .placeholder = QStringLiteral("First name"), .keyboardType = KeyboardType::text}));
  names->addWidget(new PremiumTextBox(
      {.controller = lastName_.get(), .placeholder = QStringLiteral("Last name"), .keyboardType = KeyboardType::text}));
  form->addWidget(nameRow_);
  emailBox_ = new PremiumTextBox(
      {.controller = email_.get(), .placeholder = QStringLiteral("Email"), .keyboardType = KeyboardType::text});
  form->addWidget(emailBox_);
  form->addWidget(new PremiumPasswordBox({.controller = password_.get(),
                                          .placeholder = QStringLiteral("Password"),
                                          .onSubmitted = [this](const QString&) { submit(); }}));
  submit_ = new PremiumButton({.onPressed = [this] { submit(); }, .expand = true});
  form->addWidget(submit_);
  toggle_ = new QPushButton;
  toggle_->setFlat(true);
  toggle_->setCursor(Qt::PointingHandCursor);
  connect(toggle_, &QPushButton::clicked, this, [this] { setSigningUp(!signingUp_); });
  form->addWidget(toggle_, 0, Qt::AlignHCenter);
  column->addWidget(formPanel_);

  verifyPanel_ = new QWidget;
  auto* verify = new QVBoxLayout(verifyPanel_);
  verify->setContentsMargins(0, 0, 0, 0);
  verify->setSpacing(10);
  verifyText_ = styledLabel({}, defaultTextStyle().withColor(AppColors::textSecondary()));
  verify->addWidget(verifyText_);
  continue_ = new PremiumButton({.onPressed = [this] { refreshVerification(); },
                                 .label = QStringLiteral("I've verified my email"),
                                 .expand = true});
  leave_ = new PremiumButton({.onPressed = [this] { signOut(); },
                              .label = QStringLiteral("Use another account"),
                              .variant = PremiumButtonVariant::secondary,
                              .expand = true});
  verify->addWidget(continue_);
  verify->addWidget(leave_);
  column->addWidget(verifyPanel_);

  error_ = styledLabel({}, defaultTextStyle().withColor(AppColors::danger()));
  error_->hide();
  column->addWidget(error_);

  layout->addWidget(card, 0, Qt::AlignHCenter);
  layout->addStretch(2);

  listening_ = engine::ListenerGuard(auth_, [this] { followAccount(); });
  setSigningUp(false);
  followAccount();
}

AuthPage::~AuthPage() {
  // The fields listen to the page's controllers: they go first.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void AuthPage::showEvent(QShowEvent* e) {
  PageSurface::showEvent(e);
  // The first field is ready for typing when the page appears.
  if (formPanel_->isVisible() && emailBox_->editor()) emailBox_->editor()->setFocus();
}

void AuthPage::setSigningUp(bool signingUp) {
  signingUp_ = signingUp;
  nameRow_->setVisible(signingUp);
  title_->setText(signingUp ? QStringLiteral("Create your account") : QStringLiteral("Sign in to Vantrelle"));
  toggle_->setText(signingUp ? QStringLiteral("I already have an account") : QStringLiteral("Create an account"));
  setBusy(busy_);
  error_->hide();
}

void AuthPage::followAccount() {
  // A signed-in account that is still here has an address to verify.
  const bool waiting = auth_.user().has_value();
  formPanel_->setVisible(!waiting);
  verifyPanel_->setVisible(waiting);
  if (waiting) {
    title_->setText(QStringLiteral("Verify your email"));
    verifyText_->setText(
        QStringLiteral("We sent a link to %1. Open it, then come back here.").arg(auth_.user()->email));
  } else {
    title_->setText(signingUp_ ? QStringLiteral("Create your account") : QStringLiteral("Sign in to Vantrelle"));
  }
}

void AuthPage::setBusy(bool busy) {
  busy_ = busy;
  submit_->rebuild({.onPressed = [this] { submit(); },
                    .label = signingUp_ ? QStringLiteral("Create account") : QStringLiteral("Sign in"),
                    .loading = busy,
                    .expand = true});
}

void AuthPage::showError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

void AuthPage::submit() {
  if (busy_) return;
  const QString email = email_->text().trimmed();
  const QString password = password_->text();
  if (email.isEmpty() || password.isEmpty()) {
    showError(QStringLiteral("Enter your email and password."));
    return;
  }
  showError({});
  setBusy(true);
  QPointer<AuthPage> self(this);
  AuthState* auth = &auth_;
  const bool up = signingUp_;
  const QString first = firstName_->text().trimmed();
  const QString last = lastName_->text().trimmed();
  engine::spawn(
      [](QPointer<AuthPage> self, AuthState* auth, bool up, QString email, QString password, QString first,
         QString last) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
          // Tasks are named before they are awaited: GCC 12 destroys temporaries of a co_await twice.
          auto request = up ? auth->signUp(email, password, first, last) : auth->signIn(email, password);
          co_await std::move(request);
        } catch (...) {
          failure = std::current_exception();
        }
        if (!self) co_return;
        self->setBusy(false);
        if (failure) self->showError(friendlyAuthError(failure));
      }(self, auth, up, email, password, first, last),
      "sign-in");
}

void AuthPage::refreshVerification() {
  QPointer<AuthPage> self(this);
  AuthState* auth = &auth_;
  engine::spawn(
      [](QPointer<AuthPage> self, AuthState* auth) -> QCoro::Task<void> {
        bool verified = false;
        std::exception_ptr failure;
        try {
          verified = co_await auth->refreshVerification();
        } catch (...) {
          failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
          self->showError(friendlyAuthError(failure));
        } else if (!verified) {
          self->showError(QStringLiteral("Your email is not verified yet."));
        }
      }(self, auth),
      "verification check");
}

void AuthPage::signOut() {
  AuthState* auth = &auth_;
  engine::spawn([](AuthState* auth) -> QCoro::Task<void> { co_await auth->signOut(); }(auth), "sign-out");
}
