// One main for every GoogleTest binary: a QApplication on the platform the environment names
// (offscreen unless a wrapper started a display), so widget, network and coroutine tests share one loop.
#include <gtest/gtest.h>

#include <QApplication>

#include <dlfcn.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  // Binaries that carry the UI program may load the scripted fake core whatever the build type.
  if (auto allow = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "vantrelle_testing_allow_development_core")))
    allow();
  return RUN_ALL_TESTS();
}
