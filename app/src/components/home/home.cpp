/*
 * Builds the signed-in screen and connects its parts: the constructor lays out the rail and the
 * stacked pages, and rebuild() then hands the current database and user to the dashboard, upcoming
 * and sessions pages, again on each notification from the auth state. setDestination() keeps the
 * rail's selection and the visible page in step, using the NavDestination value as index into
 * both. Key presses come in through an event filter on the whole application and are narrowed down
 * to this window and to the time the screen is in front. Update check, onboarding, launch and
 * settings are reached through homeServices(), so a replaced entry takes effect at the next call.
 */
#include "components/home/home.h"

#include "auth_state.h"
#include "components/home/dashboard.h"
#include "components/home/home_icons.h"
#include "components/home/home_rail.h"
#include "components/home/home_style.h"
#include "components/home/resume_projects_dialog.h"
#include "components/home/topbar_profile_menu.h"
#include "components/launch/launch_modal.h"
#include "components/onboarding/onboarding_check.h"
#include "components/onboarding/onboarding_dialog.h"
#include "components/post_sessions/sessions_page.h"
#include "components/resume/resume_page.h"
#include "components/settings/settings_dialog.h"
#include "components/settings/settings_support.h"
#include "components/ui/kit_paint.h"
#include "components/ui/navigator.h"
#include "components/upcoming/upcoming_page.h"
#include "components/window/window_drag_area.h"
#include "fonts_icons.h"
#include "theme.h"
#include "update_check.h"

#include <engine/task.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

// The threshold is warning, so the info lines below stay silent until a logging rule turns them
// on.
Q_LOGGING_CATEGORY(lcHome, "vantrelle.home", QtWarningMsg)

using namespace home_style;

namespace {

const char* nameOf(NavDestination d) {
  switch (d) {
    case NavDestination::home:
      return "home";
    case NavDestination::upcoming:
      return "upcoming";
    case NavDestination::sessions:
      return "sessions";
    case NavDestination::resume:
      return "resume";
  }
  return "?";
}

// Gives the centre in window coordinates, not screen ones: a 101 by 41 widget at (10, 20) in its
// window gives "60,40".
QString centreIn(const QWidget* w) {
  const QPoint c = w->mapTo(w->window(), w->rect().center());
  return QStringLiteral("%1,%2").arg(c.x()).arg(c.y());
}

HomeServices realServices() {
  HomeServices s;
  s.checkForUpdate = [](QWidget* context) { return checkForUpdate(context); };
  s.maybeShowOnboarding = [](QWidget* home) { return maybeShowOnboarding(home); };
  s.showOnboarding = [](QWidget* context, bool atPermissions) { return showOnboardingDialog(context, atPermissions); };
  s.launch = [](QWidget* context, ObjectDatabase db) { return LaunchModal::show(context, std::move(db)); };
  s.settings = [](QWidget* context, AuthState* auth, ObjectDatabase db) {
    return SettingsDialog::show(context, auth, std::move(db));
  };
  return s;
}

}  // namespace

std::optional<HomeShortcut> matchHomeShortcut(int eventType, int key, Qt::KeyboardModifiers modifiers) {
  if (eventType != QEvent::KeyPress) return std::nullopt;
  // The keypad's 1 arrives as Key_1 with KeypadModifier set. With the flag cleared, Control and
  // keypad 1 compares equal to plain Control and shows home.
  const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
  // Compares the whole set rather than testing one bit, so Control+Shift+N and Control+Meta+N both
  // fall out here.
  if (mods != Qt::ControlModifier && mods != Qt::MetaModifier) return std::nullopt;
  switch (key) {
    case Qt::Key_N:
      return HomeShortcut::newSession;
    case Qt::Key_1:
      return HomeShortcut::showHome;
    case Qt::Key_2:
      return HomeShortcut::showSessions;
    case Qt::Key_Comma:
      return HomeShortcut::openSettings;
    default:
      return std::nullopt;
  }
}

