/*
 * Decides which root page the user sees and keeps it in step with the account, the theme mode and
 * the desktop's brightness. An account notification makes the gate ask for its outcome again and
 * swap the page if needed; a theme change goes through MyApp::rebuild(), which stores the active
 * palette before passing it to the gate. The actions of the database page run as spawned
 * coroutines that hold widgets by QPointer, since a page can be deleted while they wait.
 */
#include "my_app.h"

#include "auth_state.h"
#include "components/auth/auth_page.h"
#include "components/home/home.h"
#include "components/session/active_session_card.h"
#include "components/startup/database_problem_page.h"
#include "components/ui/app_dialog.h"
#include "components/ui/navigator.h"
#include "startup_background.h"

#include <engine/task.h>

#include <QLoggingCategory>
#include <QVBoxLayout>

// The default threshold is warning, so the info lines below appear only when this category is
// enabled.
Q_LOGGING_CATEGORY(lcStartup, "vantrelle.startup", QtWarningMsg)

namespace {

// For the start-up measurements: says when the page the gate shows has painted its first frame.
QCoro::Task<void> logFirstPaint(QPointer<QWidget> page, const char* name) {
  // The page may be replaced during the wait, hence the check afterwards. The name is kept as a
  // bare pointer across the wait and must be a string literal or live as long.
  auto painted = afterFirstPaint(page, 10000);
  co_await std::move(painted);
  if (page) qCInfo(lcStartup) << "gate painted" << name;
}

}  // namespace

GateOutcome gateOutcome(bool hasUser, bool emailVerified) {
  return hasUser && emailVerified ? GateOutcome::home : GateOutcome::signIn;
}

