// The main window's tests run in one application object on the software
// Direct3D runtime, as the program does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/platform/gui.h"
#include "runtime/d3d/root.h"

int main(int argc, char** argv) {
  // Listing the tests at build time runs this too, outside the test's environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  gui::Application application(argc, argv);
  pex::d3d::installRuntimePlatform();
  return RUN_ALL_TESTS();
}