// Built on the first call and handed out by reference, so an entry replaced by one caller stays
// replaced for all until resetHomeServices().
HomeServices& homeServices() {
  static HomeServices services = realServices();
  return services;
}

// Assigns into the same object, so references taken earlier stay valid and see the real services
// again.
void resetHomeServices() { homeServices() = realServices(); }

Home::Home(AuthState& auth, QWidget* parent) : QWidget(parent), auth_(auth), account_(accountOf(auth)) {
  setObjectName(QStringLiteral("Home"));
  // paintEvent() leaves the corners outside the rounded frame unpainted; this lets what lies
  // behind the window show there.
  setAttribute(Qt::WA_TranslucentBackground);
  // The resume library of the settings edits recent projects with this screen's dialog.
  if (!settingsServices().editRecentProjects)
    settingsServices().editRecentProjects = [](QWidget* context, ObjectDatabase db, CachedResume resume) {
      // Captures nothing of this screen, so the hook stays callable after this Home is gone. It is
      // set only into an empty slot, which keeps one installed earlier.
      return ResumeProjectsDialog::show(context, std::move(db), std::move(resume));
    };
  const ObjectDatabase db = currentDatabase();

  auto* row = new QHBoxLayout(this);
  // Keeps the children off the outermost pixel, where paintEvent() draws the frame's line.
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(0);

  auto* rail = new QWidget;
  rail->setObjectName(QStringLiteral("rail"));
  // The row starts at x = 1, so one pixel less puts the rail's right edge exactly at kRailWidth,
  // where the painted rail surface ends.
  rail->setFixedWidth(kRailWidth - 1);
  auto* rl = new QVBoxLayout(rail);
  rl->setContentsMargins(0, 0, 0, kRailBottom);
  rl->setSpacing(0);
  auto* brand = new WindowDragArea;
  brand->setFixedHeight(kBrandHeight);
  rl->addWidget(brand);
  auto* items = new QVBoxLayout;
  items->setContentsMargins(kRailPadH, kRailItemsTop, kRailPadH, 0);
  items->setSpacing(kRailItemGap);
  const struct {
    NavDestination d;
    char32_t icon;
    const char* label;
  } entries[] = {{NavDestination::home, HomeIcons::home, "Home"},
                 {NavDestination::upcoming, HomeIcons::calendar, "Upcoming"},
                 {NavDestination::sessions, HomeIcons::history, "Sessions"},
                 {NavDestination::resume, HomeIcons::resume, "Resume"}};
  for (const auto& e : entries) {
    // A copy for the lambda to capture by value: the table is local to the constructor, while the
    // press comes long after.
    const NavDestination d = e.d;
    auto* item =
        new HomeRailItem(e.icon, QString::fromLatin1(e.label), d == destination_, [this, d] { setDestination(d); });
    // Stored by enum value, not by place in the table, because setDestination() and railItem()
    // look items up that way.
    rail_[static_cast<int>(d)] = item;
    items->addWidget(item);
  }
  rl->addLayout(items);
  rl->addStretch(1);
  auto* lower = new QVBoxLayout;
  lower->setContentsMargins(kRailPadH, 0, kRailPadH, 0);
  lower->setSpacing(kRailItemGap);
  tour_ = new HomeRailItem(HomeIcons::tour, QStringLiteral("Setup & Tour"), false, [this] {
    engine::spawn(homeServices().showOnboarding(this, false), "onboarding from the rail");
  });
  lower->addWidget(tour_);
  settingsItem_ = new HomeRailItem(Icons::settings, QStringLiteral("Settings"), false, [this] { openSettings(); });
  lower->addWidget(settingsItem_);
  lower->addSpacing(kAccountGap);
  // Both the menu and the tile builder keep using *account_, so the account has to outlive the
  // menu; the destructor sees to that.
  menu_ = new TopbarProfileMenu(
      *account_, [this] { openSettings(); }, FlyoutPlacement::topRight, AccountTile::builder(*account_));
  menu_->setFixedHeight(kAccountHeight);
  lower->addWidget(menu_);
  rl->addLayout(lower);
  row->addWidget(rail);

  auto* main = new QWidget;
  auto* ml = new QVBoxLayout(main);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->setSpacing(0);
  auto* caption = new WindowDragArea;
  caption->setFixedHeight(kCaptionHeight);
  ml->addWidget(caption);
  stage_ = new QStackedWidget;
  // Starts with empty props; the rebuild() at the end of the constructor supplies the real ones.
  dashboard_ = new Dashboard({});
  upcoming_ = new UpcomingPage(auth_, db);
  sessions_ = new SessionsPage(db);
  // Pages must be added in NavDestination order, as setDestination() passes the enum value to
  // setCurrentIndex(): 0 home, 1 upcoming, 2 sessions, 3 resume.
  stage_->addWidget(dashboard_);
  stage_->addWidget(upcoming_);
  stage_->addWidget(sessions_);
  // The resume page is built when it is first shown: its off-screen wizard window and picture are
  // memory home does not need until then.
  stage_->addWidget(new QWidget);
  ml->addWidget(stage_, 1);
  row->addWidget(main, 1);

  // Has to follow the creation of the menu and the three pages, since it dereferences them all.
  // Listening starts after it, so no notification can reach a half-built screen.
  rebuild();
  listening_ = engine::ListenerGuard(auth_, [this] { rebuild(); });
  // On the application rather than on this widget, so the shortcuts work whichever widget of the
  // window has the focus.
  qApp->installEventFilter(this);
}

