// The utility library's text font: an ID3DXFont made from a window font's
// description (face name, point size, bold, italic) that measures text and
// draws it, antialiased and blended in a colour, into a device's back buffer.
//
// Sizes: a font of P points is P * 96 / 72 pixels high (em height). The runtime
// fixes 96 dots per inch rather than asking the screen: the program lays its
// windows out in pixels at 96 DPI, and X servers (Xvfb in particular) often
// report a physical DPI that has nothing to do with it.
#pragma once

#include <memory>

#include "framework/platform/d3dx8.h"

namespace pex::d3dx {

constexpr int kFontDotsPerInch = 96;

// Em height in pixels of a font of the given point size, rounded to the nearest
// pixel but at least 1; 0 for a size that is not a positive number.
int pointsToPixels(float points);

// The font for `device`. D3DERR_INVALIDCALL for a missing device or result or a
// size that is not a positive number of points; D3DERR_NOTAVAILABLE when no
// font file can be found or opened.
HRESULT createTextFont(std::shared_ptr<IDirect3DDevice8> device, const HFONT& font,
                       std::shared_ptr<ID3DXFont>* result);

}  // namespace pex::d3dx
