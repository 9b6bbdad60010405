#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/D3DInit.h"
#include "framework/D3DUtil.h"
#include "framework/platform/gui.h"
#include "framework/platform/winuser.h"
#include "framework_fixture.h"
#include "scripted_platform.h"

namespace {

using scripted::capsWith;

// A scripted machine with one adapter and a real (offscreen) window to render into.
class CreationTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    installScriptedAdapter(
        {{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5}});
  }
};

TEST_F(CreationTest, WindowedHalDeviceWithTheTablesParameters) {
  ASSERT_TRUE(initWindowed());
  ASSERT_NE(g_device, nullptr);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(g_deviceType, 1);
  EXPECT_EQ(g_behaviorFlags, 64);
  EXPECT_EQ(g_currentAdapter, 0);
  EXPECT_EQ(g_focusWindow, window.hWnd());

  const D3DPRESENT_PARAMETERS& p = g_presentParams;
  EXPECT_EQ(p.BackBufferWidth, 0u);
  EXPECT_EQ(p.BackBufferHeight, 0u);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(p.BackBufferCount, 1u);
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(p.hDeviceWindow, window.hWnd());
  EXPECT_EQ(p.Windowed, 1);
  EXPECT_EQ(p.EnableAutoDepthStencil, 1);
  EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D16);

  EXPECT_EQ(g_clientWidth, window.ScaleWidth());
  EXPECT_EQ(g_clientHeight, window.ScaleHeight());
  EXPECT_GT(g_windowRect.right - g_windowRect.left, 0);

  const AdapterInfo& a = g_adapterList[0];
  EXPECT_EQ(a.DeviceType, 1);
  EXPECT_EQ(a.bReference, VB_FALSE);
  EXPECT_EQ(a.bWindowed, VB_TRUE);
  EXPECT_EQ(a.Devices[1].CurrentMode, 0);  // windowed creation leaves it alone
  EXPECT_EQ(g_deviceCaps.DevCaps, D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&g_identityMatrix));
}

TEST_F(CreationTest, DesktopFormatMissingFromTheListGivesSoftwareProcessing) {
  script.adapters[0].desktop.Format = D3DFMT_X1R5G5B5;
  ASSERT_TRUE(initWindowed());
  EXPECT_EQ(g_behaviorFlags, 32);
  EXPECT_EQ(script.createBehavior.back(), 32u);
}

TEST_F(CreationTest, HalFailureFallsBackToRefWithTheInformationMessage) {
  script.adapters[0].failCreate[1] = true;
  ASSERT_TRUE(initWindowed());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "No hardware support found. Switching to reference rasterizer.");
  EXPECT_EQ(messages[0].icon, gui::MsgBoxIcon::Information);
  EXPECT_EQ(messages[0].caption, "Pexwick");
  EXPECT_EQ(g_deviceType, 2);
  EXPECT_EQ(g_adapterList[0].DeviceType, 2);
  EXPECT_EQ(g_adapterList[0].bReference, VB_TRUE);
  // The retry keeps the behaviour flags chosen for HAL.
  ASSERT_EQ(script.createdOn.size(), 2u);
  EXPECT_EQ(script.createdOn[1], (std::pair{0, 2}));
  EXPECT_EQ(script.createBehavior[1], 64u);
}

TEST_F(CreationTest, RefFailureShowsOnlyTheErrorAndEndsTheProgram) {
  script.adapters[0].failCreate[2] = true;
  EXPECT_THROW(initWindowed(D3DDEVTYPE_REF), gui::ProgramEnded);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "No suitable device was found to initialize D3D. Application will now exit.");
  EXPECT_EQ(messages[0].icon, gui::MsgBoxIcon::Error);
  EXPECT_EQ(messages[0].caption, "Pexwick");
}

TEST_F(CreationTest, BothFailingShowsBothMessagesThenEnds) {
  script.adapters[0].failCreate[1] = script.adapters[0].failCreate[2] = true;
  EXPECT_THROW(initWindowed(), gui::ProgramEnded);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].icon, gui::MsgBoxIcon::Error);
}

