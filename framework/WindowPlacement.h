// Saving the window placement the framework restores when it leaves fullscreen.
#pragma once

#include "framework/platform/wintypes.h"

// g_clientWidth/Height from the client rectangle, g_windowRect from the frame.
void D3DUtil_SaveWindowPlacement(HWND hWnd);
