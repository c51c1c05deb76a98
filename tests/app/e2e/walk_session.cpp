#include "walk.h"

namespace e2e {

void runSystemDesignSession(Walk&) {}

}  // namespace e2e
