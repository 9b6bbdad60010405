// The sample's chooser: the real library on first use, and a message naming
// what is missing when the library or its function is not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/platform/dynlib.h"
#include "framework/platform/gui.h"
#include "sample/ColorChooser.h"
#include "tests/colorsel/color_dialog_driver.h"

namespace {

struct ShownMessage {
  std::string text;
  gui::MsgBoxIcon icon;
  std::string caption;
};

class SampleColorChooser : public testing::Test {
 protected:
  void SetUp() override {
    gui::test::SetMsgBoxHandler(
        [this](std::string_view text, gui::MsgBoxIcon icon, std::string_view caption) {
          messages_.push_back({std::string(text), icon, std::string(caption)});
        });
  }
  void TearDown() override { gui::test::SetMsgBoxHandler({}); }

  std::vector<ShownMessage> messages_;
};

TEST_F(SampleColorChooser, ChooseColorUsesTheLibraryBesideTheProgram) {
  gui::Form form;
  form.Show();
  for (const std::uint32_t answer : {0x20304050u, 0xFF00FF00u}) {
    std::uint32_t colour = 0xFF000000u;
    pex::colorsel::testing::ColorDialogDriver driver(
        [answer](QColorDialog& dialog) { pex::colorsel::testing::chooseAndAccept(dialog, answer); });
    EXPECT_TRUE(ChooseColor(form.hWnd(), colour));
    EXPECT_TRUE(driver.answered());
    EXPECT_EQ(colour, answer);
  }
  std::uint32_t colour = 0x11223344u;
  pex::colorsel::testing::ColorDialogDriver cancel(pex::colorsel::testing::pressEscape);
  EXPECT_TRUE(ChooseColor(form.hWnd(), colour));
  EXPECT_TRUE(cancel.answered());
  EXPECT_EQ(colour, 0x11223344u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SampleColorChooser, AMissingLibraryIsReportedAndTheColourKept) {
  ColorChooser chooser("libpex_no_chooser.so", "rt_choose_color");
  std::uint32_t colour = 0x80402010u;
  EXPECT_FALSE(chooser.Choose(0, colour));
  EXPECT_EQ(colour, 0x80402010u);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text,
            "The colour chooser is not available.\r\nlibpex_no_chooser.so was not found in " +
                dynlib::ProgramFolder());
  EXPECT_EQ(messages_[0].icon, gui::MsgBoxIcon::Error);
  EXPECT_EQ(messages_[0].caption, "Pexwick");

  // Every later attempt tells the user again rather than failing silently.
  EXPECT_FALSE(chooser.Choose(0, colour));
  EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(SampleColorChooser, AMissingFunctionIsReportedAndTheColourKept) {
  ColorChooser chooser("libcolorsel.so", "rt_choose_colour");
  std::uint32_t colour = 0x00000000u;
  EXPECT_FALSE(chooser.Choose(0, colour));
  EXPECT_EQ(colour, 0u);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "The colour chooser is not available.\r\nrt_choose_colour is missing from " +
                                   dynlib::ProgramFolder() + "/libcolorsel.so");
  EXPECT_EQ(messages_[0].icon, gui::MsgBoxIcon::Error);
}

}  // namespace
