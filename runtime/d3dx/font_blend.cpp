#include "font_blend.h"

#include <algorithm>
#include <cstring>

namespace pex::d3dx {

namespace {

// x / 255 rounded, exact for x in [0, 255 * 255].
constexpr unsigned div255(unsigned x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

constexpr unsigned mix(unsigned source, unsigned destination, unsigned weight) {
  return div255(source * weight + destination * (255 - weight));
}

struct Rgba {
  unsigned r, g, b, a;
};

constexpr unsigned expand5(unsigned v) { return (v << 3) | (v >> 2); }
constexpr unsigned expand6(unsigned v) { return (v << 2) | (v >> 4); }
constexpr unsigned narrow(unsigned v8, unsigned bits) { return (v8 * ((1u << bits) - 1) + 127) / 255; }

// Each format says how its pixel unpacks to 8-bit channels and packs back;
// `blend` keeps what the format holds beyond colour (an X channel) untouched.
struct Xrgb8888 {
  using Pixel = std::uint32_t;
  static Rgba unpack(Pixel p) { return {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, p >> 24}; }
  static Pixel pack(const Rgba& c, Pixel old) { return (old & 0xFF000000u) | (c.r << 16) | (c.g << 8) | c.b; }
};

struct Argb8888 {
  using Pixel = std::uint32_t;
  static Rgba unpack(Pixel p) { return Xrgb8888::unpack(p); }
  static Pixel pack(const Rgba& c, Pixel) { return (c.a << 24) | (c.r << 16) | (c.g << 8) | c.b; }
};

struct Rgb565 {
  using Pixel = std::uint16_t;
  static Rgba unpack(Pixel p) { return {expand5(p >> 11), expand6((p >> 5) & 0x3F), expand5(p & 0x1F), 255}; }
  static Pixel pack(const Rgba& c, Pixel) {
    return static_cast<Pixel>((narrow(c.r, 5) << 11) | (narrow(c.g, 6) << 5) | narrow(c.b, 5));
  }
};

struct Xrgb1555 {
  using Pixel = std::uint16_t;
  static Rgba unpack(Pixel p) {
    return {expand5((p >> 10) & 0x1F), expand5((p >> 5) & 0x1F), expand5(p & 0x1F),
            (p & 0x8000u) ? 255u : 0u};
  }
  static Pixel pack(const Rgba& c, Pixel old) {
    return static_cast<Pixel>((old & 0x8000u) | (narrow(c.r, 5) << 10) | (narrow(c.g, 5) << 5) |
                              narrow(c.b, 5));
  }
};

struct Argb1555 {
  using Pixel = std::uint16_t;
  static Rgba unpack(Pixel p) { return Xrgb1555::unpack(p); }
  static Pixel pack(const Rgba& c, Pixel old) {
    return static_cast<Pixel>((c.a >= 128 ? 0x8000u : 0u) | (Xrgb1555::pack(c, old) & 0x7FFFu));
  }
};

template <typename Format>
void blendInto(const PixelTarget& target, const PixelBox& box, const CoverageImage& image, D3DCOLOR color) {
  using Pixel = typename Format::Pixel;
  const Rgba source{(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF, color >> 24};
  const bool sourceOpaque = source.a == 255;
  for (int y = box.top; y < box.bottom; ++y) {
    const std::uint8_t* coverage =
        image.coverage.data() + static_cast<std::size_t>(y - image.y) * image.width;
    std::byte* row = target.bits + static_cast<std::ptrdiff_t>(y) * target.pitch;
    for (int x = box.left; x < box.right; ++x) {
      const unsigned covered = coverage[x - image.x];
      if (covered == 0) continue;
      const unsigned weight = sourceOpaque ? covered : div255(source.a * covered);
      if (weight == 0) continue;
      std::byte* address = row + static_cast<std::size_t>(x) * sizeof(Pixel);
      Pixel pixel;
      std::memcpy(&pixel, address, sizeof(Pixel));
      if (weight == 255) {
        pixel = Format::pack({source.r, source.g, source.b, 255}, pixel);
      } else {
        const Rgba under = Format::unpack(pixel);
        pixel = Format::pack({mix(source.r, under.r, weight), mix(source.g, under.g, weight),
                              mix(source.b, under.b, weight), weight + div255(under.a * (255 - weight))},
                             pixel);
      }
      std::memcpy(address, &pixel, sizeof(Pixel));
    }
  }
}

}  // namespace

PixelBox intersect(const PixelBox& a, const PixelBox& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

bool canBlendInto(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return true;
    default:
      return false;
  }
}

void blendCoverage(const PixelTarget& target, const PixelBox& clip, const CoverageImage& image,
                   D3DCOLOR color) {
  const PixelBox box = intersect(clip, {image.x, image.y, image.x + image.width, image.y + image.height});
  if (box.empty() || (color >> 24) == 0) return;
  switch (target.format) {
    case D3DFMT_X8R8G8B8:
      return blendInto<Xrgb8888>(target, box, image, color);
    case D3DFMT_A8R8G8B8:
      return blendInto<Argb8888>(target, box, image, color);
    case D3DFMT_R5G6B5:
      return blendInto<Rgb565>(target, box, image, color);
    case D3DFMT_X1R5G5B5:
      return blendInto<Xrgb1555>(target, box, image, color);
    case D3DFMT_A1R5G5B5:
      return blendInto<Argb1555>(target, box, image, color);
    default:
      return;
  }
}

}  // namespace pex::d3dx
