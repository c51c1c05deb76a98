// The details page's rename, delete, export and copy, the review lookup with its dialog, and the
// report dialog, against fake outside services.
#include "history_fixture.h"

namespace {

using namespace history_test;

}  // namespace
