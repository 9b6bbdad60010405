// One widget application for the whole run, as in the program. Listing the
// tests (as test discovery does at build time) needs no window system.
#include <gtest/gtest.h>

#include <memory>

#include "framework/platform/gui.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<gui::Application> application;
  if (!GTEST_FLAG_GET(list_tests)) application = std::make_unique<gui::Application>(argc, argv);
  return RUN_ALL_TESTS();
}
