// The window-system calls used to save and restore a window's placement and
// style around fullscreen rendering. They act on the top-level window whose
// native id is given; on an unknown id they do nothing and return 0 (FALSE).
#pragma once

#include "wintypes.h"

// SetWindowPos insert-after values.
constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
constexpr HWND HWND_NOTOPMOST = static_cast<HWND>(-2);

// SetWindowPos flags.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;

// GetWindowLongA / SetWindowLongA index.
constexpr INT GWL_STYLE = -16;

// Style bit the runtime sets while a window covers the screen for a fullscreen
// device: the window stays on top of all others.
constexpr LONG WS_STAYSONTOP = 0x8;

// Client rectangle: left and top 0, right and bottom the client size in pixels.
BOOL GetClientRect(HWND window, RECT* rect);
// Outer rectangle of the window frame in screen coordinates.
BOOL GetWindowRect(HWND window, RECT* rect);
// x, y, cx, cy give the outer frame in screen coordinates; HWND_TOPMOST and
// HWND_NOTOPMOST set or clear the stays-on-top state.
BOOL SetWindowPos(HWND window, HWND insertAfter, INT x, INT y, INT cx, INT cy, UINT flags);
LONG GetWindowLongA(HWND window, INT index);
// Returns the previous value.
LONG SetWindowLongA(HWND window, INT index, LONG value);
