// A newcomer's whole first day with the program, as one walk.
#include "walk.h"

namespace {

TEST(NewcomerWalk, SignsUpRunsASessionReviewsItSchedulesAndRestoresTheHistoryOnAFreshFolder) {
  e2e::Walk w;
  e2e::signUpAndOnboard(w);
  if (HasFatalFailure()) return;
  e2e::runSystemDesignSession(w);
  if (HasFatalFailure()) return;
  e2e::reviewAndExportFromHistory(w);
  if (HasFatalFailure()) return;
  e2e::scheduleAnInterview(w);
  if (HasFatalFailure()) return;
  e2e::settingSurvivesRestart(w);
  if (HasFatalFailure()) return;
  e2e::signOutAndRestoreOnAFreshFolder(w);
}

}  // namespace
