// The colour commands of a program whose folder lacks the chooser library:
// each one says what is missing, keeps its colour, and the window goes on.
#include "framework/platform/dynlib.h"
#include "window_fixture.h"

namespace sample_window {
namespace {

class MissingChooserTest : public SampleWindowTest {};

TEST_F(MissingChooserTest, EveryColourItemReportsTheMissingLibraryAndKeepsItsColour) {
  ShowOnly(true, false);
  const std::string expected =
      "The colour chooser is not available.\r\nlibcolorsel.so was not found in " + dynlib::ProgramFolder();
  for (gui::MenuItem* item : {window->mnuBackgroundColor, window->mnuGridColor, window->mnuCircleColor}) {
    SCOPED_TRACE(item->Name());
    messages.clear();
    EXPECT_NO_THROW(item->Click());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, expected);
    EXPECT_EQ(messages[0].icon, gui::MsgBoxIcon::Error);
    EXPECT_EQ(messages[0].caption, "Pexwick");
  }
  EXPECT_EQ(window->m_backgroundColor, 0u);
  EXPECT_EQ(window->m_gridColor, 0x64FFFF00u);
  EXPECT_EQ(window->m_circleColor, 0x6400FFFFu);
  RenderFrame();
  EXPECT_TRUE(GridDrawn(BackBuffer(), 0x64FFFF00u));
  EXPECT_EQ(ends, 0);
}

}  // namespace
}  // namespace sample_window
