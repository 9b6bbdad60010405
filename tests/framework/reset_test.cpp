#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/D3DInit.h"
#include "framework/platform/gui.h"
#include "framework/platform/winuser.h"
#include "framework_fixture.h"

namespace {

using scripted::capsWith;

// A windowed HAL device on a scripted adapter, rendering into a real
// (offscreen) window, whose Reset answers as the test says.
class ResetTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    installScriptedAdapter(
        {{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_X8R8G8B8}});
    ASSERT_TRUE(initWindowed());
  }
  std::string message(std::size_t i) const { return messages.at(i).caption + ": " + messages.at(i).text; }
};

TEST_F(ResetTest, FullscreenAndBackRestoresThePlacementAndClearsStaysOnTop) {
  RECT before{};
  GetWindowRect(window.hWnd(), &before);
  g_adapterList[0].Devices[1].CurrentMode = 2;

  ASSERT_EQ(D3DUtil_ResetToFullscreen(), 0);
  const D3DPRESENT_PARAMETERS& full = script.resets.back();
  EXPECT_EQ(full.Windowed, 0);
  EXPECT_EQ(full.BackBufferWidth, 1024u);
  EXPECT_EQ(full.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(full.SwapEffect, D3DSWAPEFFECT_DISCARD);  // kept from the windowed parameters
  EXPECT_EQ(g_windowRect.left, before.left);

  // Pretend the runtime covered the screen: moved the window and set the bit.
  SetWindowPos(window.hWnd(), HWND_TOPMOST, 0, 0, 1280, 1024, 0);
  SetWindowLongA(window.hWnd(), GWL_STYLE, GetWindowLongA(window.hWnd(), GWL_STYLE) | WS_STAYSONTOP);

  ASSERT_EQ(D3DUtil_ResetToWindowed(), 0);
  const D3DPRESENT_PARAMETERS& back = script.resets.back();
  EXPECT_EQ(back.Windowed, 1);
  EXPECT_EQ(back.BackBufferWidth, 0u);
  EXPECT_EQ(back.BackBufferFormat, D3DFMT_X8R8G8B8);  // the desktop format of enumeration
  EXPECT_EQ(back.BackBufferCount, 0u);
  EXPECT_EQ(back.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(back.hDeviceWindow, window.hWnd());
  EXPECT_EQ(back.EnableAutoDepthStencil, 1);
  EXPECT_EQ(back.AutoDepthStencilFormat, D3DFMT_D16);
  EXPECT_EQ(std::memcmp(&g_presentParams, &back, sizeof back), 0);

  RECT after{};
  GetWindowRect(window.hWnd(), &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(GetWindowLongA(window.hWnd(), GWL_STYLE) & WS_STAYSONTOP, 0);
}

TEST_F(ResetTest, WindowedResetUsesTheDesktopFormatOfEnumeration) {
  g_adapterList[0].DesktopMode.Format = D3DFMT_R5G6B5;  // as if the desktop changed since
  ASSERT_EQ(D3DUtil_ResetToFullscreen(), 0);
  ASSERT_EQ(D3DUtil_ResetToWindowed(), 0);
  EXPECT_EQ(script.resets.back().BackBufferFormat, D3DFMT_R5G6B5);
}

TEST_F(ResetTest, FailedResetToWindowedChangesNothing) {
  ASSERT_EQ(D3DUtil_ResetToFullscreen(), 0);
  const D3DPRESENT_PARAMETERS before = g_presentParams;
  script.resetResult = D3DERR_DEVICELOST;
  EXPECT_EQ(D3DUtil_ResetToWindowed(), D3DERR_DEVICELOST);
  EXPECT_EQ(std::memcmp(&g_presentParams, &before, sizeof before), 0);
}

TEST_F(ResetTest, FailedResetToFullscreenKeepsTheFullscreenValues) {
  script.resetResult = D3DERR_INVALIDCALL;
  EXPECT_EQ(D3DUtil_ResetToFullscreen(), D3DERR_INVALIDCALL);
  EXPECT_EQ(g_presentParams.Windowed, 0);
  EXPECT_EQ(g_presentParams.BackBufferWidth, 640u);
}

TEST_F(ResetTest, ResizeWindowedRecordsTheNewSize) {
  window.SetWidth(window.Width() + 300 * int(gui::TwipsPerPixelX()));
  gui::DoEvents();
  ASSERT_TRUE(D3DUtil_ResizeWindowed(window.hWnd()));
  EXPECT_EQ(g_clientWidth, window.ScaleWidth());
  EXPECT_EQ(script.resets.back().BackBufferWidth, 0u);
  EXPECT_EQ(script.resets.back().Windowed, 1);
  EXPECT_EQ(g_adapterList[0].bWindowed, VB_TRUE);
}

TEST_F(ResetTest, ResizeWhileFullscreenDoesNothing) {
  ASSERT_EQ(D3DUtil_ResetToFullscreen(), 0);
  const std::size_t resets = script.resets.size();
  const HWND focus = g_focusWindow;
  EXPECT_FALSE(D3DUtil_ResizeWindowed(12345));
  EXPECT_EQ(g_focusWindow, focus);
  EXPECT_EQ(script.resets.size(), resets);
}

TEST_F(ResetTest, FailingWindowedResizeShowsTheMessageAndEnds) {
  script.resetResult = D3DERR_INVALIDCALL;
  EXPECT_THROW(D3DUtil_ResizeWindowed(window.hWnd()), gui::ProgramEnded);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(message(0), "Failure: Could not reset the Direct3D Device.\r\nThis sample will now exit.");
}

TEST_F(ResetTest, ModeChangeKeepsCurrentModeAndFailurePutsWindowedBack) {
  g_adapterList[0].Devices[1].CurrentMode = 0;
  ASSERT_TRUE(D3DUtil_ChangeFullscreenMode(window.hWnd(), 1));
  EXPECT_EQ(script.resets.back().BackBufferWidth, 800u);
  EXPECT_EQ(script.resets.back().BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(script.resets.back().SwapEffect, D3DSWAPEFFECT_FLIP);
  EXPECT_EQ(g_adapterList[0].Devices[1].CurrentMode, 0);
  EXPECT_EQ(g_adapterList[0].bWindowed, VB_FALSE);

  // Alt+Enter twice returns to the recorded mode, not to the one just chosen.
  ASSERT_EQ(D3DUtil_ResetToWindowed(), 0);
  ASSERT_EQ(D3DUtil_ResetToFullscreen(), 0);
  EXPECT_EQ(script.resets.back().BackBufferWidth, 640u);

  ASSERT_EQ(D3DUtil_ResetToWindowed(), 0);
  script.resetResult = D3DERR_INVALIDCALL;
  EXPECT_FALSE(D3DUtil_ChangeFullscreenMode(window.hWnd(), 2));
  EXPECT_EQ(g_presentParams.Windowed, 1);
  EXPECT_FALSE(D3DUtil_ChangeFullscreenMode(window.hWnd(), 7));  // no such mode
  EXPECT_EQ(g_presentParams.Windowed, 1);
}

}  // namespace
