// The phone link's media library is checked before the core uses it: a missing file, a library
// without its entry points and one built against another interface are each refused with a
// reason, and the library beside the core is accepted.
#include "companion/peer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using core::companion::openMediaLibrary;
using testing::HasSubstr;

namespace {

std::string refusal(const std::string& path) {
  try {
    openMediaLibrary(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return {};
}

}  // namespace

TEST(CompanionMediaLibrary, OnlyTheLibraryBuiltWithTheCoresInterfaceIsAccepted) {
  const std::string dir = VANTRELLE_TEST_LIBRARY_DIR;
  struct Case {
    std::string path;
    const char* reason;
  } refused[] = {
      {dir + "/libno_such_media.so", "could not be loaded"},
      {dir + "/libcore_lib.so", "lacks its entry points"},
      {VANTRELLE_TEST_STALE_MEDIA, "out of sync"},
  };
  for (const Case& c : refused) EXPECT_THAT(refusal(c.path), HasSubstr(c.reason)) << c.path;
  EXPECT_NE(openMediaLibrary(dir + "/" + core::companion::kMediaLibraryFile), nullptr);
}
