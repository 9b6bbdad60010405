// The sample's real main window on the offscreen Qt platform with the software
// Direct3D runtime: started up as the program starts, then driven through its
// keys, menus and dialogs. Frames are drawn into the back buffer and read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/D3DInit.h"
#include "framework/D3DUtil.h"
#include "framework/platform/gui.h"
#include "framework/platform/winuser.h"
#include "sample/SceneGeometry.h"
#include "sample/frmMain.h"

namespace sample_window {

// X8R8G8B8 pixels of a render target, row by row (alpha byte dropped).
struct Image {
  int width = 0;
  int height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// How often the grid draws each pixel, with the last pixel drawn: a line along
// every 16th row, and down every 16th column from one below a row to the next
// row, whose pixel the row's line draws again.
inline std::vector<int> GridCoverage(int width, int height) {
  std::vector<int> count(static_cast<std::size_t>(width) * height, 0);
  const auto draw = [&](int x, int y) {
    if (x >= 0 && x < width && y >= 0 && y < height) ++count[static_cast<std::size_t>(y) * width + x];
  };
  const int rows = GridCells(height), columns = GridCells(width);
  for (int i = 0; i < rows; ++i) {
    for (int x = 0; x < width; ++x) draw(x, kGridPitch * i);
    for (int j = 0; j < columns; ++j)
      for (int y = kGridPitch * i + 1; y <= kGridPitch * i + kGridPitch; ++y) draw(kGridPitch * j, y);
  }
  return count;
}

// `colour` (with its alpha) blended over `background` by source alpha, each
// product rounded to the nearest integer.
inline std::uint32_t BlendOver(std::uint32_t colour, std::uint32_t background) {
  const std::uint32_t alpha = colour >> 24;
  std::uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t s = (colour >> shift) & 0xFF, d = (background >> shift) & 0xFF;
    result |= ((s * alpha + 127) / 255 + (d * (255 - alpha) + 127) / 255) << shift;
  }
  return result;
}

// The framework's globals and adapter records as named byte strings, so that
// "nothing changed" can be checked field by field.
using StateSnapshot = std::vector<std::pair<std::string, std::string>>;

template <typename T>
std::string BytesOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
std::string BytesOf(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

inline StateSnapshot FrameworkState() {
  StateSnapshot state{
      {"g_device", BytesOf(g_device.get())},       {"g_direct3d", BytesOf(g_direct3d.get())},
      {"g_adapterCount", BytesOf(g_adapterCount)}, {"g_currentAdapter", BytesOf(g_currentAdapter)},
      {"g_appCallback", BytesOf(g_appCallback)},   {"g_deviceCaps", BytesOf(g_deviceCaps)},
      {"g_deviceType", BytesOf(g_deviceType)},     {"g_behaviorFlags", BytesOf(g_behaviorFlags)},
      {"g_focusWindow", BytesOf(g_focusWindow)},   {"g_presentParams", BytesOf(g_presentParams)},
      {"g_clientWidth", BytesOf(g_clientWidth)},   {"g_clientHeight", BytesOf(g_clientHeight)},
      {"g_windowRect", BytesOf(g_windowRect)},     {"g_identityMatrix", BytesOf(g_identityMatrix)},
  };
  for (std::size_t i = 0; i < g_adapterList.size(); ++i) {
    const AdapterInfo& a = g_adapterList[i];
    const std::string name = "adapter " + std::to_string(i) + " ";
    state.emplace_back(name + "DeviceType", BytesOf(a.DeviceType));
    state.emplace_back(name + "Caps", BytesOf(a.Caps));
    state.emplace_back(name + "Identifier", BytesOf(a.Identifier));
    state.emplace_back(name + "DesktopMode", BytesOf(a.DesktopMode));
    state.emplace_back(name + "bWindowed", BytesOf(a.bWindowed));
    state.emplace_back(name + "bReference", BytesOf(a.bReference));
    for (std::size_t t = 0; t < a.Devices.size(); ++t) {
      const DeviceInfo& d = a.Devices[t];
      const std::string device = name + "device " + std::to_string(t) + " ";
      state.emplace_back(device + "ModeCount", BytesOf(d.ModeCount));
      state.emplace_back(device + "Modes", BytesOf(d.Modes));
      state.emplace_back(device + "FormatCount", BytesOf(d.FormatCount));
      state.emplace_back(device + "Formats", BytesOf(d.Formats));
      state.emplace_back(device + "CurrentMode", BytesOf(d.CurrentMode));
    }
  }
  return state;
}

inline void ExpectSameState(const StateSnapshot& before, const StateSnapshot& after) {
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(before[i] == after[i]) << before[i].first;
}

class SampleWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    gui::test::SetEndProgramHandler([this] {
      ++ends;
      throw gui::ProgramEnded();
    });
    gui::test::SetMsgBoxHandler(
        [this](std::string_view text, gui::MsgBoxIcon icon, std::string_view caption) {
          messages.push_back({std::string(text), icon, std::string(caption)});
        });
    // The frame timer as a fresh process has it: the start-up resumes it.
    g_timerState = TimerState{};
    window = std::make_unique<frmMain>();
    window->StartUp();
    ASSERT_TRUE(window->m_deviceReady);
    ASSERT_NE(g_device, nullptr);
  }

