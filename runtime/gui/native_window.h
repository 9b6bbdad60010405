// What the software Direct3D runtime needs from the window system: the screens
// (its adapters), the state of a top-level window, covering a screen for
// fullscreen rendering, and showing a finished frame in a window.
// Windows are named by their native id (HWND); unknown ids give false / 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/platform/wintypes.h"

namespace pex::gui {

struct ScreenInfo {
  std::string name;  // as the window system names the output
  int x = 0;         // geometry in the virtual desktop, device pixels
  int y = 0;
  int width = 0;
  int height = 0;
  int refreshRate = 60;  // Hz, rounded
  int depth = 24;        // bits per pixel of the desktop
};

// All screens, the primary one first. Needs the GUI application to exist;
// empty when it does not.
std::vector<ScreenInfo> screens();

bool windowExists(HWND window);
// Client area size in pixels.
bool clientSize(HWND window, int* width, int* height);
bool isMinimized(HWND window);
// True while the window is the active (focused) top-level window.
bool isActive(HWND window);
// Index into screens() of the screen holding most of the window; 0 when unknown.
int screenOf(HWND window);

// Makes the window cover the whole screen, borderless, staying on top, and
// sets WS_STAYSONTOP in its style. The framework restores the placement.
bool coverScreen(HWND window, int screenIndex);

// Shows an X8R8G8B8 image (pitch in bytes) in the window's client area, scaled
// to fill it; the image is copied and painted at the next message processing,
// so this never waits.
bool presentImage(HWND window, const std::uint32_t* pixels, int width, int height, int pitchBytes);

}  // namespace pex::gui
