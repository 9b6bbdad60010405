// The GUI tests share one application object, as the program does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/platform/gui.h"

int main(int argc, char** argv) {
  // Listing the tests at build time runs this too, outside the test's environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  gui::Application application(argc, argv);
  return RUN_ALL_TESTS();
}