  void TearDown() override {
    gui::test::SetModalShownHandler(nullptr);
    window->InvalidateDeviceObjects();
    window->DeleteDeviceObjects();
    D3DUtil_Shutdown();
    window.reset();
    gui::test::SetEndProgramHandler(nullptr);
    gui::test::SetMsgBoxHandler(nullptr);
  }

  HWND hwnd() const { return window->hWnd(); }

  RECT WindowRect() const {
    RECT rect{};
    GetWindowRect(hwnd(), &rect);
    return rect;
  }

  bool StaysOnTop() const { return (GetWindowLongA(hwnd(), GWL_STYLE) & WS_STAYSONTOP) != 0; }

  void PressKey(int keyCode, int shiftMask = 0) {
    gui::test::PressKey(*window, keyCode, shiftMask);
    gui::DoEvents();
  }

  // Presses F2 and lets `answer` work the Change Device dialog once it is
  // shown; the frame timer stands while it is open.
  void ChangeDevice(std::function<void(gui::Dialog&)> answer) {
    int shown = 0;
    gui::test::SetModalShownHandler([&](gui::Dialog& dialog) {
      ++shown;
      EXPECT_NE(g_timerState.PauseTime, 0.0f) << "the timer runs behind the dialog";
      answer(dialog);
    });
    PressKey(gui::VK_F2);
    gui::test::SetModalShownHandler(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(g_timerState.PauseTime, 0.0f) << "the timer was not resumed";
  }

  // Sets the client area in pixels and lets the Resize events through.
  void ResizeClient(int width, int height) {
    window->SetClientSize(static_cast<int>(width * gui::TwipsPerPixelX() + 0.5),
                          static_cast<int>(height * gui::TwipsPerPixelY() + 0.5));
    gui::DoEvents();
  }

  // One turn of the loop without presenting: the frame stays in the back buffer.
  void RenderFrame() {
    window->FrameMove();
    ASSERT_TRUE(window->RenderScene());
  }

  // Only the scene: overlay off, then the given items.
  void ShowOnly(bool grid, bool circle) {
    window->mnuShowText->SetChecked(false);
    window->mnuGridLines->SetChecked(grid);
    window->mnuCircle->SetChecked(circle);
  }

  std::shared_ptr<IDirect3DSurface8> BackBufferSurface() const {
    std::shared_ptr<IDirect3DSurface8> surface;
    EXPECT_EQ(g_device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
    return surface;
  }

  // The back buffer as X8R8G8B8; a 16-bit R5G6B5 buffer is widened by
  // repeating each channel's top bits.
  Image BackBuffer() const {
    Image image;
    std::shared_ptr<IDirect3DSurface8> surface = BackBufferSurface();
    if (!surface) return image;
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    EXPECT_TRUE(desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_R5G6B5) << desc.Format;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      ADD_FAILURE() << "the back buffer cannot be locked";
      return image;
    }
    image.width = static_cast<int>(desc.Width);
    image.height = static_cast<int>(desc.Height);
    image.format = desc.Format;
    for (int y = 0; y < image.height; ++y) {
      const BYTE* row = static_cast<const BYTE*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch;
      for (int x = 0; x < image.width; ++x) {
        if (desc.Format == D3DFMT_R5G6B5) {
          const std::uint32_t p = reinterpret_cast<const std::uint16_t*>(row)[x];
          const std::uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
          image.pixels.push_back(((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2));
        } else {
          image.pixels.push_back(reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFFu);
        }
      }
    }
    surface->UnlockRect();
    return image;
  }

  // The grid's pixels and only they differ from the background, whatever
  // their colour (for formats whose blending rounds differently).
  static testing::AssertionResult GridShape(const Image& image, std::uint32_t background = 0) {
    const std::vector<int> coverage = GridCoverage(image.width, image.height);
    int mismatches = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
      mismatches += (coverage[i] > 0) != (image.pixels[i] != background);
    if (mismatches == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << mismatches << " pixels break the " << image.width << "x" << image.height << " grid's shape";
  }

  // The image is the grid drawn in `colour` (blended by its alpha) over the
  // clear colour `background`, pixel for pixel.
  static testing::AssertionResult GridDrawn(const Image& image, std::uint32_t colour,
                                            std::uint32_t background = 0) {
    const std::vector<int> coverage = GridCoverage(image.width, image.height);
    const std::uint32_t once = BlendOver(colour, background), twice = BlendOver(colour, once);
    int mismatches = 0;
    std::string first;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      const std::uint32_t expected = coverage[i] == 0   ? background & 0xFFFFFFu
                                     : coverage[i] == 1 ? once
                                                        : twice;
      if (image.pixels[i] == expected) continue;
      if (mismatches++ == 0) {
        char where[96];
        std::snprintf(where, sizeof where, " (first at %d,%d: %06X instead of %06X)",
                      static_cast<int>(i % image.width), static_cast<int>(i / image.width), image.pixels[i],
                      expected);
        first = where;
      }
    }
    if (mismatches == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << mismatches << " of " << image.pixels.size() << " pixels differ from the " << image.width << "x"
           << image.height << " grid" << first;
  }

  // The grid's geometry as RestoreDeviceObjects builds it for a target size.
  void ExpectGridFor(int width, int height) const {
    EXPECT_EQ(window->m_targetWidth, width);
    EXPECT_EQ(window->m_targetHeight, height);
    EXPECT_EQ(window->m_gridLineCount, GridLineCount(width, height));
    const std::vector<TransformedVertex> expected = BuildGrid(width, height, window->m_gridColor);
    ASSERT_EQ(window->m_gridVertices.size(), expected.size());
    EXPECT_EQ(BytesOf(window->m_gridVertices), BytesOf(expected));
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_NE(window->m_gridBuffer, nullptr);
    window->m_gridBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Size, expected.size() * sizeof(TransformedVertex));
  }

  template <typename Vertex>
  static std::vector<Vertex> BufferContents(IDirect3DVertexBuffer8* buffer) {
    D3DVERTEXBUFFER_DESC desc{};
    if (!buffer || FAILED(buffer->GetDesc(&desc))) return {};
    std::vector<Vertex> vertices(desc.Size / sizeof(Vertex));
    EXPECT_EQ(D3DVertexBuffer8GetData(buffer, 0, desc.Size, D3DLOCK_READONLY, vertices.data()), D3D_OK);
    return vertices;
  }

  struct Message {
    std::string text;
    gui::MsgBoxIcon icon;
    std::string caption;
  };

  std::unique_ptr<frmMain> window;
  std::vector<Message> messages;
  int ends = 0;
};

}  // namespace sample_window
