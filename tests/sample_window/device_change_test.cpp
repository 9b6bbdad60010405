// Device changes on the real window: Alt+Enter to fullscreen and back, resize
// storms with minimise and restore, and the Change Device dialog opened by F2.
#include <QApplication>
#include <QWidget>
#include <cmath>
#include <random>
#include <set>

#include "window_fixture.h"

namespace sample_window {
namespace {

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

const DeviceInfo& currentDevice() {
  const AdapterInfo& a = g_adapterList.at(static_cast<std::size_t>(g_currentAdapter));
  return a.Devices.at(static_cast<std::size_t>(a.DeviceType));
}

// The first mode of the current device entry with that size in 32 bits.
int modeIndex(int width, int height) {
  const DeviceInfo& d = currentDevice();
  for (int i = 0; i < d.ModeCount; ++i)
    if (d.Modes[i].Width == width && d.Modes[i].Height == height && d.Modes[i].Format == D3DFMT_X8R8G8B8)
      return i;
  return -1;
}

class DeviceChangeTest : public SampleWindowTest {};

TEST_F(DeviceChangeTest, AltEnterGoesFullscreenAtTheRecordedModeAndBackToTheSamePlace) {
  ShowOnly(true, false);
  // Somewhere else than the screen's corner, where fullscreen puts the window.
  SetWindowPos(hwnd(), HWND_TOP, 37, 53, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  gui::DoEvents();
  const RECT placement = WindowRect();
  ASSERT_EQ(placement.left, 37);
  ASSERT_EQ(placement.top, 53);
  const int clientWidth = window->ScaleWidth(), clientHeight = window->ScaleHeight();
  const ModeInfo mode = currentDevice().Modes.at(static_cast<std::size_t>(currentDevice().CurrentMode));

  PressKey(gui::VK_RETURN, gui::vbAltMask);
  ASSERT_EQ(g_presentParams.Windowed, 0);
  EXPECT_EQ(static_cast<int>(g_presentParams.BackBufferWidth), mode.Width);
  EXPECT_EQ(static_cast<int>(g_presentParams.BackBufferHeight), mode.Height);
  EXPECT_TRUE(StaysOnTop());
  // The grid covers the display mode, not the window.
  ExpectGridFor(mode.Width, mode.Height);
  RenderFrame();
  const Image fullscreen = BackBuffer();
  EXPECT_EQ(fullscreen.width, mode.Width);
  EXPECT_EQ(fullscreen.height, mode.Height);
  EXPECT_TRUE(GridDrawn(fullscreen, 0x64FFFF00u));

  PressKey(gui::VK_RETURN, gui::vbAltMask);
  ASSERT_EQ(g_presentParams.Windowed, 1);
  EXPECT_TRUE(WindowRect() == placement) << text(WindowRect()) << " instead of " << text(placement);
  EXPECT_FALSE(StaysOnTop());
  EXPECT_FALSE(QWidget::find(static_cast<WId>(hwnd()))->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(window->ScaleWidth(), clientWidth);
  EXPECT_EQ(window->ScaleHeight(), clientHeight);
  ExpectGridFor(clientWidth, clientHeight);
  RenderFrame();
  const Image windowed = BackBuffer();
  EXPECT_EQ(windowed.width, clientWidth);
  EXPECT_EQ(windowed.height, clientHeight);
  EXPECT_TRUE(GridDrawn(windowed, 0x64FFFF00u));
  EXPECT_TRUE(messages.empty());
}

void activate(HWND window) {
  QWidget* widget = QWidget::find(static_cast<WId>(window));
  widget->activateWindow();
  QApplication::setActiveWindow(widget);
  gui::DoEvents();
}

// Fullscreen, the device loses the screen to another window; once the window
// is active again the render step resets it and rebuilds the scene.
TEST_F(DeviceChangeTest, FullscreenDeviceLostToAnotherWindowComesBackWithItsScene) {
  ShowOnly(true, false);
  PressKey(gui::VK_RETURN, gui::vbAltMask);
  ASSERT_EQ(g_presentParams.Windowed, 0);
  RenderFrame();

  gui::Form other;
  other.Show();
  activate(other.hWnd());
  EXPECT_EQ(g_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_FALSE(window->RenderScene());

  activate(hwnd());
  EXPECT_EQ(g_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_FALSE(window->RenderScene()) << "the frame that resets is not presented";
  EXPECT_EQ(g_device->TestCooperativeLevel(), D3D_OK);
  window->mnuShowText->SetChecked(true);
  RenderFrame();
  window->mnuShowText->SetChecked(false);
  RenderFrame();
  const ModeInfo mode = currentDevice().Modes.at(static_cast<std::size_t>(currentDevice().CurrentMode));
  ExpectGridFor(mode.Width, mode.Height);
  EXPECT_TRUE(GridDrawn(BackBuffer(), 0x64FFFF00u));
}

TEST_F(DeviceChangeTest, OtherEntersChangeNothing) {
  for (int mask : {0, gui::vbShiftMask, gui::vbCtrlMask, gui::vbAltMask | gui::vbShiftMask,
                   gui::vbAltMask | gui::vbCtrlMask, gui::vbAltMask | gui::vbCtrlMask | gui::vbShiftMask}) {
    SCOPED_TRACE(mask);
    const StateSnapshot before = FrameworkState();
    const std::weak_ptr<IDirect3DSurface8> backBuffer = BackBufferSurface();
    const IDirect3DVertexBuffer8* grid = window->m_gridBuffer.get();
    PressKey(gui::VK_RETURN, mask);
    ExpectSameState(before, FrameworkState());
    EXPECT_FALSE(backBuffer.expired()) << "the device was reset";
    EXPECT_EQ(window->m_gridBuffer.get(), grid) << "the device objects were rebuilt";
  }
}

// A thousand sizes, some below the 10-pixel minimum, with minimise and restore
// and trips to fullscreen among them; each Resize releases and rebuilds the
// device objects.
TEST_F(DeviceChangeTest, ResizeStormEndsWithTheGridOfTheFinalSizeAndNothingLeft) {
  ShowOnly(true, false);
  const long deviceHolders = g_device.use_count();
  std::vector<std::weak_ptr<void>> made;
  const auto keep = [&] {
    made.emplace_back(window->m_gridBuffer);
    made.emplace_back(window->m_circleBuffer);
    made.emplace_back(window->m_font);
  };
  keep();
  std::mt19937 random(20240607u);
  std::uniform_int_distribution<int> width(1, 700), height(1, 520);
  for (int step = 0; step < 1000; ++step) {
    if (step % 97 == 13) {
      window->SetMinimized(true);
      gui::DoEvents();
      ASSERT_TRUE(window->m_minimized);
      ASSERT_NE(g_timerState.PauseTime, 0.0f) << "the timer runs while minimised";
      window->SetMinimized(false);
      gui::DoEvents();
      ASSERT_FALSE(window->m_minimized);
      ASSERT_EQ(g_timerState.PauseTime, 0.0f) << "the timer was not resumed";
    } else if (step % 10 == 3) {
      ResizeClient(width(random) % 10, height(random));  // below the minimum width
    } else if (step % 10 == 7) {
      ResizeClient(width(random), height(random) % 10);  // below the minimum height
    } else {
      ResizeClient(width(random), height(random));
    }
    if (step % 100 == 50) RenderFrame();
    if (step % 250 == 120) {
      // Fullscreen and back, with the nested resize of the return.
      PressKey(gui::VK_RETURN, gui::vbAltMask);
      ASSERT_EQ(g_presentParams.Windowed, 0);
      keep();
      PressKey(gui::VK_RETURN, gui::vbAltMask);
      ASSERT_EQ(g_presentParams.Windowed, 1);
    }
    keep();
  }
  ResizeClient(333, 222);
  keep();
  ASSERT_EQ(window->ScaleWidth(), 333);
  ASSERT_EQ(window->ScaleHeight(), 222);
  EXPECT_EQ(g_clientWidth, 333);
  EXPECT_EQ(g_clientHeight, 222);
  ExpectGridFor(333, 222);

  // Only the current buffers and font are alive; the device has as many holders as before.
  std::set<const void*> alive;
  for (const std::weak_ptr<void>& object : made)
    if (const std::shared_ptr<void> held = object.lock()) alive.insert(held.get());
  EXPECT_EQ(alive, (std::set<const void*>{window->m_gridBuffer.get(), window->m_circleBuffer.get(),
                                          window->m_font.get()}));
  EXPECT_EQ(g_device.use_count(), deviceHolders);

  RenderFrame();
  const Image image = BackBuffer();
  EXPECT_EQ(image.width, 333);
  EXPECT_EQ(image.height, 222);
  EXPECT_TRUE(GridDrawn(image, 0x64FFFF00u));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(ends, 0);
}

// Below ten client pixels the window sets its own outer size to ten pixels in
// that direction (the window system may keep it larger) and the device is
// left alone for that event.
TEST_F(DeviceChangeTest, TooNarrowOrTooLowWindowsSetTheirOuterSizeAndSkipTheReset) {
  const int tenPixelsWide = static_cast<int>(std::lround(10 * gui::TwipsPerPixelX()));
  const int tenPixelsHigh = static_cast<int>(std::lround(10 * gui::TwipsPerPixelY()));
  for (const auto& [w, h] : {std::pair{4, 200}, std::pair{200, 3}, std::pair{1, 1}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    ResizeClient(300, 300);
    const std::weak_ptr<IDirect3DSurface8> backBuffer = BackBufferSurface();
    const IDirect3DVertexBuffer8* grid = window->m_gridBuffer.get();
    ResizeClient(w, h);
    if (w < 10) {
      EXPECT_EQ(window->Width(), tenPixelsWide);
    } else {
      EXPECT_EQ(window->ScaleWidth(), w);
      // The menu bar keeps the frame taller than ten pixels.
      EXPECT_GE(window->Height(), tenPixelsHigh);
    }
    EXPECT_FALSE(backBuffer.expired()) << "the device was reset";
    EXPECT_EQ(window->m_gridBuffer.get(), grid);
    EXPECT_EQ(g_clientWidth, 300);
    EXPECT_EQ(g_clientHeight, 300);
    RenderFrame();
  }
}

TEST_F(DeviceChangeTest, OkWithoutChangeResetsTheSameDevice) {
  const IDirect3DDevice8* device = g_device.get();
  const std::weak_ptr<IDirect3DSurface8> backBuffer = BackBufferSurface();
  const std::weak_ptr<IDirect3DVertexBuffer8> grid = window->m_gridBuffer;
  const std::string stats = window->m_deviceStats;
  ChangeDevice([](gui::Dialog& dialog) {
    EXPECT_EQ(dialog.Caption(), "Select Device");
    dialog.Get<gui::CommandButton>("cmdOK").Click();
  });
  EXPECT_EQ(g_device.get(), device) << "re-created";
  EXPECT_TRUE(backBuffer.expired()) << "not reset";
  EXPECT_TRUE(grid.expired()) << "device objects not rebuilt";
  EXPECT_EQ(g_presentParams.Windowed, 1);
  EXPECT_EQ(window->m_deviceStats, stats);
  EXPECT_TRUE(window->m_deviceReady);
  ExpectGridFor(window->ScaleWidth(), window->ScaleHeight());
}

TEST_F(DeviceChangeTest, ReferenceDeviceIsMadeAfreshAndResizingGoesOn) {
  ShowOnly(true, false);
  const std::weak_ptr<IDirect3DDevice8> hal = g_device;
  ChangeDevice([](gui::Dialog& dialog) {
    dialog.Get<gui::ComboBox>("cboDevice").SetListIndex(1);
    dialog.Get<gui::CommandButton>("cmdOK").Click();
  });
  ASSERT_NE(g_device, nullptr);
  EXPECT_TRUE(hal.expired()) << "the HAL device was kept";
  EXPECT_EQ(g_deviceType, D3DDEVTYPE_REF);
  EXPECT_NE(g_adapterList[0].bReference, VB_FALSE);
  EXPECT_NE(window->m_deviceStats.find("REF: "), std::string::npos) << window->m_deviceStats;
  EXPECT_TRUE(window->m_deviceReady);

  // Resize still follows the window on the new device.
  ResizeClient(300, 170);
  EXPECT_EQ(g_clientWidth, 300);
  ExpectGridFor(300, 170);
  RenderFrame();
  EXPECT_TRUE(GridDrawn(BackBuffer(), 0x64FFFF00u));

  // The overlay says so too.
  window->mnuShowText->SetChecked(true);
  RenderFrame();
  EXPECT_EQ(window->m_text, "Press 'F2' to configure display.");
  EXPECT_FALSE(GridDrawn(BackBuffer(), 0x64FFFF00u)) << "no text drawn";

  // And back to HAL the same way.
  ChangeDevice([](gui::Dialog& dialog) {
    EXPECT_EQ(dialog.Get<gui::ComboBox>("cboDevice").ListIndex(), 1);
    dialog.Get<gui::ComboBox>("cboDevice").SetListIndex(0);
    dialog.Get<gui::CommandButton>("cmdOK").Click();
  });
  EXPECT_EQ(g_deviceType, D3DDEVTYPE_HAL);
  EXPECT_NE(window->m_deviceStats.find("HAL (hw vp): "), std::string::npos) << window->m_deviceStats;
  EXPECT_TRUE(messages.empty());
}

// Another device type in fullscreen: the device is made fullscreen at the
// chosen mode, which is recorded, and Alt+Enter finds the window's place.
TEST_F(DeviceChangeTest, ReferenceDeviceMadeFullscreenRecordsItsModeAndReturnsToTheWindow) {
  ShowOnly(true, false);
  const RECT placement = WindowRect();
  int chosen = -1;
  ChangeDevice([&](gui::Dialog& dialog) {
    dialog.Get<gui::ComboBox>("cboDevice").SetListIndex(1);
    dialog.Get<gui::OptionButton>("optRenderingMode", 1).SetValue(true);
    auto& modes = dialog.Get<gui::ComboBox>("cboFullScreenMode");
    for (int i = 0; i < modes.ListCount(); ++i)
      if (modes.List(i) == "640 x 480 x 32") chosen = i;
    ASSERT_GE(chosen, 0);
    modes.SetListIndex(chosen);
    dialog.Get<gui::CommandButton>("cmdOK").Click();
  });
  ASSERT_EQ(g_deviceType, D3DDEVTYPE_REF);
  ASSERT_EQ(g_presentParams.Windowed, 0);
  EXPECT_EQ(currentDevice().CurrentMode, chosen);
  EXPECT_TRUE(window->m_deviceReady);
  EXPECT_NE(window->m_deviceStats.find("REF: "), std::string::npos) << window->m_deviceStats;
  ExpectGridFor(640, 480);
  RenderFrame();
  EXPECT_TRUE(GridDrawn(BackBuffer(), 0x64FFFF00u));

  PressKey(gui::VK_RETURN, gui::vbAltMask);
  ASSERT_EQ(g_presentParams.Windowed, 1);
  EXPECT_TRUE(WindowRect() == placement) << text(WindowRect()) << " instead of " << text(placement);
  EXPECT_FALSE(StaysOnTop());
  ExpectGridFor(window->ScaleWidth(), window->ScaleHeight());
  PressKey(gui::VK_RETURN, gui::vbAltMask);
  EXPECT_EQ(g_presentParams.BackBufferWidth, 640u);
  EXPECT_EQ(g_presentParams.BackBufferHeight, 480u);
  EXPECT_TRUE(messages.empty());
}

// A 16-bit mode: the frames are drawn in R5G6B5, the statistics say so, and
// the window returns to the desktop format.
TEST_F(DeviceChangeTest, SixteenBitModeFromTheDialogAndBackToTheDesktopFormat) {
  ShowOnly(true, false);
  ChangeDevice([&](gui::Dialog& dialog) {
    dialog.Get<gui::OptionButton>("optRenderingMode", 1).SetValue(true);
    auto& modes = dialog.Get<gui::ComboBox>("cboFullScreenMode");
    int chosen = -1;
    for (int i = 0; i < modes.ListCount(); ++i)
      if (modes.List(i) == "640 x 480 x 16") chosen = i;
    ASSERT_GE(chosen, 0);
    modes.SetListIndex(chosen);
    dialog.Get<gui::CommandButton>("cmdOK").Click();
  });
  ASSERT_EQ(g_presentParams.Windowed, 0);
  EXPECT_EQ(g_presentParams.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(window->m_deviceStats.rfind(" fps (640x480x16) (D16)\r\n", 0), 0u) << window->m_deviceStats;
  ExpectGridFor(640, 480);
  RenderFrame();
  const Image sixteen = BackBuffer();
  EXPECT_EQ(sixteen.format, D3DFMT_R5G6B5);
  EXPECT_TRUE(GridShape(sixteen));

  PressKey(gui::VK_RETURN, gui::vbAltMask);
  ASSERT_EQ(g_presentParams.Windowed, 1);
  EXPECT_EQ(g_presentParams.BackBufferFormat, g_adapterList[0].DesktopMode.Format);
  RenderFrame();
  const Image windowed = BackBuffer();
  EXPECT_EQ(windowed.format, D3DFMT_X8R8G8B8);
  EXPECT_TRUE(GridDrawn(windowed, 0x64FFFF00u));
  EXPECT_EQ(window->m_deviceStats.rfind(" fps (" + std::to_string(window->ScaleWidth()) + "x" +
                                            std::to_string(window->ScaleHeight()) + "x32) (D16)\r\n",
                                        0),
            0u)
      << window->m_deviceStats;
}

TEST_F(DeviceChangeTest, F2InFullscreenReturnsToTheWindowFirst) {
  const RECT placement = WindowRect();
  PressKey(gui::VK_RETURN, gui::vbAltMask);
  ASSERT_EQ(g_presentParams.Windowed, 0);
  ChangeDevice([&](gui::Dialog& dialog) {
    EXPECT_EQ(g_presentParams.Windowed, 1);
    EXPECT_TRUE(WindowRect() == placement) << text(WindowRect());
    EXPECT_FALSE(StaysOnTop());
    EXPECT_TRUE(dialog.Get<gui::OptionButton>("optRenderingMode", 0).Value());
    EXPECT_FALSE(dialog.Get<gui::OptionButton>("optRenderingMode", 1).Value());
    EXPECT_FALSE(dialog.Get<gui::ComboBox>("cboFullScreenMode").Enabled());
    // The scene was rebuilt for the window before the dialog came up.
    ExpectGridFor(window->ScaleWidth(), window->ScaleHeight());
    dialog.Get<gui::CommandButton>("cmdCancel").Click();
  });
  EXPECT_EQ(g_presentParams.Windowed, 1);
  EXPECT_TRUE(WindowRect() == placement);
}

// Whatever was picked, leaving the dialog without OK touches nothing.
TEST_F(DeviceChangeTest, CancelAndTheCloseBoxChangeNothing) {
  const std::vector<std::pair<const char*, std::function<void(gui::Dialog&)>>> ways{
      {"Cancel", [](gui::Dialog& dialog) { dialog.Get<gui::CommandButton>("cmdCancel").Click(); }},
      {"close box", [](gui::Dialog& dialog) { gui::test::ClickCloseBox(dialog); }},
  };
  for (const auto& [name, leave] : ways) {
    SCOPED_TRACE(name);
    const StateSnapshot before = FrameworkState();
    const std::weak_ptr<IDirect3DSurface8> backBuffer = BackBufferSurface();
    const IDirect3DVertexBuffer8* grid = window->m_gridBuffer.get();
    ChangeDevice([&leave = leave](gui::Dialog& dialog) {
      dialog.Get<gui::ComboBox>("cboDevice").SetListIndex(1);
      dialog.Get<gui::OptionButton>("optRenderingMode", 1).SetValue(true);
      dialog.Get<gui::ComboBox>("cboFullScreenMode").SetListIndex(3);
      // Escape is not bound to Cancel.
      gui::test::PressKey(dialog, gui::VK_ESCAPE);
      EXPECT_TRUE(dialog.IsVisible());
      leave(dialog);
    });
    ExpectSameState(before, FrameworkState());
    EXPECT_FALSE(backBuffer.expired()) << "the device was reset";
    EXPECT_EQ(window->m_gridBuffer.get(), grid);
    EXPECT_EQ(g_presentParams.Windowed, 1);
  }
}

TEST_F(DeviceChangeTest, ModeChangeInTheDialogKeepsTheRecordedMode) {
  ShowOnly(true, false);
  const int recorded = currentDevice().CurrentMode;
  const int chosen = modeIndex(640, 480);
  ASSERT_GE(chosen, 0);
  ASSERT_NE(chosen, recorded);
  ChangeDevice([&](gui::Dialog& dialog) {
    auto& modes = dialog.Get<gui::ComboBox>("cboFullScreenMode");
    EXPECT_EQ(modes.ListIndex(), recorded);
    EXPECT_EQ(modes.List(chosen), "640 x 480 x 32");
    dialog.Get<gui::OptionButton>("optRenderingMode", 1).SetValue(true);
    EXPECT_TRUE(modes.Enabled());
    modes.SetListIndex(chosen);
    dialog.Get<gui::CommandButton>("cmdOK").Click();
  });
  ASSERT_EQ(g_presentParams.Windowed, 0);
  EXPECT_EQ(g_presentParams.BackBufferWidth, 640u);
  EXPECT_EQ(g_presentParams.BackBufferHeight, 480u);
  EXPECT_EQ(g_presentParams.SwapEffect, D3DSWAPEFFECT_FLIP);
  EXPECT_EQ(g_adapterList[0].bWindowed, VB_FALSE);
  EXPECT_EQ(currentDevice().CurrentMode, recorded);
  EXPECT_TRUE(StaysOnTop());
  ExpectGridFor(640, 480);
  EXPECT_EQ(window->m_gridLineCount, 1302);
  RenderFrame();
  EXPECT_TRUE(GridDrawn(BackBuffer(), 0x64FFFF00u));

  // Back to the window and fullscreen again: the recorded mode, not the one chosen.
  PressKey(gui::VK_RETURN, gui::vbAltMask);
  ASSERT_EQ(g_presentParams.Windowed, 1);
  PressKey(gui::VK_RETURN, gui::vbAltMask);
  ASSERT_EQ(g_presentParams.Windowed, 0);
  const ModeInfo& mode = currentDevice().Modes[static_cast<std::size_t>(recorded)];
  EXPECT_EQ(static_cast<int>(g_presentParams.BackBufferWidth), mode.Width);
  EXPECT_EQ(static_cast<int>(g_presentParams.BackBufferHeight), mode.Height);
  ExpectGridFor(mode.Width, mode.Height);
}

}  // namespace
}  // namespace sample_window
