// The adapters of the software Direct3D: one per screen the window system
// reports (a single virtual 1024x768 screen when there is no window system),
// their display modes and the capabilities of the two device types.
#pragma once

#include <string>
#include <vector>

#include "framework/platform/d3d8.h"

namespace pex::d3d {

struct Adapter {
  std::string screenName;
  int screenIndex = -1;  // index into pex::gui::screens(); -1 for the virtual screen
  D3DDISPLAYMODE desktop{};
  std::vector<D3DDISPLAYMODE> modes;
};

std::vector<Adapter> discoverAdapters();

// The usual fullscreen sizes that fit the screen (and the screen's own size),
// each in the 32-bit and the 16-bit format at every refresh rate given.
std::vector<D3DDISPLAYMODE> displayModes(UINT screenWidth, UINT screenHeight,
                                         const std::vector<UINT>& refreshRates);

bool isDisplayFormat(D3DFORMAT format);
bool hasMode(const Adapter& adapter, UINT width, UINT height, D3DFORMAT format, UINT refreshRate);

D3DCAPS8 deviceCaps(D3DDEVTYPE type, UINT adapterOrdinal);

}  // namespace pex::d3d
