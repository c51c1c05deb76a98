// What start-up does beside or after the first page: the fonts register on a worker, and the
// native core loads after that page has been painted, so that the loader, which holds every other
// thread's library loads and thread starts while it maps the core's libraries, does not hold the
// page up.
#pragma once

#include <QCoro/QCoroTask>

class AuthState;
class QWidget;

namespace cloud {
class Auth;
}
namespace engine {
class HostView;
}

// Completes once the page `auth` calls for is known, or after boundMs: at once when `account` has
// no user to restore (the sign-in page), else when `auth` has told its listeners of the account
// (its database open). At once when `auth` has already ended an event.
QCoro::Task<void> accountShown(cloud::Auth& account, AuthState* auth, int boundMs);

// Watches `widget` for its first frame from now on, so that afterFirstPaint, asked after that
// frame, completes at once instead of waiting for another.
void watchFirstFrame(QWidget* widget);
// Completes once `widget` has been painted and that frame handed to the display, or after
// timeoutMs when it is not painted (a hidden window) or is destroyed meanwhile.
QCoro::Task<void> afterFirstPaint(QWidget* widget, int timeoutMs);

// Starts registerAppFonts() on a worker thread and returns at once; the root view's own call
// waits for it, so the faces register beside the guest database open.
void startRegisteringAppFonts();
// Completes once that registration has ended (at once when none was started), so start-up can
// wait for it with its loop turning: the window is prepared meanwhile.
QCoro::Task<void> appFontsRegistered();

// Begins loading the native core once the root view in `host` has painted its first frame and
// completes when the core is loaded and verified, and the heap start-up freed is given back;
// throws the load's failure. Either way it then lets a held keyring read go (holdRestore).
QCoro::Task<void> loadCoreAfterFirstFrame(engine::HostView* host);
