// Blending glyph coverage into locked surface memory: the text colour, weighted
// by its alpha times each pixel's coverage, over what the surface holds, in the
// render-target formats the runtime offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/platform/d3d8.h"

namespace pex::d3dx {

// Locked pixels of a surface.
struct PixelTarget {
  std::byte* bits = nullptr;
  int pitch = 0;  // bytes from one row to the next
  int width = 0;
  int height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
};

// Half-open pixel rectangle [left, right) x [top, bottom).
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

PixelBox intersect(const PixelBox& a, const PixelBox& b);

// Formats blendCoverage can write.
bool canBlendInto(D3DFORMAT format);

// Coverage bitmap of `width` columns, its top-left pixel placed at (x, y).
struct CoverageImage {
  std::span<const std::uint8_t> coverage;
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
};

// Blends the image in `color` into the target, touching only pixels inside
// `clip`, which the caller has already limited to the target's bounds.
void blendCoverage(const PixelTarget& target, const PixelBox& clip, const CoverageImage& image,
                   D3DCOLOR color);

}  // namespace pex::d3dx
