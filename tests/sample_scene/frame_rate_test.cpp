#include <gtest/gtest.h>

#include <memory>

#include "framework/D3DInit.h"
#include "framework/platform/gui.h"
#include "runtime/d3d/root.h"
#include "sample/frmMain.h"

namespace {

// The real main window on the offscreen platform with the software device,
// started up but not looping: the test sets each frame's time itself.
class FrameRateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    application = std::make_unique<gui::Application>();
    pex::d3d::installRuntimePlatform();
  }
  static void TearDownTestSuite() { application.reset(); }

  void SetUp() override {
    window = std::make_unique<frmMain>();
    window->StartUp();
    ASSERT_TRUE(window->m_deviceReady);
  }
  void TearDown() override {
    window->InvalidateDeviceObjects();
    window->DeleteDeviceObjects();
    D3DUtil_Shutdown();
    window.reset();
  }

  bool frameAt(float time) {
    window->m_time = time;
    return window->RenderScene();
  }

  static std::unique_ptr<gui::Application> application;
  std::unique_ptr<frmMain> window;
};
std::unique_ptr<gui::Application> FrameRateTest::application;

TEST_F(FrameRateTest, CountsFramesAndRecomputesAfterMoreThanASecond) {
  ASSERT_TRUE(frameAt(0.5f));
  EXPECT_EQ(window->m_frameCount, 1);
  EXPECT_EQ(window->m_fps, 0.0f);
  ASSERT_TRUE(frameAt(1.0f));  // exactly one second is not more than one
  EXPECT_EQ(window->m_frameCount, 2);
  ASSERT_TRUE(frameAt(1.25f));
  EXPECT_FLOAT_EQ(window->m_fps, 3 / 1.25f);  // the count includes this frame
  EXPECT_EQ(window->m_frameCount, 0);
  EXPECT_EQ(window->m_lastRateTime, 1.25f);
}

TEST_F(FrameRateTest, HiddenTextCountsNothingAndTheNextRateSpansTheHiddenTime) {
  ASSERT_TRUE(frameAt(1.5f));
  const float shown = window->m_fps;
  window->mnuShowText->SetChecked(false);
  for (float t : {2.0f, 3.0f, 4.0f}) ASSERT_TRUE(frameAt(t));
  EXPECT_EQ(window->m_frameCount, 0);
  EXPECT_EQ(window->m_fps, shown);

  window->mnuShowText->SetChecked(true);
  ASSERT_TRUE(frameAt(4.5f));
  EXPECT_FLOAT_EQ(window->m_fps, 1 / (4.5f - 1.5f));
}

TEST_F(FrameRateTest, StatisticsNameTheTargetAndDevice) {
  EXPECT_EQ(window->m_targetWidth, window->ScaleWidth());
  EXPECT_EQ(window->m_targetHeight, window->ScaleHeight());
  const std::string expectedStart = " fps (" + std::to_string(window->ScaleWidth()) + "x" +
                                    std::to_string(window->ScaleHeight()) + "x32) (D16)\r\n";
  EXPECT_EQ(window->m_deviceStats.rfind(expectedStart, 0), 0u) << window->m_deviceStats;
  EXPECT_NE(window->m_deviceStats.find("HAL (hw vp): "), std::string::npos);
}

TEST_F(FrameRateTest, LostDeviceDrawsNothing) {
  window->InvalidateDeviceObjects();
  g_device.reset();
  EXPECT_FALSE(frameAt(1.0f));
}

}  // namespace
