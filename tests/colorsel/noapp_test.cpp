// The chooser needs the program's widget application; without one it must
// decline and hand the colour back rather than crash.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "framework/platform/colorsel.h"
#include "framework/platform/dynlib.h"

namespace {

rt_choose_color_fn* loadChooser(dynlib::Library& library) {
  library = dynlib::Library::LoadFromProgramFolder(kColorSelLibraryName);
  return library.Find<rt_choose_color_fn>(kColorSelFunctionName);
}

TEST(ChooserWithoutApplication, ReturnsTheColourUnchanged) {
  dynlib::Library library;
  rt_choose_color_fn* choose = loadChooser(library);
  ASSERT_NE(choose, nullptr) << library.Error();
  EXPECT_EQ(choose(0, 0x12345678u), 0x12345678u);
}

TEST(ChooserWithoutApplication, ANonWidgetApplicationIsNotEnough) {
  int argc = 1;
  char name[] = "colorsel_noapp_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  dynlib::Library library;
  rt_choose_color_fn* choose = loadChooser(library);
  ASSERT_NE(choose, nullptr) << library.Error();
  EXPECT_EQ(choose(0, 0x80FF00FFu), 0x80FF00FFu);
}

}  // namespace
