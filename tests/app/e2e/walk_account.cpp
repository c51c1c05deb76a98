#include "walk.h"

namespace e2e {

void scheduleAnInterview(Walk&) {}
void settingSurvivesRestart(Walk&) {}
void signOutAndRestoreOnAFreshFolder(Walk& w) { w.close(); }

}  // namespace e2e
