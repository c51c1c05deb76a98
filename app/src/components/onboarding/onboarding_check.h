// The home screen's once-per-run onboarding check: the tour from its start until it has been
// completed once, and at its permissions step afterwards while the microphone or screen recording
// is not granted.
#pragma once

#include <QCoro/QCoroTask>

class QWidget;

// Completes when the check, and the dialog it opened, are over. Only the first call of the
// process does anything; it marks the check as done before its first wait.
QCoro::Task<void> maybeShowOnboarding(QWidget* home);

// Test seam: the next call runs the check again.
void resetOnboardingCheckForTesting();
