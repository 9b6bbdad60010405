#include <gtest/gtest.h>

#include <algorithm>

#include "framework/D3DInit.h"
#include "scripted_platform.h"

namespace {

using scripted::capsWith;

D3DDISPLAYMODE mode(UINT w, UINT h, D3DFORMAT f, UINT hz = 60) { return {w, h, hz, f}; }

class EnumerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    D3DUtil_Shutdown();
    g_direct3d.reset();
    scripted::Adapter a;
    a.modes = {mode(640, 480, D3DFMT_X8R8G8B8), mode(640, 480, D3DFMT_X8R8G8B8, 75),
               mode(800, 600, D3DFMT_R5G6B5), mode(320, 240, D3DFMT_X8R8G8B8),
               mode(1024, 768, D3DFMT_X8R8G8B8)};
    a.caps[1] = capsWith(D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    a.caps[2] = capsWith(0);
    script.adapters = {a};
    scripted::install(script);
  }
  void TearDown() override {
    D3DUtil_Shutdown();
    g_direct3d.reset();
    InstallPlatform({}, {});
  }
  const DeviceInfo& device(int type, int adapter = 0) { return g_adapterList[adapter].Devices[type]; }

  scripted::Script script;
  scripted::Callback app;
};

TEST_F(EnumerationTest, ListsModesOncePerSizeAndFormatWithTheirFormatsBehavior) {
  ASSERT_TRUE(D3DEnum_BuildAdapterList(&app));
  ASSERT_EQ(g_adapterCount, 1);
  EXPECT_STREQ(g_adapterList[0].Identifier.Description, "Scripted adapter");
  EXPECT_EQ(g_adapterList[0].DesktopMode.Width, 1024u);

  const DeviceInfo& hal = device(D3DDEVTYPE_HAL);
  ASSERT_EQ(hal.FormatCount, 2);
  EXPECT_EQ(hal.Formats[0].Format, D3DFMT_X8R8G8B8);  // order of first appearance
  EXPECT_EQ(hal.Formats[1].Format, D3DFMT_R5G6B5);
  EXPECT_EQ(hal.Formats[0].Behavior, 64);
  EXPECT_EQ(hal.Formats[0].bFullscreenOK, VB_TRUE);
  EXPECT_EQ(hal.Formats[0].bWindowedOK, VB_TRUE);

  // 640x480 at two refresh rates is one entry; 320x240 is too small.
  ASSERT_EQ(hal.ModeCount, 3);
  EXPECT_EQ(hal.Modes[0].Width, 640);
  EXPECT_EQ(hal.Modes[1].Width, 800);
  EXPECT_EQ(hal.Modes[2].Width, 1024);
  for (int t : {1, 2}) {
    const DeviceInfo& d = device(t);
    for (int i = 0; i < d.ModeCount; ++i)
      EXPECT_EQ(d.Modes[i].Behavior, D3DEnum_FormatBehavior(0, t, d.Modes[i].Format));
    EXPECT_EQ(d.CurrentMode, 0);
  }
  // Without hardware transform and lighting the REF entry gets software processing.
  EXPECT_EQ(device(D3DDEVTYPE_REF).Formats[0].Behavior, 32);
}

TEST_F(EnumerationTest, AsksHardwareFirstOnlyWhenTheDeviceHasIt) {
  D3DEnum_BuildAdapterList(&app);
  // HAL: one question per format with 64; REF: one with 32.
  const std::vector<std::pair<int, int>> expected = {
      {64, D3DFMT_X8R8G8B8}, {64, D3DFMT_R5G6B5}, {32, D3DFMT_X8R8G8B8}, {32, D3DFMT_R5G6B5}};
  EXPECT_EQ(app.questions, expected);
}

TEST_F(EnumerationTest, SmallModesOnlyStillGiveFormatsForWindowedUse) {
  script.adapters[0].modes = {mode(320, 240, D3DFMT_X8R8G8B8), mode(512, 384, D3DFMT_R5G6B5)};
  D3DEnum_BuildAdapterList(&app);
  for (int t : {1, 2}) {
    EXPECT_EQ(device(t).ModeCount, 0);
    EXPECT_EQ(device(t).FormatCount, 2);
  }
}

