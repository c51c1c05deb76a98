// One main for every GoogleTest binary: a QApplication on the platform the environment names
// (offscreen unless a wrapper started a display), so widget, network and coroutine tests share one loop.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
