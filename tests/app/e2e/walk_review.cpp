#include "walk.h"

namespace e2e {

void reviewAndExportFromHistory(Walk&) {}

}  // namespace e2e
