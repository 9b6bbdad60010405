#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <vector>

#include "framework/platform/gui.h"
#include "framework/platform/winuser.h"
#include "runtime/gui/native_window.h"

namespace {

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    form.SetClientSize(4800, 3600);  // 320 x 240
    form.Show();
    gui::DoEvents();
    hwnd = form.hWnd();
  }
  void TearDown() override { form.Close(); }

  QWidget* window() const { return QWidget::find(static_cast<WId>(hwnd)); }
  QImage clientPicture() const {
    return static_cast<QMainWindow*>(window())->centralWidget()->grab().toImage().convertToFormat(
        QImage::Format_RGB32);
  }

  gui::Form form;
  HWND hwnd = 0;
};

TEST_F(WindowTest, RectanglesGiveClientSizeAndOuterFrame) {
  RECT client{};
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(client.top, 0);
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 240);

  RECT outer{};
  ASSERT_TRUE(GetWindowRect(hwnd, &outer));
  const QRect frame = window()->windowHandle()->frameGeometry();
  EXPECT_EQ(outer.left, frame.x());
  EXPECT_EQ(outer.top, frame.y());
  EXPECT_EQ(outer.right - outer.left, frame.width());
  EXPECT_GE(outer.right - outer.left, client.right);

  int width = 0, height = 0;
  ASSERT_TRUE(pex::gui::clientSize(hwnd, &width, &height));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
}

TEST_F(WindowTest, UnknownWindowsGiveNothing) {
  const HWND unknown = 0x7FFFFFF0u;
  RECT rect{1, 2, 3, 4};
  EXPECT_FALSE(GetClientRect(unknown, &rect));
  EXPECT_FALSE(GetWindowRect(unknown, &rect));
  EXPECT_FALSE(SetWindowPos(unknown, HWND_TOPMOST, 0, 0, 10, 10, 0));
  EXPECT_EQ(GetWindowLongA(unknown, GWL_STYLE), 0);
  EXPECT_EQ(SetWindowLongA(unknown, GWL_STYLE, 8), 0);
  EXPECT_FALSE(pex::gui::windowExists(unknown));
  EXPECT_FALSE(pex::gui::isMinimized(unknown));
  EXPECT_FALSE(pex::gui::presentImage(unknown, nullptr, 1, 1, 4));
  EXPECT_TRUE(pex::gui::windowExists(hwnd));
}

TEST_F(WindowTest, SetWindowPosPlacesTheOuterFrame) {
  ASSERT_TRUE(SetWindowPos(hwnd, HWND_NOTOPMOST, 40, 30, 400, 300, 0));
  gui::DoEvents();
  RECT outer{};
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.left, 40);
  EXPECT_EQ(outer.top, 30);
  EXPECT_EQ(outer.right, 440);
  EXPECT_EQ(outer.bottom, 330);

  // NOMOVE and NOSIZE keep what they name.
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER);
  gui::DoEvents();
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.left, 40);
  EXPECT_EQ(outer.right - outer.left, 500);
  SetWindowPos(hwnd, HWND_TOP, 10, 20, 1, 1, SWP_NOSIZE | SWP_NOZORDER);
  gui::DoEvents();
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.left, 10);
  EXPECT_EQ(outer.bottom - outer.top, 350);
}

TEST_F(WindowTest, StaysOnTopFollowsZOrderCallsAndTheStyleBit) {
  const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  EXPECT_EQ(style & WS_STAYSONTOP, 0);
  EXPECT_NE(style, 0);

  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE), style | WS_STAYSONTOP);
  EXPECT_TRUE(window()->isVisible());

  EXPECT_EQ(SetWindowLongA(hwnd, GWL_STYLE, style), style | WS_STAYSONTOP);
  EXPECT_FALSE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window()->isVisible());

  SetWindowLongA(hwnd, GWL_STYLE, style | WS_STAYSONTOP);
  EXPECT_TRUE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE), style);
  EXPECT_EQ(GetWindowLongA(hwnd, 0), 0);  // only the style word is kept
}