TEST_F(EnumerationTest, FormatRejectedBothWaysIsNeverAskedAbout) {
  script.adapters[0].rejectFullscreen = {{1, D3DFMT_R5G6B5}};
  script.adapters[0].rejectWindowed = {{1, D3DFMT_R5G6B5}};
  D3DEnum_BuildAdapterList(&app);
  EXPECT_EQ(device(1).FormatCount, 1);
  EXPECT_EQ(std::count(app.questions.begin(), app.questions.end(), std::pair{64, int(D3DFMT_R5G6B5)}), 0);

  // Passing either check is enough, and the flags say which.
  script.adapters[0].rejectWindowed.clear();
  app.questions.clear();
  D3DEnum_BuildAdapterList(&app);
  ASSERT_EQ(device(1).FormatCount, 2);
  EXPECT_EQ(device(1).Formats[1].bFullscreenOK, VB_FALSE);
  EXPECT_EQ(device(1).Formats[1].bWindowedOK, VB_TRUE);
}

TEST_F(EnumerationTest, RefusedFormatLosesItsModesAndIsAskedAgainAtEachMode) {
  script.adapters[0].modes.push_back(mode(1280, 1024, D3DFMT_R5G6B5));
  app.refused = {{64, D3DFMT_R5G6B5}, {32, D3DFMT_R5G6B5}};
  D3DEnum_BuildAdapterList(&app);
  const DeviceInfo& hal = device(1);
  EXPECT_EQ(hal.FormatCount, 1);
  for (int i = 0; i < hal.ModeCount; ++i) EXPECT_NE(hal.Modes[i].Format, D3DFMT_R5G6B5);
  // Two 16-bit modes on HAL, each asked with 64 then 32.
  EXPECT_EQ(std::count(app.questions.begin(), app.questions.end(), std::pair{64, int(D3DFMT_R5G6B5)}), 2);
  EXPECT_EQ(std::count(app.questions.begin(), app.questions.end(), std::pair{32, int(D3DFMT_R5G6B5)}), 4);
}

TEST_F(EnumerationTest, RefusingHardwareFallsBackToSoftwareProcessing) {
  app.refused = {{64, D3DFMT_X8R8G8B8}};
  D3DEnum_BuildAdapterList(&app);
  EXPECT_EQ(D3DEnum_FormatBehavior(0, 1, D3DFMT_X8R8G8B8), 32);
  EXPECT_EQ(D3DEnum_FormatBehavior(0, 1, D3DFMT_R5G6B5), 64);
}

TEST_F(EnumerationTest, WithoutCallbackEveryCheckedFormatGetsSoftwareProcessing) {
  D3DEnum_BuildAdapterList(nullptr);
  EXPECT_EQ(g_appCallback, nullptr);
  for (int t : {1, 2}) {
    ASSERT_EQ(device(t).FormatCount, 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(device(t).Formats[i].Behavior, 32);
  }
}

TEST_F(EnumerationTest, FailingCapsRejectsTheFormat) {
  script.adapters[0].failCaps[2] = true;
  D3DEnum_BuildAdapterList(&app);
  EXPECT_EQ(device(2).FormatCount, 0);
  EXPECT_EQ(device(2).ModeCount, 0);
  EXPECT_EQ(device(1).FormatCount, 2);
}

TEST_F(EnumerationTest, FailingModeEnumerationEndsTheListWithFalse) {
  script.failEnumModes = true;
  EXPECT_FALSE(D3DEnum_BuildAdapterList(&app));
  EXPECT_EQ(device(1).FormatCount, 0);
}

TEST_F(EnumerationTest, RebuildingDiscardsTheBookkeeping) {
  D3DEnum_BuildAdapterList(&app);
  AdapterInfo& a = g_adapterList[0];
  a.DeviceType = 2;
  a.bReference = VB_TRUE;
  a.bWindowed = VB_TRUE;
  a.Devices[1].CurrentMode = 2;
  D3DEnum_BuildAdapterList(&app);
  EXPECT_EQ(g_adapterList[0].DeviceType, 0);
  EXPECT_EQ(g_adapterList[0].bReference, VB_FALSE);
  EXPECT_EQ(g_adapterList[0].bWindowed, VB_FALSE);
  EXPECT_EQ(g_adapterList[0].Devices[1].CurrentMode, 0);
}

TEST_F(EnumerationTest, ClearingKeepsTheCountAndOneEmptyEntry) {
  D3DEnum_BuildAdapterList(&app);
  script.adapters.push_back(script.adapters[0]);
  D3DEnum_BuildAdapterList(&app);
  EXPECT_EQ(g_adapterCount, 2);
  D3DEnum_ClearAdapters();
  EXPECT_EQ(g_adapterCount, 2);
  EXPECT_EQ(g_adapterList.size(), 1u);
  EXPECT_EQ(g_appCallback, nullptr);
}

}  // namespace
