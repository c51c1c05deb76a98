// The settings dialog: a card over the home screen with a sidebar of destinations at the left and
// the section of the chosen one at the right. Sections are built on their first visit and kept
// alive (with their meters and watches) until the dialog closes; a palette swap builds the card
// anew, keeping the selection and the visited destinations.
#pragma once

#include "components/settings/settings_style.h"
#include "components/ui/dialog_card.h"
#include "components/ui/pressable.h"
#include "object_store.h"
#include "theme.h"

#include <engine/change_notifier.h>

#include <QCoro/QCoroTask>
#include <QPointer>

#include <array>
#include <set>

class AuthState;
class DialogRoute;
class QStackedWidget;
class SettingsNavItem;

enum class SettingsDest { general, audio, voice, context, keybindings, guide, contactSupport };

inline constexpr std::array<SettingsDest, 7> kSettingsDests = {
    SettingsDest::general,     SettingsDest::audio, SettingsDest::voice,         SettingsDest::context,
    SettingsDest::keybindings, SettingsDest::guide, SettingsDest::contactSupport};

QString settingsDestLabel(SettingsDest dest);
char32_t settingsDestIcon(SettingsDest dest);

class SettingsDialog : public DialogCard {
  Q_OBJECT
 public:
  SettingsDialog(DialogRoute* route, AuthState* auth, ObjectDatabase db, QWidget* parent = nullptr);
  ~SettingsDialog() override;

  // Shows the dialog over `context`'s window; completes when it is closed.
  static QCoro::Task<void> show(QWidget* context, AuthState* auth, ObjectDatabase db);

  SettingsDest selected() const { return selected_; }
  const std::set<SettingsDest>& visited() const { return visited_; }
  // The built section of a destination, or null while it has not been visited.
  QWidget* section(SettingsDest dest) const;
  SettingsNavItem* navItem(SettingsDest dest) const;
  SettingsNavItem* signOutItem() const { return signOut_; }
  SettingsNavItem* quitItem() const { return quit_; }
  QWidget* closeButton() const { return close_; }
  // How many times the card has been built (1 at first, one more per palette swap).
  int cardBuilds() const { return builds_; }

  void select(SettingsDest dest);
  void close();
  void signOut();
  void quit();

  double maxCardWidth() const override { return settings_style::kDialogWidth; }
  double cardRadius() const override { return settings_style::kDialogRadius; }
  QColor shadowColor() const override { return settings_style::kDialogShadow; }
  double shadowDy() const override { return settings_style::kDialogShadowDy; }
  double shadowBlur() const override { return settings_style::kDialogShadowBlur; }
  bool opaqueBox() const override { return AppColors::canvas().alpha() == 255; }
  QSize sizeHint() const override { return {settings_style::kDialogWidth, settings_style::kDialogHeight}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int) const override { return settings_style::kDialogHeight; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void buildCard();
  QWidget* buildSection(SettingsDest dest);
  void onThemeChanged();
  QCoro::Task<void> quitAfterSaves();

  QPointer<DialogRoute> route_;
  AuthState* auth_;
  ObjectDatabase db_;
  SettingsDest selected_ = SettingsDest::general;
  std::set<SettingsDest> visited_{SettingsDest::general};
  const AppPalette* builtWith_ = nullptr;
  QWidget* content_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  std::array<QWidget*, 7> sections_{};
  std::array<SettingsNavItem*, 7> items_{};
  SettingsNavItem* signOut_ = nullptr;
  SettingsNavItem* quit_ = nullptr;
  QWidget* close_ = nullptr;
  int builds_ = 0;
  bool closing_ = false;
  engine::ListenerGuard themeListener_;
};

// One sidebar item: icon, label, selected look.
class SettingsNavItem : public Pressable {
  Q_OBJECT
 public:
  SettingsNavItem(char32_t icon, QString label, bool selected, std::function<void()> onPressed,
                  QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  bool selected() const { return selected_; }
  void setSelected(bool s);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_;
  QString label_;
  bool selected_;
};