TEST_F(WindowTest, CoveringAScreenAndComingBack) {
  const std::vector<pex::gui::ScreenInfo> screens = pex::gui::screens();
  ASSERT_FALSE(screens.empty());
  EXPECT_GT(screens[0].width, 0);
  EXPECT_EQ(pex::gui::screenOf(hwnd), 0);
  EXPECT_FALSE(pex::gui::coverScreen(hwnd, static_cast<int>(screens.size())));

  RECT saved{};
  GetWindowRect(hwnd, &saved);
  ASSERT_TRUE(pex::gui::coverScreen(hwnd, 0));
  gui::DoEvents();
  EXPECT_NE(GetWindowLongA(hwnd, GWL_STYLE) & WS_STAYSONTOP, 0);
  int width = 0, height = 0;
  pex::gui::clientSize(hwnd, &width, &height);
  EXPECT_EQ(width, screens[0].width);
  EXPECT_EQ(height, screens[0].height);  // no menu bar while covering

  // The framework's way back: restore the placement, then clear the style bit.
  SetWindowPos(hwnd, HWND_NOTOPMOST, saved.left, saved.top, saved.right - saved.left,
               saved.bottom - saved.top, 0);
  const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  if (style & WS_STAYSONTOP) SetWindowLongA(hwnd, GWL_STYLE, style - WS_STAYSONTOP);
  gui::DoEvents();
  RECT back{};
  GetWindowRect(hwnd, &back);
  EXPECT_EQ(back.left, saved.left);
  EXPECT_EQ(back.top, saved.top);
  EXPECT_EQ(back.right, saved.right);
  EXPECT_EQ(back.bottom, saved.bottom);
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE) & WS_STAYSONTOP, 0);
  EXPECT_FALSE(window()->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(form.ScaleWidth(), 320);
  EXPECT_EQ(form.ScaleHeight(), 240);
}

TEST_F(WindowTest, ClientShowsTheBackgroundUntilAFrameIsPresented) {
  form.SetBackColor(0x203040);
  gui::DoEvents();
  const QImage before = clientPicture();
  EXPECT_EQ(before.pixel(10, 10) & 0xFFFFFFu, 0x203040u);
}

TEST_F(WindowTest, PresentedImageFillsTheClientArea) {
  // Same size: every pixel as presented, whatever the X byte held; the pitch
  // may be wider than the row.
  const int pitchPixels = 330;
  std::vector<std::uint32_t> pixels(static_cast<size_t>(pitchPixels) * 240, 0xDEADBEEFu);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      pixels[y * pitchPixels + x] = (static_cast<std::uint32_t>(x) << 16) | (y << 8) | 0x5A;
  ASSERT_TRUE(pex::gui::presentImage(hwnd, pixels.data(), 320, 240, pitchPixels * 4));
  const QImage same = clientPicture();
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{319, 239}, std::pair{200, 100}})
    EXPECT_EQ(same.pixel(x, y) & 0xFFFFFFu, ((static_cast<std::uint32_t>(x) & 0xFF) << 16) | (y << 8) | 0x5A)
        << x << "," << y;

  // Smaller image: scaled to fill, quadrant by quadrant.
  const std::vector<std::uint32_t> quad{0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00FFFFFFu};
  ASSERT_TRUE(pex::gui::presentImage(hwnd, quad.data(), 2, 2, 8));
  const QImage scaled = clientPicture();
  EXPECT_EQ(scaled.pixel(40, 40) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(scaled.pixel(280, 40) & 0xFFFFFFu, 0x00FF00u);
  EXPECT_EQ(scaled.pixel(40, 200) & 0xFFFFFFu, 0x0000FFu);
  EXPECT_EQ(scaled.pixel(280, 200) & 0xFFFFFFu, 0xFFFFFFu);

  EXPECT_FALSE(pex::gui::presentImage(hwnd, quad.data(), 2, 2, 4));  // pitch shorter than a row
}

TEST_F(WindowTest, MinimisedAndActiveStates) {
  window()->activateWindow();
  QApplication::setActiveWindow(window());
  EXPECT_TRUE(pex::gui::isActive(hwnd));
  EXPECT_FALSE(pex::gui::isMinimized(hwnd));
  form.SetMinimized(true);
  gui::DoEvents();
  EXPECT_TRUE(pex::gui::isMinimized(hwnd));
  form.SetMinimized(false);
  gui::DoEvents();
  EXPECT_FALSE(pex::gui::isMinimized(hwnd));
}

}  // namespace
