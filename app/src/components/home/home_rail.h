// The pieces of the home screen's rail: one destination or action entry, and the account tile's
// look (avatar, name and an upward chevron).
#pragma once

#include "components/home/home_style.h"
#include "components/auth/auth_account.h"
#include "components/home/topbar_profile_menu.h"
#include "components/ui/pressable.h"

class ProfileAvatar;
class TextView;
class IconView;

class HomeRailItem : public Pressable {
  Q_OBJECT
 public:
  HomeRailItem(char32_t icon, QString label, bool selected, std::function<void()> onPressed, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  bool selected() const { return selected_; }
  void setSelected(bool on);
  QSize sizeHint() const override { return home_style::kRailItemSize; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_;
  QString label_;
  bool selected_;
};

// The rail's account tile: a 28 px avatar ringed while hovered or pressed, the display name (or
// "Account") and a chevron, on the raised surface while hovered or pressed.
class AccountTile : public QWidget {
  Q_OBJECT
 public:
  explicit AccountTile(AuthAccount& account, QWidget* parent = nullptr);
  void setStates(ProfileButtonStates states);
  // Reads the account again.
  void refresh();
  QString name() const;
  QSize sizeHint() const override { return home_style::kAccountSize; }

  static TopbarProfileMenu::ButtonBuilder builder(AuthAccount& account);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AuthAccount& account_;
  ProfileButtonStates states_;
  ProfileAvatar* avatar_;
  TextView* name_;
  IconView* chevron_;
};