// The constructor ends with rebuild(), so the outcome function and the page factories must be
// callable before it returns.
SignInGate::SignInGate(engine::ChangeNotifier& account, std::function<GateOutcome()> outcome, PageFactory signInPage,
                       PageFactory homePage, QWidget* parent, PageFactory databaseProblemPage)
    : QWidget(parent),
      outcome_(std::move(outcome)),
      signInPage_(std::move(signInPage)),
      homePage_(std::move(homePage)),
      databaseProblemPage_(std::move(databaseProblemPage)),
      listening_(account, [this] { rebuild(); }) {
  setObjectName(QStringLiteral("SignInGate"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

void SignInGate::setPalette(const AppPalette& palette) {
  // Only the address is kept and later compared, so the palette must outlive the gate, and the
  // same theme must always arrive as the same object.
  palette_ = &palette;
  rebuild();
}

void SignInGate::rebuild() {
  GateOutcome want = outcome_();
  // The problem page's factory is optional; falling back to sign-in avoids calling an empty
  // std::function.
  if (want == GateOutcome::databaseProblem && !databaseProblemPage_) want = GateOutcome::signIn;
  // With sign-in shown, a switch from dark to light returns here and keeps the form; with home
  // shown, the differing palette address lets the rebuild go on. A page deleted elsewhere reads as
  // null and is built again.
  if (page_ && want == shown_ && (want != GateOutcome::home || pageKey_ == palette_)) return;
  // Deferred, because the notification may come from code of the old page that is still running.
  if (page_) page_->deleteLater();
  page_ = want == GateOutcome::home              ? homePage_()
          : want == GateOutcome::databaseProblem ? databaseProblemPage_()
                                                 : signInPage_();
  shown_ = want;
  pageKey_ = palette_;
  layout()->addWidget(page_);
  // Qt leaves a child added to an already visible parent hidden until it is shown.
  page_->show();
  const char* name = want == GateOutcome::home              ? "home"
                     : want == GateOutcome::databaseProblem ? "the database problem"
                                                            : "sign-in";
  qCInfo(lcStartup) << "gate shows" << name;
  if (lcStartup().isInfoEnabled()) engine::spawn(logFirstPaint(page_, name), "first paint log");
}

MyApp::MyApp(AuthState& auth, QWidget* parent) : QWidget(parent), auth_(auth) {
  setObjectName(QStringLiteral("MyApp"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The order matters: the colour scheme starts before rebuild() reads its brightness, and
  // rebuild() sets the active palette before buildGate() creates pages from it. The gate is still
  // null in that first rebuild(), which therefore skips it.
  SystemColorScheme::instance().start();
  rebuild();
  gate_ = buildGate();
  layout->addWidget(gate_);
  // Above the root: hidden while its stack is empty.
  navigator_ = new Navigator(this);
  // Attached last, so a theme change finds the gate and the navigator in place.
  themeListener_ = engine::ListenerGuard(appThemeMode(), [this] { rebuild(); });
  brightnessListener_ = engine::ListenerGuard(SystemColorScheme::instance().brightness(), [this] { rebuild(); });
}

namespace {

// The AuthState is held as a plain pointer across the wait, so it must outlive the retry.
QCoro::Task<void> retryDatabaseFromPage(AuthState* auth, QPointer<DatabaseProblemPage> page) {
  if (page) page->setBusy(true);
  auto retrying = auth->retryDatabase();
  co_await std::move(retrying);
  // Still the problem: the same page stays, saying that it failed again.
  if (!page) co_return;
  page->setBusy(false);
  if (auth->databaseProblem()) page->setFailure(QStringLiteral("It still could not be opened."));
}

QCoro::Task<void> startEmptyFromPage(AuthState* auth, QPointer<DatabaseProblemPage> page, QPointer<MyApp> app) {
  if (page) page->setBusy(true);
  QString moved;
  QString failure;
  try {
    auto moving = auth->startWithEmptyDatabase();
    moved = co_await std::move(moving);
  } catch (const std::exception& e) {
    // The text is kept and handled after the try block; a failure leaves the page usable again,
    // with its reason shown.
    failure = QString::fromUtf8(e.what());
  }
  if (!failure.isEmpty()) {
    if (page) {
      page->setBusy(false);
      page->setFailure(failure);
    }
    co_return;
  }
  if (!app) co_return;
  // The notice hangs on the app, because the problem page may already be gone once the empty
  // database is open.
  auto notice = showNoticeDialog(app, QStringLiteral("Your old data was kept"), movedAsideNotice(moved));
  co_await std::move(notice);
}

}  // namespace

SignInGate* MyApp::buildGate() {
  AuthState* auth = &auth_;
  QPointer<MyApp> self(this);
  // A database problem is tested first, so it wins over any sign-in state.
  auto* gate = new SignInGate(
      auth_,
      [auth] {
        return auth->databaseProblem() ? GateOutcome::databaseProblem
                                       : gateOutcome(auth->user().has_value(), auth->emailVerified());
      },
      [auth] { return static_cast<QWidget*>(new AuthPage(*auth)); },
      [auth] {
        auto* home = new Home(*auth);
        maybeStartDevelopmentSession(home);
        return static_cast<QWidget*>(home);
      },
      nullptr,
      [auth, self] {
        // Dereferenced without a check, because the gate calls this factory only right after the
        // outcome reported a problem.
        auto* page = new DatabaseProblemPage(*auth->databaseProblem(), {});
        QPointer<DatabaseProblemPage> guarded(page);
        // Set after construction, since both actions need a guarded pointer to the finished page.
        page->setActions(
            {[auth, guarded] { engine::spawn(retryDatabaseFromPage(auth, guarded), "database retry"); },
             [auth, guarded, self] { engine::spawn(startEmptyFromPage(auth, guarded, self), "database move-aside"); }});
        return static_cast<QWidget*>(page);
      });
  gate->setPalette(AppColors::active());
  return gate;
}

void MyApp::showRoot() {
  // The predicate accepts no route, so the whole stack is removed.
  navigator_->removeUntil([](const Route*) { return false; });
  SignInGate* fresh = buildGate();
  if (gate_) {
    layout()->replaceWidget(gate_, fresh);
    gate_->deleteLater();
  } else {
    layout()->addWidget(fresh);
  }
  gate_ = fresh;
  // A new child paints above older ones: the routes stay above the new gate.
  navigator_->raise();
}

void MyApp::clearRoot() {
  if (!gate_) return;
  // Hidden at once, since deleteLater() only acts back in the event loop. Clearing the pointer
  // then makes rebuild() skip the dying gate and showRoot() add a new one instead of replacing it.
  gate_->hide();
  gate_->deleteLater();
  gate_ = nullptr;
}

void MyApp::rebuild() {
  const AppPalette& palette =
      paletteForMode(appThemeMode().value(), SystemColorScheme::instance().brightness().value());
  // Stored before anything below reads it.
  AppColors::setActive(palette);
  // The brightness is derived from the palette's address, so the theme and the palette cannot
  // disagree.
  const AppTheme theme = buildAppTheme(&palette == &AppPalette::dark() ? Brightness::dark : Brightness::light);
  theme.applyTo(this);
  PaletteScope::install(this, palette);
  if (gate_) gate_->setPalette(palette);
  update();
}
