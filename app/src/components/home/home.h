// The signed-in home screen: the rounded frame, a rail of destinations on the left and the main
// stage on the right, whose pages (dashboard, upcoming, sessions, resume) all stay built and
// mounted for the screen's whole life. It answers four shortcuts and runs the start-up checks
// once after its first frame.
#pragma once

#include "components/auth/auth_account.h"
#include "object_store.h"

#include <engine/change_notifier.h>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AuthState;
class Dashboard;
class QKeyEvent;
class QStackedWidget;
class ResumePage;
class SessionsPage;
class TopbarProfileMenu;
class UpcomingPage;
class HomeRailItem;

enum class NavDestination { home, upcoming, sessions, resume };

// What a key press asks of the home screen.
enum class HomeShortcut { newSession, showHome, showSessions, openSettings };

// The shortcut a key press or repeat matches: N, 1, 2 or comma with exactly one of Control and
// Meta held (Shift and Alt up; the keypad flag ignored). Other events match none.
std::optional<HomeShortcut> matchHomeShortcut(int eventType, int key, Qt::KeyboardModifiers modifiers);

// What the home screen calls outside itself; tests replace any of them. Each starts as the real one.
struct HomeServices {
  std::function<QCoro::Task<void>(QWidget* context)> checkForUpdate;
  std::function<QCoro::Task<void>(QWidget* home)> maybeShowOnboarding;
  std::function<QCoro::Task<void>(QWidget* context, bool startAtPermissions)> showOnboarding;
  std::function<QCoro::Task<void>(QWidget* context, ObjectDatabase db)> launch;
  std::function<QCoro::Task<void>(QWidget* context, AuthState* auth, ObjectDatabase db)> settings;
};
HomeServices& homeServices();
void resetHomeServices();

class Home : public QWidget {
  Q_OBJECT
 public:
  explicit Home(AuthState& auth, QWidget* parent = nullptr);
  ~Home() override;

  NavDestination destination() const { return destination_; }
  void setDestination(NavDestination destination);
  // Whether the route holding the home screen is the current one (nothing above it).
  bool inFront() const;
  // The shortcut's action; false when the event is not for the home screen.
  bool handleKeyEvent(QKeyEvent* event);

  TopbarProfileMenu* accountMenu() const { return menu_; }
  Dashboard* dashboard() const { return dashboard_; }
  UpcomingPage* upcomingPage() const { return upcoming_; }
  SessionsPage* sessionsPage() const { return sessions_; }
  // Null until the resume destination was first shown.
  ResumePage* resumePage() const { return resume_; }
  QStackedWidget* stage() const { return stage_; }
  HomeRailItem* railItem(NavDestination d) const { return rail_[static_cast<int>(d)]; }
  HomeRailItem* tourItem() const { return tour_; }
  HomeRailItem* settingsItem() const { return settingsItem_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void openSettings();
  void startSession();
  void runStartupChecks();

  AuthState& auth_;
  std::unique_ptr<AuthAccount> account_;
  engine::ListenerGuard listening_;
  NavDestination destination_ = NavDestination::home;
  HomeRailItem* rail_[4] = {};
  HomeRailItem* tour_ = nullptr;
  HomeRailItem* settingsItem_ = nullptr;
  TopbarProfileMenu* menu_ = nullptr;
  QStackedWidget* stage_ = nullptr;
  Dashboard* dashboard_ = nullptr;
  UpcomingPage* upcoming_ = nullptr;
  SessionsPage* sessions_ = nullptr;
  ResumePage* resume_ = nullptr;
  bool checksScheduled_ = false;
};
