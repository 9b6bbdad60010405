#include "sample/frmMain.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "framework/D3DInit.h"
#include "framework/D3DUtil.h"
#include "framework/frmSelectDevice.h"

namespace {

// A failure that escaped a key, resize or menu handler reaches the loop's
// message step; it is shown, and the loop goes on.
void reportHandlerFailure(const std::exception& error) {
  gui::MsgBox(std::string("Unexpected error: ") + error.what(), gui::MsgBoxIcon::Error);
}

constexpr std::uint32_t kGridColor = 0x64FFFF00u;    // translucent yellow
constexpr std::uint32_t kCircleColor = 0x6400FFFFu;  // translucent cyan
constexpr std::uint32_t kTextColor = 0xFFFFFF00u;    // opaque yellow
constexpr int kClientWidthTwips = 7680;              // 512 pixels at 96 DPI
constexpr int kClientHeightTwips = 6795;             // 453 pixels at 96 DPI
constexpr int kIconSize = 32;
constexpr int kSmallestClientSize = 10;  // pixels

}  // namespace

std::vector<std::uint32_t> MakeIconPixels(int size) {
  constexpr std::uint32_t kBackground = 0xFF181C26u;
  constexpr std::uint32_t kLineColours[] = {0xFFFFFF00u, 0xFF00FFFFu, 0xFFFFFF00u};
  const float spacing = size * 0.3f;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, kBackground);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint32_t& pixel = pixels[static_cast<std::size_t>(y) * size + x];
      for (int line = 0; line < 3; ++line) {
        // Lines parallel to the falling diagonal, blended by how much of the
        // pixel each one covers.
        const float offset = (line - 1) * spacing;
        const float distance = std::fabs((x + 0.5f) - (y + 0.5f) - offset) / std::sqrt(2.0f);
        const float coverage = std::clamp(1.25f - distance, 0.0f, 1.0f);
        if (coverage <= 0) continue;
        std::uint32_t blended = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const float from = static_cast<float>((pixel >> shift) & 0xFF);
          const float to = static_cast<float>((kLineColours[line] >> shift) & 0xFF);
          blended |= static_cast<std::uint32_t>(std::lround(from + (to - from) * coverage)) << shift;
        }
        pixel = blended;
      }
    }
  }
  return pixels;
}

frmMain::frmMain() {
  SetCaption("Pexwick Sample");
  SetBackColor(0x000000);
  SetFont(HFONT{"Arial", 12.0f, true, false});
  SetIcon(MakeIconPixels(kIconSize), kIconSize, kIconSize);
  BuildMenus();
  SetClientSize(kClientWidthTwips, kClientHeightTwips);
}

void frmMain::BuildMenus() {
  mnuFile = &AddMenu("mnuFile", "&File");
  mnuChangeDevice = &mnuFile->AddItem("mnuChangeDevice", "Change Device...", {gui::VK_F2, 0});
  mnuFileLine1 = &mnuFile->AddSeparator("mnuFileLine1");
  mnuExit = &mnuFile->AddItem("mnuExit", "E&xit          ESC");

  mnuOptions = &AddMenu("mnuOptions", "&Options");
  mnuLastPixel = &mnuOptions->AddItem("mnuLastPixel", "Last Pixel");
  mnuEdgeAntialias = &mnuOptions->AddItem("mnuEdgeAntialias", "Edge Antialias");
  mnuLinePattern = &mnuOptions->AddItem("mnuLinePattern", "Line Pattern...");
  mnuOptionsLine1 = &mnuOptions->AddSeparator("mnuOptionsLine1");
  mnuShowText = &mnuOptions->AddItem("mnuShowText", "Show Text", {gui::VK_T, gui::vbCtrlMask});
  mnuBackgroundColor = &mnuOptions->AddItem("mnuBackgroundColor", "Background Color...");
  mnuGridColor = &mnuOptions->AddItem("mnuGridColor", "Grid Color...");
  mnuCircleColor = &mnuOptions->AddItem("mnuCircleColor", "Circle Color...");

  mnuScene = &AddMenu("mnuScene", "&Scene");
  mnuGridLines = &mnuScene->AddItem("mnuGridLines", "Grid Lines");
  mnuCircle = &mnuScene->AddItem("mnuCircle", "Circle");

  mnuLastPixel->SetChecked(true);
  mnuShowText->SetChecked(true);

  mnuChangeDevice->SetClickHandler([this] { mnuChangeDevice_Click(); });
  mnuExit->SetClickHandler([this] { mnuExit_Click(); });
  mnuLinePattern->SetClickHandler([this] { mnuLinePattern_Click(); });
  mnuBackgroundColor->SetClickHandler([this] { mnuBackgroundColor_Click(); });
  mnuGridColor->SetClickHandler([this] { mnuGridColor_Click(); });
  mnuCircleColor->SetClickHandler([this] { mnuCircleColor_Click(); });
  for (gui::MenuItem* toggle : {mnuLastPixel, mnuEdgeAntialias, mnuShowText, mnuGridLines, mnuCircle})
    toggle->SetClickHandler([this, toggle] { FlipCheck(toggle); });
}