Home::~Home() {
  // Goes first so that no event is filtered through a screen whose members are being torn down.
  qApp->removeEventFilter(this);
  // The menu holds the account view this screen owns.
  delete menu_;
}

// Runs once from the constructor and then on each auth notification. With no user, uid and
// displayName stay none, and the dashboard then leaves out its up-next slot.
void Home::rebuild() {
  const ObjectDatabase db = currentDatabase();
  const std::optional<AccountUser> user = account_->user();
  DashboardProps props;
  props.db = db;
  if (user) {
    props.uid = user->uid;
    props.displayName = user->displayName;
  }
  props.onStartSession = [this] { startSession(); };
  props.onViewSessions = [this] { setDestination(NavDestination::sessions); };
  props.onViewUpcoming = [this] { setDestination(NavDestination::upcoming); };
  dashboard_->rebuild(std::move(props));
  upcoming_->setDatabase(db);
  sessions_->setDatabase(db);
  // The tile holds a copy of the name, so a changed account shows only after a refresh. Content of
  // another type gives null and is skipped.
  if (auto* tile = qobject_cast<AccountTile*>(menu_->content())) tile->refresh();
}

void Home::setDestination(NavDestination destination) {
  destination_ = destination;
  // Touches all four items; those whose state does not change return at once.
  for (int i = 0; i < 4; ++i) rail_[i]->setSelected(i == static_cast<int>(destination));
  if (destination == NavDestination::resume && !resume_) {
    const int at = static_cast<int>(NavDestination::resume);
    QWidget* placeholder = stage_->widget(at);
    resume_ = new ResumePage(currentDatabase(), &auth_);
    resume_->setGeometry(placeholder->geometry());
    // Inserting at 3 pushes the placeholder to 4, and removing it leaves the new page at the index
    // its enum value needs.
    stage_->insertWidget(at, resume_);
    stage_->removeWidget(placeholder);
    // removeWidget() only takes the widget out of the stack and does not delete it.
    delete placeholder;
  }
  stage_->setCurrentIndex(static_cast<int>(destination));
  qCInfo(lcHome) << "home shows" << nameOf(destination);
}

