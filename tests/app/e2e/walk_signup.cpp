#include "walk.h"

namespace e2e {

void signUpAndOnboard(Walk& w) {
  reachHomeAsReturningUser(w);
}

}  // namespace e2e
