#include "font_blend.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pex::d3dx {

namespace {

// x / 255 rounded, exact for x in [0, 255 * 255].
constexpr unsigned div255(unsigned x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// An 8-bit channel value in `bits` bits, rounded.
constexpr unsigned narrow(unsigned v8, unsigned bits) { return (v8 * ((1u << bits) - 1) + 127) / 255; }

// Two 8-bit lanes at bits 0-7 and 16-23, each x / 255 rounded (as div255).
constexpr std::uint32_t div255Lanes(std::uint32_t x) {
  x += 0x00800080u;
  return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// The 32-bit formats blend all four channels, the alpha channel from 255, and
// X8R8G8B8 then puts its unused byte back. There are no branches per pixel:
// weight 0 leaves a pixel exactly as it was and weight 255 gives the source
// exactly, so empty and covered pixels need no test of their own (a test that
// antialiased edges would make unpredictable).
struct Source32 {
  explicit Source32(D3DCOLOR color)
      : redBlue(color & 0x00FF00FFu),
        alphaGreen(((color >> 8) & 0xFFu) | 0x00FF0000u),
        red((color >> 16) & 0xFF),
        green((color >> 8) & 0xFF),
        blue(color & 0xFF),
        alpha(color >> 24) {}
  std::uint32_t redBlue;
  std::uint32_t alphaGreen;
  short red, green, blue;
  unsigned alpha;
};

template <bool keepTopByte>
std::uint32_t blendPixel32(std::uint32_t pixel, unsigned covered, const Source32& source) {
  const std::uint32_t weight = div255(source.alpha * covered);
  const std::uint32_t rb = div255Lanes(source.redBlue * weight + (pixel & 0x00FF00FFu) * (255 - weight));
  const std::uint32_t ag =
      div255Lanes(source.alphaGreen * weight + ((pixel >> 8) & 0x00FF00FFu) * (255 - weight));
  const std::uint32_t blended = rb | (ag << 8);
  return keepTopByte ? (blended & 0x00FFFFFFu) | (pixel & 0xFF000000u) : blended;
}

#if defined(__SSE2__)
// Sixteen-bit lanes, each x / 255 rounded (as div255).
inline __m128i div255x8(__m128i x) {
  const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Four pixels at once, each channel in a 16-bit lane (a glyph row is a few
// dozen pixels at most, too short for the compiler's own vector loops).
template <bool keepTopByte>
void blendFourPixels32(std::uint32_t* pixels, const std::uint8_t* coverage, const Source32& source) {
  std::uint32_t covered;
  std::memcpy(&covered, coverage, 4);
  if (covered == 0) return;
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  const __m128i colour =
      _mm_setr_epi16(source.blue, source.green, source.red, 255, source.blue, source.green, source.red, 255);
  __m128i weights = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(covered)), zero);
  weights = div255x8(_mm_mullo_epi16(weights, _mm_set1_epi16(static_cast<short>(source.alpha))));
  const __m128i pairs = _mm_unpacklo_epi16(weights, weights);   // w0 w0 w1 w1 w2 w2 w3 w3
  const __m128i weightsLow = _mm_unpacklo_epi32(pairs, pairs);  // w0 x4, w1 x4
  const __m128i weightsHigh = _mm_unpackhi_epi32(pairs, pairs);
  const auto mix = [&](__m128i under, __m128i weight) {
    return div255x8(
        _mm_add_epi16(_mm_mullo_epi16(colour, weight), _mm_mullo_epi16(under, _mm_sub_epi16(full, weight))));
  };
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  __m128i blended = _mm_packus_epi16(mix(_mm_unpacklo_epi8(old, zero), weightsLow),
                                     mix(_mm_unpackhi_epi8(old, zero), weightsHigh));
  if constexpr (keepTopByte) {
    const __m128i topBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    blended = _mm_or_si128(_mm_andnot_si128(topBytes, blended), _mm_and_si128(topBytes, old));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), blended);
}
#endif

template <bool keepTopByte>
void blendInto32(const PixelTarget& target, const PixelBox& box, const CoverageImage& image, D3DCOLOR color) {
  const Source32 source(color);
  const int columns = box.right - box.left;
  for (int y = box.top; y < box.bottom; ++y) {
    const std::uint8_t* coverage =
        image.coverage.data() + static_cast<std::size_t>(y - image.y) * image.width + (box.left - image.x);
    // Locked surface memory is laid out as 32-bit pixels.
    auto* pixels =
        reinterpret_cast<std::uint32_t*>(target.bits + static_cast<std::ptrdiff_t>(y) * target.pitch) +
        box.left;
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= columns; i += 4) blendFourPixels32<keepTopByte>(pixels + i, coverage + i, source);
#endif
    for (; i < columns; ++i) pixels[i] = blendPixel32<keepTopByte>(pixels[i], coverage[i], source);
  }
}

// The 16-bit formats blend in their own channel widths. The pixel is spread
// over 32 bits so that every channel has room above it (green moves to the
// upper half), and one multiply blends all three by a weight in 33 steps, as
// many as five or six bits per channel can show; step 0 keeps the pixel and
// step 32 gives the source exactly.
template <D3DFORMAT format>
void blendInto16(const PixelTarget& target, const PixelBox& box, const CoverageImage& image, D3DCOLOR color) {
  constexpr bool is565 = format == D3DFMT_R5G6B5;
  constexpr std::uint32_t spreadMask = is565 ? 0x07E0F81Fu : 0x03E07C1Fu;
  constexpr std::uint32_t colourBits = is565 ? 0xFFFFu : 0x7FFFu;
  const unsigned red = (color >> 16) & 0xFF, green = (color >> 8) & 0xFF, blue = color & 0xFF;
  const std::uint32_t packed = is565 ? (narrow(red, 5) << 11) | (narrow(green, 6) << 5) | narrow(blue, 5)
                                     : (narrow(red, 5) << 10) | (narrow(green, 5) << 5) | narrow(blue, 5);
  const std::uint32_t source = (packed | (packed << 16)) & spreadMask;
  const unsigned alpha = color >> 24;
  for (int y = box.top; y < box.bottom; ++y) {
    const std::uint8_t* coverage =
        image.coverage.data() + static_cast<std::size_t>(y - image.y) * image.width + (box.left - image.x);
    // Locked surface memory is laid out as 16-bit pixels.
    auto* pixels =
        reinterpret_cast<std::uint16_t*>(target.bits + static_cast<std::ptrdiff_t>(y) * target.pitch) +
        box.left;
    for (int i = 0; i < box.right - box.left; ++i) {
      if (coverage[i] == 0) continue;
      const unsigned weight = div255(alpha * coverage[i]);
      const std::uint32_t steps = div255(weight * 32);
      const std::uint32_t old = pixels[i];
      std::uint32_t spread = (old | (old << 16)) & spreadMask;
      spread = (spread + (((source - spread) * steps) >> 5)) & spreadMask;
      std::uint32_t blended = (spread | (spread >> 16)) & colourBits;
      if constexpr (format == D3DFMT_X1R5G5B5) blended |= old & 0x8000u;
      // The alpha bit: what the blended alpha, weight + old * (255 - weight) / 255, rounds to.
      if constexpr (format == D3DFMT_A1R5G5B5) blended |= (weight >= 128 ? 0x8000u : 0u) | (old & 0x8000u);
      pixels[i] = static_cast<std::uint16_t>(blended);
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
      return blendInto32<true>(target, box, image, color);
    case D3DFMT_A8R8G8B8:
      return blendInto32<false>(target, box, image, color);
    case D3DFMT_R5G6B5:
      return blendInto16<D3DFMT_R5G6B5>(target, box, image, color);
    case D3DFMT_X1R5G5B5:
      return blendInto16<D3DFMT_X1R5G5B5>(target, box, image, color);
    case D3DFMT_A1R5G5B5:
      return blendInto16<D3DFMT_A1R5G5B5>(target, box, image, color);
    default:
      return;
  }
}

}  // namespace pex::d3dx