bool Home::inFront() const {
  if (!isVisible()) return false;
  if (Route* route = Route::of(this)) return route->isCurrent();
  Navigator* nav = Navigator::of(this);
  // Reached when no route holds this screen: it is in front if there is no navigator or nothing is
  // on top of it.
  return !nav || nav->top() == nullptr;
}

void Home::openSettings() {
  // Only while a local database is open.
  if (ObjectDatabase db = currentDatabase()) engine::spawn(homeServices().settings(this, &auth_, db), "settings");
}

// Unlike openSettings(), this goes ahead without an open database, so the launch service can be
// given an empty one.
void Home::startSession() {
  qCInfo(lcHome) << "home opens the new-session dialog";
  engine::spawn(homeServices().launch(this, currentDatabase()), "new session");
}

// True means the key is used up, even when openSettings() had no database and did nothing. While
// something covers the screen the key is left to its receiver.
bool Home::handleKeyEvent(QKeyEvent* event) {
  const std::optional<HomeShortcut> shortcut = matchHomeShortcut(event->type(), event->key(), event->modifiers());
  if (!shortcut || !inFront()) return false;
  switch (*shortcut) {
    case HomeShortcut::newSession:
      startSession();
      break;
    case HomeShortcut::showHome:
      setDestination(NavDestination::home);
      break;
    case HomeShortcut::showSessions:
      setDestination(NavDestination::sessions);
      break;
    case HomeShortcut::openSettings:
      openSettings();
      break;
  }
  return true;
}

bool Home::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* target = qobject_cast<QWidget*>(watched);
    // The cast drops receivers that are not widgets, such as the native window object Qt sends a
    // key to before the focus widget, so one press does not act twice. Comparing windows leaves
    // keys typed in a separate dialog window alone.
    if (target && target->window() == window() && handleKeyEvent(static_cast<QKeyEvent*>(event))) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void Home::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (checksScheduled_) return;
  // Set before the timer fires, so hiding and showing again in between does not schedule a second
  // run.
  checksScheduled_ = true;
  // After the first frame; a screen gone by then runs nothing (the timer dies with it).
  QTimer::singleShot(0, this, [this] {
    runStartupChecks();
    // The positions are worked out only when info logging is on, as qCInfo skips its arguments
    // otherwise.
    qCInfo(lcHome).noquote() << "home rail"
                             << "home=" + centreIn(rail_[0]) << "upcoming=" + centreIn(rail_[1])
                             << "sessions=" + centreIn(rail_[2]) << "resume=" + centreIn(rail_[3])
                             << "settings=" + centreIn(settingsItem_)
                             << "start=" + centreIn(dashboard_->findChild<QWidget*>(QStringLiteral("startSession")));
  });
}

void Home::runStartupChecks() {
  // Both run side by side; the update check always starts first.
  engine::spawn(homeServices().checkForUpdate(this), "update check");
  engine::spawn(homeServices().maybeShowOnboarding(this), "onboarding check");
}

void Home::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = PaletteScope::of(this);
  // The half-pixel inset centres the one-pixel pen inside the outermost pixel, so the line covers
  // 0 to 1 instead of blurring over two.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  paintBox(p, frame, kFrameRadius, pal.canvas, Qt::transparent, 0);
  // One pixel in with a radius one smaller, the clip runs along the inside of the frame's line;
  // without it the rail's square corners would stick out of the round ones.
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kFrameRadius - 1, kFrameRadius - 1);
  p.save();
  p.setClipPath(clip);
  p.fillRect(QRectF(0, 0, kRailWidth, height()), pal.surface);
  // The rule takes the last pixel column of the rail surface, from kRailWidth - 1 to kRailWidth.
  p.fillRect(QRectF(kRailWidth - 1, 0, 1, height()), withOpacity(pal.hairline, kRailRuleOpacity));
  p.restore();
  // Drawn last and with the clip lifted, so the fills cannot cover the frame's line.
  p.setPen(QPen(withOpacity(pal.border, kFrameBorderOpacity), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(frame, kFrameRadius, kFrameRadius);
}
