/*
 * Decides once per process whether the home screen opens the tour. It reads the completion flag,
 * then the grants, and stays quiet when both are in order; a finished tour with a missing grant
 * opens at the permissions step instead of the start.
 */
#include "components/onboarding/onboarding_check.h"

#include "components/onboarding/onboarding_dialog.h"
#include "engine/lifetime.h"
#include "platform_permissions.h"

#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcOnboardingCheck, "vantrelle.onboarding", QtWarningMsg)

namespace {
bool& checkedThisRun() {
  static bool checked = false;
  return checked;
}
}  // namespace

void resetOnboardingCheckForTesting() { checkedThisRun() = false; }

QCoro::Task<void> maybeShowOnboarding(QWidget* home) {
  if (checkedThisRun()) co_return;
  checkedThisRun() = true;
  // The home widget can be destroyed during either wait, so it is tested before it becomes the
  // dialog's context.
  auto alive = engine::watch(home);
  auto reading = PlatformPermissions::isOnboardingCompleted();
  const bool completed = co_await std::move(reading);
  // The grants decide; a handler-less microphone is never granted, with or without a device listed.
  auto checking = PlatformPermissions::checkGrants();
  const PlatformPermissionSnapshot snapshot = co_await std::move(checking);
  if (!alive) co_return;
  if (completed && snapshot.allRequiredGranted()) co_return;
  qCInfo(lcOnboardingCheck) << "home check opens the tour" << (completed ? "at its permissions" : "at its start");
  auto showing = showOnboardingDialog(home, /*startAtPermissions=*/completed);
  co_await std::move(showing);
}
