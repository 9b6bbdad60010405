// The colour commands through the real colour chooser library, answered as a
// user answers its dialog, and the line pattern through its dialog, seen in
// the frames the window draws.
#include <algorithm>

#include "tests/colorsel/color_dialog_driver.h"
#include "window_fixture.h"

namespace sample_window {
namespace {

namespace driver = pex::colorsel::testing;

class ColoursTest : public SampleWindowTest {
 protected:
  // Picks the item and answers the chooser with `colour` and OK.
  void Choose(gui::MenuItem* item, std::uint32_t colour) {
    driver::ColorDialogDriver answer(
        [colour](QColorDialog& dialog) { driver::chooseAndAccept(dialog, colour); });
    item->Click();
    EXPECT_TRUE(answer.answered());
  }

  // Indexes of the pixels that are not the background.
  static std::vector<std::size_t> Lit(const Image& image, std::uint32_t background = 0) {
    std::vector<std::size_t> lit;
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
      if (image.pixels[i] != background) lit.push_back(i);
    return lit;
  }
};

template <typename Vertex>
void ExpectRecoloured(const std::vector<Vertex>& before, const std::vector<Vertex>& after,
                      std::uint32_t colour) {
  ASSERT_EQ(before.size(), after.size());
  ASSERT_FALSE(after.empty());
  for (std::size_t i = 0; i < after.size(); ++i) {
    ASSERT_EQ(after[i].color, colour) << "vertex " << i;
    Vertex moved = after[i];
    moved.color = before[i].color;
    ASSERT_EQ(BytesOf(moved), BytesOf(before[i])) << "vertex " << i << " moved";
  }
}

TEST_F(ColoursTest, GridColourRecoloursTheBufferInPlaceAndSurvivesARebuild) {
  ShowOnly(true, false);
  const auto before = BufferContents<TransformedVertex>(window->m_gridBuffer.get());
  const IDirect3DVertexBuffer8* buffer = window->m_gridBuffer.get();
  Choose(window->mnuGridColor, 0xFF20C040u);
  EXPECT_EQ(window->m_gridColor, 0xFF20C040u);
  EXPECT_EQ(window->m_gridBuffer.get(), buffer) << "the geometry was rebuilt";
  ExpectRecoloured(before, BufferContents<TransformedVertex>(window->m_gridBuffer.get()), 0xFF20C040u);
  ExpectRecoloured(before, window->m_gridVertices, 0xFF20C040u);
  RenderFrame();
  EXPECT_TRUE(GridDrawn(BackBuffer(), 0xFF20C040u));

  ResizeClient(260, 130);
  ExpectGridFor(260, 130);
  RenderFrame();
  EXPECT_TRUE(GridDrawn(BackBuffer(), 0xFF20C040u));
  EXPECT_TRUE(messages.empty());
}

TEST_F(ColoursTest, CircleColourRecoloursTheSamePixels) {
  ShowOnly(false, true);
  RenderFrame();
  const std::vector<std::size_t> circle = Lit(BackBuffer());
  ASSERT_GT(circle.size(), 300u);
  const auto before = BufferContents<ColoredVertex>(window->m_circleBuffer.get());

  Choose(window->mnuCircleColor, 0xFFE01080u);
  EXPECT_EQ(window->m_circleColor, 0xFFE01080u);
  ExpectRecoloured(before, BufferContents<ColoredVertex>(window->m_circleBuffer.get()), 0xFFE01080u);
  RenderFrame();
  const Image image = BackBuffer();
  EXPECT_EQ(Lit(image), circle);
  for (std::size_t i : circle) ASSERT_EQ(image.pixels[i], 0xE01080u) << "pixel " << i;
}

TEST_F(ColoursTest, BackgroundColourIsTheClearColour) {
  ShowOnly(false, false);
  Choose(window->mnuBackgroundColor, 0x80336699u);
  EXPECT_EQ(window->m_backgroundColor, 0x80336699u);
  RenderFrame();
  // The clear colour's alpha shows nowhere.
  EXPECT_TRUE(Lit(BackBuffer(), 0x336699).empty());

  // The grid blends over it.
  window->mnuGridLines->SetChecked(true);
  Choose(window->mnuGridColor, 0xFFFFFFFFu);
  RenderFrame();
  EXPECT_TRUE(GridDrawn(BackBuffer(), 0xFFFFFFFFu, 0x336699));
}

TEST_F(ColoursTest, TransparentGridColourHidesTheGrid) {
  ShowOnly(true, false);
  RenderFrame();
  ASSERT_FALSE(Lit(BackBuffer()).empty());
  Choose(window->mnuGridColor, 0x00FFFFFFu);
  EXPECT_EQ(window->m_gridColor, 0x00FFFFFFu);
  RenderFrame();
  EXPECT_TRUE(Lit(BackBuffer()).empty());
}

// Without a grid buffer the recolouring fails silently; the colour is kept
// and the next rebuild uses it.
TEST_F(ColoursTest, GridColourChosenWithoutABufferAppearsAfterTheRebuild) {
  ShowOnly(true, false);
  window->InvalidateDeviceObjects();
  Choose(window->mnuGridColor, 0xFF8040C0u);
  EXPECT_EQ(window->m_gridColor, 0xFF8040C0u);
  EXPECT_EQ(window->m_gridBuffer, nullptr);
  window->RestoreDeviceObjects();
  ExpectGridFor(window->ScaleWidth(), window->ScaleHeight());
  RenderFrame();
  EXPECT_TRUE(GridDrawn(BackBuffer(), 0xFF8040C0u));
  EXPECT_TRUE(messages.empty());
}

TEST_F(ColoursTest, CancelledChooserKeepsTheColour) {
  ShowOnly(true, false);
  driver::ColorDialogDriver escape(driver::pressEscape);
  window->mnuGridColor->Click();
  EXPECT_TRUE(escape.answered());
  EXPECT_EQ(window->m_gridColor, 0x64FFFF00u);
  RenderFrame();
  EXPECT_TRUE(GridDrawn(BackBuffer(), 0x64FFFF00u));
}

TEST_F(ColoursTest, LinePatternFromTheDialogDashesTheCircle) {
  ShowOnly(false, true);
  ASSERT_TRUE(window->mnuLinePattern->Enabled());
  RenderFrame();
  const std::vector<std::size_t> solid = Lit(BackBuffer());
  ASSERT_GT(solid.size(), 300u);

  int shown = 0;
  gui::test::SetModalShownHandler([&](gui::Dialog& dialog) {
    ++shown;
    EXPECT_EQ(dialog.Caption(), "Line Pattern");
    EXPECT_EQ(dialog.Get<gui::TextBox>("txtPattern").Text(), "&H0");
    EXPECT_EQ(dialog.Get<gui::TextBox>("txtRepeat").Text(), "0");
    dialog.Get<gui::TextBox>("txtPattern").SetText("&HCCCC");
    dialog.Get<gui::TextBox>("txtRepeat").SetText("3");
    dialog.Get<gui::CommandButton>("cmdOK").Click();
  });
  window->mnuLinePattern->Click();
  gui::test::SetModalShownHandler(nullptr);
  ASSERT_EQ(shown, 1);
  EXPECT_EQ(window->m_linePattern, 0xCCCC0003u);

  RenderFrame();
  const std::vector<std::size_t> dashed = Lit(BackBuffer());
  // Every dash lies on the solid circle; 0xCCCC alternates two set and two
  // clear bits, each held for three pixels, so about half of it is drawn.
  EXPECT_TRUE(std::includes(solid.begin(), solid.end(), dashed.begin(), dashed.end()));
  EXPECT_GT(dashed.size(), solid.size() * 3 / 10);
  EXPECT_LT(dashed.size(), solid.size() * 7 / 10);

  // The grid stays solid whatever the pattern.
  ShowOnly(true, false);
  RenderFrame();
  EXPECT_TRUE(GridDrawn(BackBuffer(), 0x64FFFF00u));
}

}  // namespace
}  // namespace sample_window
