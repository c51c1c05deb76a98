// The account button: pressing it opens a small flyout with the signed-in account (avatar, name,
// e-mail address), "Settings" and "Sign out". Each action closes the flyout before it runs.
#pragma once

#include "components/home/home_style.h"
#include "components/auth/auth_account.h"
#include "components/ui/popup_route.h"
#include "components/ui/pressable.h"

#include <QPointer>

#include <functional>

class ProfileAvatar;
class TextView;

enum class FlyoutPlacement { topRight };

struct ProfileButtonStates {
  bool hovered = false;
  bool pressed = false;
};

class AccountFlyoutRoute;

class TopbarProfileMenu : public Pressable {
  Q_OBJECT
 public:
  // Given the widget it built last time (none at first) and the states, gives the button's look.
  using ButtonBuilder = std::function<QWidget*(QWidget* previous, ProfileButtonStates states)>;

  TopbarProfileMenu(AuthAccount& account, std::function<void()> onSettings, FlyoutPlacement placement,
                    ButtonBuilder builder, QWidget* parent = nullptr);
  ~TopbarProfileMenu() override;

  // The rail tile's look: a 28 px avatar ringed while hovered or pressed.
  static ButtonBuilder avatarTile(AuthAccount& account);

  void open();
  AccountFlyoutRoute* flyout() const { return flyout_; }
  QWidget* content() const { return content_; }

  QSize sizeHint() const override;

 protected:
  void stateChanged() override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent* e) override;

 private:
  AuthAccount& account_;
  std::function<void()> onSettings_;
  FlyoutPlacement placement_;
  ButtonBuilder builder_;
  QPointer<QWidget> content_;
  QPointer<AccountFlyoutRoute> flyout_;
};

// A full-width row of the flyout: the icon and the label, in the given colour.
class FlyoutAction : public Pressable {
  Q_OBJECT
 public:
  FlyoutAction(QString label, char32_t icon, std::optional<QColor> color, std::function<void()> action,
               QWidget* parent = nullptr);
  QString label() const { return label_; }
  QSize sizeHint() const override { return home_style::kActionSize; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  char32_t icon_;
  std::optional<QColor> color_;
};

// The flyout's card over a transparent barrier, above the button (below it when it fits only
// there); rebuilt on every account notice while open.
class AccountFlyoutRoute : public PopupRoute {
  Q_OBJECT
 public:
  AccountFlyoutRoute(AuthAccount& account, QWidget* anchor, std::function<void()> onSettings,
                     std::function<void()> onSignOut);
  ~AccountFlyoutRoute() override;
  QWidget* card() const { return box(); }
  QString nameLine() const;
  // The e-mail line under a display name, or none when the name line shows the address.
  std::optional<QString> emailLine() const;
  FlyoutAction* settingsAction() const { return settings_; }
  FlyoutAction* signOutAction() const { return signOut_; }
  ProfileAvatar* avatar() const { return avatar_; }
  static constexpr int kWidth = home_style::kMenuWidth;

 protected:
  QSize boxSize() const override;
  const AppPalette& boxPalette() const override { return PaletteScope::of(this); }
  void didPush() override;

 private:
  void refresh();
  AuthAccount& account_;
  ProfileAvatar* avatar_;
  TextView* name_;
  TextView* email_;
  FlyoutAction* settings_;
  FlyoutAction* signOut_;
  engine::ListenerGuard listening_;
};
