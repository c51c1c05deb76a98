#include "components/home/home.h"

#include "auth_state.h"
#include "components/home/topbar_profile_menu.h"
#include "components/page_header.h"
#include "components/ui/premium_button.h"
#include "components/window/window_drag_area.h"
#include "engine/task.h"
#include "theme.h"
#include "update_check.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

Home::Home(AuthState& auth, QWidget* parent) : PageSurface(parent), auth_(auth) {
  setObjectName(QStringLiteral("Home"));
  QVBoxLayout* layout = pageLayoutWithCaption(this);

  const QString email = auth.user() ? auth.user()->email : QString();
  signOut_ = new PremiumButton({.onPressed = [this] { signOut(); },
                                .label = QStringLiteral("Sign out"),
                                .variant = PremiumButtonVariant::secondary});
  auto* header = new AppPageHeader(QStringLiteral("Home"), QStringLiteral("Signed in as %1").arg(email), signOut_);
  title_ = header->titleLabel();
  account_ = accountOf(auth);
  // The account menu until the home screen's rail takes it.
  menu_ = new TopbarProfileMenu(*account_, {}, FlyoutPlacement::topRight, TopbarProfileMenu::avatarTile(*account_));
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 32, 0);
  top->addWidget(header, 1);
  top->addWidget(menu_, 0, Qt::AlignTop);
  layout->addLayout(top);
  layout->addStretch();
}

void Home::signOut() {
  if (busy_) return;
  busy_ = true;
  signOut_->rebuild({.label = QStringLiteral("Sign out"), .variant = PremiumButtonVariant::secondary, .loading = true});
  QPointer<Home> self(this);
  AuthState* auth = &auth_;
  engine::spawn(
      [](QPointer<Home> self, AuthState* auth) -> QCoro::Task<void> {
        try {
          co_await auth->signOut();
        } catch (...) {
          // The gate replaces this page on success; on failure the button comes back.
          if (self) {
            self->busy_ = false;
            self->signOut_->rebuild({.onPressed = [p = self.data()] { p->signOut(); },
                                     .label = QStringLiteral("Sign out"),
                                     .variant = PremiumButtonVariant::secondary});
          }
        }
      }(self, auth),
      "sign-out");
}

Home::~Home() {
  // The menu holds the account view this page owns.
  delete menu_;
}

void Home::showEvent(QShowEvent* e) {
  PageSurface::showEvent(e);
  if (updateChecked_) return;
  updateChecked_ = true;
  // After the first frame, without waiting.
  QTimer::singleShot(0, this, [this] { engine::spawn(checkForUpdate(this), "update check"); });
}