// The render step reads the marks every frame; flipping one is all a toggle does.
void frmMain::FlipCheck(gui::MenuItem* item) { item->SetChecked(!item->Checked()); }

void frmMain::Load() {
  StartUp();
  RunRenderLoop();
}

void frmMain::StartUp() {
  SkipOnFailure([this] {
    m_gridColor = kGridColor;
    m_circleColor = kCircleColor;
    m_textColor = kTextColor;
    m_backgroundColor = 0;
    m_linePattern = 0;
  });
  // On screen before the device is made.
  SkipOnFailure([this] {
    Show();
    gui::DoEvents();
  });
  SkipOnFailure([this] { m_deviceReady = D3DUtil_Init(hWnd(), true, 0, 0, D3DDEVTYPE_HAL, this); });
  if (!m_deviceReady) gui::EndProgram();
  SkipOnFailure([this] { InitDeviceObjects(); });
  SkipOnFailure([this] { RestoreDeviceObjects(); });
  SkipOnFailure([] { D3DUtil_Timer(Resume); });
  m_running = true;
}

void frmMain::RunRenderLoop() {
  for (;;) {
    SkipOnFailure([this] { FrameMove(); });
    bool present = false;
    SkipOnFailure([&] { present = RenderScene(); });
    // A failing Present, a lost device for instance, is left to the next
    // frame's render step to find.
    if (present && g_device) g_device->Present(nullptr, nullptr, g_focusWindow, nullptr);
    try {
      gui::DoEvents();
    } catch (const gui::ProgramEnded&) {
      throw;
    } catch (const std::exception& error) {
      SkipOnFailure([&] { reportHandlerFailure(error); });
    }
  }
}

void frmMain::FrameMove() { m_time = D3DUtil_Timer(ClockTime); }

void frmMain::Unload() {
  // Closing is never refused, and the program ends whatever fails on the way.
  SkipOnFailure([this] { InvalidateDeviceObjects(); });
  SkipOnFailure([this] { DeleteDeviceObjects(); });
  SkipOnFailure([] { D3DUtil_Shutdown(); });
  gui::EndProgram();
}

void frmMain::mnuExit_Click() { Close(); }

void frmMain::mnuChangeDevice_Click() { KeyDown(gui::VK_F2, 0); }

void frmMain::KeyDown(int keyCode, int shiftMask) {
  if (keyCode == gui::VK_ESCAPE) {
    Close();
  } else if (keyCode == gui::VK_F2) {
    D3DUtil_Timer(Pause);
    SelectDevice(this);
    D3DUtil_Timer(Resume);
  } else if (keyCode == gui::VK_RETURN && shiftMask == gui::vbAltMask) {
    InvalidateDeviceObjects();
    const std::int32_t result =
        g_presentParams.Windowed != 0 ? D3DUtil_ResetToFullscreen() : D3DUtil_ResetToWindowed();
    if (result == 0) RestoreDeviceObjects();
  }
}

void frmMain::Resize() {
  if (!m_deviceReady) return;
  if (IsMinimized()) {
    D3DUtil_Timer(Pause);
    m_minimized = true;
    return;
  }
  if (m_minimized) {
    if (m_running) D3DUtil_Timer(Resume);
    m_minimized = false;
  }
  // The window system may keep the window larger; the new size comes back as
  // another Resize.
  if (ScaleWidth() < kSmallestClientSize) {
    SetWidth(static_cast<int>(std::lround(kSmallestClientSize * gui::TwipsPerPixelX())));
    return;
  }
  if (ScaleHeight() < kSmallestClientSize) {
    SetHeight(static_cast<int>(std::lround(kSmallestClientSize * gui::TwipsPerPixelY())));
    return;
  }
  InvalidateDeviceObjects();
  D3DUtil_ResizeWindowed(hWnd());
  RestoreDeviceObjects();
}