TEST_F(CreationTest, WithoutReferenceFallbackFailureIsQuiet) {
  ASSERT_TRUE(initWindowed());
  g_device.reset();
  script.adapters[0].failCreate[1] = true;
  EXPECT_FALSE(D3DUtil_CreateWindowedDevice(window.hWnd(), 0, 1, false));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(g_device, nullptr);
}

TEST_F(CreationTest, BadArgumentsReturnFalseWithoutMessage) {
  ASSERT_TRUE(initWindowed());
  EXPECT_FALSE(D3DUtil_CreateWindowedDevice(window.hWnd(), 5, 1, true));
  EXPECT_FALSE(D3DUtil_CreateWindowedDevice(window.hWnd(), 0, 3, true));
  EXPECT_FALSE(D3DUtil_InitFullscreen(window.hWnd(), 0, 99, 1, true));
  EXPECT_TRUE(messages.empty());
}

TEST_F(CreationTest, FullscreenCreationRecordsTheModeAndSavesPlacementOnlyFromWindowed) {
  ASSERT_TRUE(initWindowed());
  const RECT windowed = g_windowRect;

  ASSERT_TRUE(D3DUtil_InitFullscreen(window.hWnd(), 0, 2, 1, true));
  const D3DPRESENT_PARAMETERS& p = g_presentParams;
  EXPECT_EQ(p.Windowed, 0);
  EXPECT_EQ(p.BackBufferWidth, 800u);
  EXPECT_EQ(p.BackBufferHeight, 600u);
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_FLIP);
  EXPECT_EQ(g_adapterList[0].Devices[1].CurrentMode, 2);
  EXPECT_EQ(g_adapterList[0].bWindowed, VB_FALSE);
  EXPECT_EQ(g_windowRect.left, windowed.left);
  EXPECT_EQ(g_windowRect.right, windowed.right);

  // A second fullscreen creation keeps the placement saved by the first.
  window.SetWidth(window.Width() + 1500);
  gui::DoEvents();
  ASSERT_TRUE(D3DUtil_InitFullscreen(window.hWnd(), 0, 0, 1, true));
  EXPECT_EQ(g_windowRect.right, windowed.right);
  EXPECT_EQ(g_adapterList[0].Devices[1].CurrentMode, 0);
}

TEST_F(CreationTest, ShutdownZeroesTheStateAndInitWorksAgain) {
  ASSERT_TRUE(initWindowed());
  D3DUtil_AddCachedTexture(nullptr, "kept.bmp");
  D3DUtil_Shutdown();
  EXPECT_EQ(g_adapterCount, 0);
  EXPECT_EQ(g_adapterList.size(), 1u);
  EXPECT_EQ(g_device, nullptr);
  EXPECT_EQ(g_dxRoot, nullptr);
  EXPECT_EQ(g_d3dxUtil, nullptr);
  EXPECT_EQ(g_appCallback, nullptr);
  EXPECT_EQ(g_focusWindow, 0u);
  EXPECT_EQ(g_behaviorFlags, 0);
  EXPECT_EQ(g_clientWidth, 0);
  EXPECT_EQ(g_textureCacheCount, 0);
  const D3DPRESENT_PARAMETERS zero{};
  EXPECT_EQ(std::memcmp(&g_presentParams, &zero, sizeof zero), 0);
  EXPECT_EQ(g_windowRect.right, 0);
  EXPECT_EQ(g_deviceCaps.DevCaps, 0u);
  // These survive shutdown.
  EXPECT_NE(g_direct3d, nullptr);
  EXPECT_EQ(g_deviceType, 1);

  ASSERT_TRUE(initWindowed());
  EXPECT_EQ(g_adapterCount, 1);
  EXPECT_NE(g_device, nullptr);
}

TEST_F(CreationTest, NoPlatformMeansNoDevice) {
  D3DUtil_Shutdown();
  InstallPlatform({}, {});
  EXPECT_FALSE(initWindowed());
  EXPECT_TRUE(messages.empty());
}

}  // namespace
