#include "runtime/d3d/pipeline/pixel_processing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pex::d3d::pipeline {

namespace {

struct Rgba {
  std::uint32_t r, g, b, a;
};

Rgba unpack(std::uint32_t c) { return {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24}; }
std::uint32_t pack(const Rgba& c) { return (c.a << 24) | (c.r << 16) | (c.g << 8) | c.b; }

Rgba factor(BlendFactor f, const Rgba& s, const Rgba& d) {
  switch (f) {
    case BlendFactor::Zero:
      return {0, 0, 0, 0};
    case BlendFactor::One:
      return {255, 255, 255, 255};
    case BlendFactor::SrcColor:
      return s;
    case BlendFactor::InvSrcColor:
      return {255 - s.r, 255 - s.g, 255 - s.b, 255 - s.a};
    case BlendFactor::SrcAlpha:
      return {s.a, s.a, s.a, s.a};
    case BlendFactor::InvSrcAlpha:
      return {255 - s.a, 255 - s.a, 255 - s.a, 255 - s.a};
    case BlendFactor::DestAlpha:
      return {d.a, d.a, d.a, d.a};
    case BlendFactor::InvDestAlpha:
      return {255 - d.a, 255 - d.a, 255 - d.a, 255 - d.a};
    case BlendFactor::DestColor:
      return d;
    case BlendFactor::InvDestColor:
      return {255 - d.r, 255 - d.g, 255 - d.b, 255 - d.a};
    case BlendFactor::SrcAlphaSat: {
      const std::uint32_t sat = std::min(s.a, 255 - d.a);
      return {sat, sat, sat, 255};
    }
  }
  return {0, 0, 0, 0};
}

std::uint32_t combine(BlendOp op, std::uint32_t s, std::uint32_t d) {
  switch (op) {
    case BlendOp::Add:
      return std::min<std::uint32_t>(255, s + d);
    case BlendOp::Subtract:
      return s > d ? s - d : 0;
    case BlendOp::RevSubtract:
      return d > s ? d - s : 0;
    case BlendOp::Min:
      return std::min(s, d);
    case BlendOp::Max:
      return std::max(s, d);
  }
  return s;
}

// Min and max ignore the factors, as Direct3D defines them.
Rgba blend(const PixelState& st, const Rgba& s, const Rgba& d) {
  if (st.blendOp == BlendOp::Min || st.blendOp == BlendOp::Max)
    return {combine(st.blendOp, s.r, d.r), combine(st.blendOp, s.g, d.g), combine(st.blendOp, s.b, d.b),
            combine(st.blendOp, s.a, d.a)};
  const Rgba fs = factor(st.srcBlend, s, d);
  const Rgba fd = factor(st.destBlend, s, d);
  return {combine(st.blendOp, div255(s.r * fs.r), div255(d.r * fd.r)),
          combine(st.blendOp, div255(s.g * fs.g), div255(d.g * fd.g)),
          combine(st.blendOp, div255(s.b * fs.b), div255(d.b * fd.b)),
          combine(st.blendOp, div255(s.a * fs.a), div255(d.a * fd.a))};
}

bool compare(CompareFunc f, std::uint32_t value, std::uint32_t reference) {
  switch (f) {
    case CompareFunc::Never:
      return false;
    case CompareFunc::Less:
      return value < reference;
    case CompareFunc::Equal:
      return value == reference;
    case CompareFunc::LessEqual:
      return value <= reference;
    case CompareFunc::Greater:
      return value > reference;
    case CompareFunc::NotEqual:
      return value != reference;
    case CompareFunc::GreaterEqual:
      return value >= reference;
    case CompareFunc::Always:
      return true;
  }
  return true;
}

std::uint32_t expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }
std::uint32_t expand6(std::uint32_t v) { return (v << 2) | (v >> 4); }
std::uint32_t narrow(std::uint32_t v, std::uint32_t max) { return (v * max + 127) / 255; }

struct X8R8G8B8 {
  using Stored = std::uint32_t;
  static std::uint32_t decode(Stored s) { return s | 0xFF000000u; }
  static Stored encode(std::uint32_t argb) { return argb | 0xFF000000u; }
};

struct R5G6B5 {
  using Stored = std::uint16_t;
  static std::uint32_t decode(Stored s) {
    return 0xFF000000u | (expand5(s >> 11) << 16) | (expand6((s >> 5) & 0x3F) << 8) | expand5(s & 0x1F);
  }
  static Stored encode(std::uint32_t argb) {
    return Stored((narrow((argb >> 16) & 0xFF, 31) << 11) | (narrow((argb >> 8) & 0xFF, 63) << 5) |
                  narrow(argb & 0xFF, 31));
  }
};

template <class Format>
typename Format::Stored* pixelAddress(const ColorTarget& t, int x, int y) {
  return reinterpret_cast<typename Format::Stored*>(t.bits + std::size_t(y) * t.pitch) + x;
}

std::uint32_t applyWriteMask(std::uint8_t mask, std::uint32_t result, std::uint32_t dest) {
  std::uint32_t keep = 0;
  if (!(mask & 1)) keep |= 0x00FF0000u;
  if (!(mask & 2)) keep |= 0x0000FF00u;
  if (!(mask & 4)) keep |= 0x000000FFu;
  if (!(mask & 8)) keep |= 0xFF000000u;
  return (result & ~keep) | (dest & keep);
}

// A partly covered fragment moves the target only part of the way.
Rgba weigh(const Rgba& result, const Rgba& dest, std::uint32_t coverage) {
  const std::uint32_t rest = 255 - coverage;
  return {div255(result.r * coverage + dest.r * rest), div255(result.g * coverage + dest.g * rest),
          div255(result.b * coverage + dest.b * rest), div255(result.a * coverage + dest.a * rest)};
}

// The sample's blend (source alpha, inverse source alpha, add) on two
// channels at once: red and blue in one word, alpha and green in the other,
// each product rounded on its own exactly as blend() rounds it.
[[gnu::always_inline]] inline std::uint32_t pairDiv255(std::uint32_t x) {
  const std::uint32_t t = x + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// The source's share of a source-alpha blend, red and blue in one word and
// alpha and green in the other. A line has one colour, so this is worked out
// once per colour rather than once per pixel.
struct SourceAlphaTerm {
  std::uint32_t color = 0;
  std::uint32_t inverseAlpha = 255;
  std::uint32_t rb = 0;
  std::uint32_t ag = 0;

  explicit SourceAlphaTerm(std::uint32_t src) : color(src) {
    const std::uint32_t a = src >> 24;
    inverseAlpha = 255 - a;
    rb = pairDiv255((src & 0x00FF00FFu) * a);
    ag = pairDiv255(((src >> 8) & 0x00FF00FFu) * a);
  }

  // No sum passes 255: each rounded term is below its exact value plus 1/2
  // (an exact half cannot occur in x / 255), and the exact values add up to at
  // most 255; so the saturation of blend() never acts here.
  [[gnu::always_inline]] std::uint32_t over(std::uint32_t dest) const {
    const std::uint32_t destRb = pairDiv255((dest & 0x00FF00FFu) * inverseAlpha);
    const std::uint32_t destAg = pairDiv255(((dest >> 8) & 0x00FF00FFu) * inverseAlpha);
    return (rb + destRb) | ((ag + destAg) << 8);
  }
};

bool isSourceAlphaOver(const PixelState& st) {
  return st.blendEnable && st.srcBlend == BlendFactor::SrcAlpha && st.destBlend == BlendFactor::InvSrcAlpha &&
         st.blendOp == BlendOp::Add;
}

// The sample's lines: blended by source alpha, no tests, every channel
// written. Partly covered fragments take the general way.
template <class Format>
void processSourceAlphaOver(std::span<const Fragment> fragments, const PixelState& st,
                            const Targets& targets) {
  SourceAlphaTerm source(fragments.empty() ? 0 : fragments.front().color);
  for (const Fragment& f : fragments) {
    auto* p = pixelAddress<Format>(targets.color, f.x, f.y);
    const std::uint32_t dest = Format::decode(*p);
    if (f.coverage == 255) {
      if (f.color != source.color) source = SourceAlphaTerm(f.color);
      *p = Format::encode(source.over(dest));
    } else {
      const Rgba d = unpack(dest);
      *p = Format::encode(pack(weigh(blend(st, unpack(f.color), d), d, f.coverage)));
    }
  }
}

bool needsOnlySourceAlphaOver(const PixelState& st, const Targets& targets) {
  const bool depth = (st.depthTest || st.depthWrite) && targets.depth.bits;
  return isSourceAlphaOver(st) && !st.alphaTest && !depth && st.colorWriteMask == 0xF;
}

template <class Format>
void processAll(std::span<const Fragment> fragments, const PixelState& st, const Targets& targets) {
  if (needsOnlySourceAlphaOver(st, targets)) return processSourceAlphaOver<Format>(fragments, st, targets);
  const DepthTarget& depth = targets.depth;
  const bool depthTest = st.depthTest && depth.bits;
  const bool depthWrite = st.depthWrite && depth.bits;
  const bool plainStore = !st.blendEnable && st.colorWriteMask == 0xF;
  const bool sourceAlphaOver = isSourceAlphaOver(st);
  for (const Fragment& f : fragments) {
    if (st.alphaTest && !compare(st.alphaFunc, f.color >> 24, st.alphaRef)) continue;
    if (depthTest || depthWrite) {
      std::uint16_t& stored = depth.bits[std::size_t(f.y) * depth.pitch + f.x];
      if (depthTest && !compare(st.depthFunc, f.depth, stored)) continue;
      if (depthWrite) stored = f.depth;
    }
    auto* p = pixelAddress<Format>(targets.color, f.x, f.y);
    if (plainStore && f.coverage == 255) {
      *p = Format::encode(f.color);
      continue;
    }
    const std::uint32_t destArgb = Format::decode(*p);
    if (sourceAlphaOver && f.coverage == 255 && st.colorWriteMask == 0xF) {
      *p = Format::encode(SourceAlphaTerm(f.color).over(destArgb));
      continue;
    }
    const Rgba d = unpack(destArgb);
    Rgba result = st.blendEnable ? blend(st, unpack(f.color), d) : unpack(f.color);
    if (f.coverage != 255) result = weigh(result, d, f.coverage);
    *p = Format::encode(applyWriteMask(st.colorWriteMask, pack(result), destArgb));
  }
}

PixelRect clamped(const PixelRect& r, int width, int height) {
  return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
}

}  // namespace

std::uint32_t blendSourceAlphaOver(std::uint32_t src, std::uint32_t dest) {
  return SourceAlphaTerm(src).over(dest);
}

std::uint32_t blendPixel(const PixelState& state, std::uint32_t src, std::uint32_t dest) {
  return pack(blend(state, unpack(src), unpack(dest)));
}

std::uint32_t encodePixel(PixelFormat format, std::uint32_t argb) {
  return format == PixelFormat::R5G6B5 ? R5G6B5::encode(argb) : X8R8G8B8::encode(argb);
}

std::uint32_t decodePixel(PixelFormat format, std::uint32_t stored) {
  return format == PixelFormat::R5G6B5 ? R5G6B5::decode(std::uint16_t(stored)) : X8R8G8B8::decode(stored);
}

std::uint32_t readPixel(const ColorTarget& target, int x, int y) {
  if (target.format == PixelFormat::R5G6B5) return R5G6B5::decode(*pixelAddress<R5G6B5>(target, x, y));
  return X8R8G8B8::decode(*pixelAddress<X8R8G8B8>(target, x, y));
}

void processFragments(std::span<const Fragment> fragments, const PixelState& state, const Targets& targets) {
  if (targets.color.format == PixelFormat::R5G6B5)
    processAll<R5G6B5>(fragments, state, targets);
  else
    processAll<X8R8G8B8>(fragments, state, targets);
}

void clearColor(const ColorTarget& target, const PixelRect& rect, std::uint32_t argb) {
  const PixelRect r = clamped(rect, target.width, target.height);
  if (r.left >= r.right || r.top >= r.bottom) return;
  for (int y = r.top; y < r.bottom; ++y) {
    if (target.format == PixelFormat::R5G6B5) {
      auto* row = pixelAddress<R5G6B5>(target, r.left, y);
      std::fill(row, row + (r.right - r.left), R5G6B5::encode(argb));
    } else {
      auto* row = pixelAddress<X8R8G8B8>(target, r.left, y);
      std::fill(row, row + (r.right - r.left), X8R8G8B8::encode(argb));
    }
  }
}

void clearDepth(const DepthTarget& target, const PixelRect& rect, float z) {
  if (!target.bits) return;
  const PixelRect r = clamped(rect, target.width, target.height);
  const auto value = std::uint16_t(std::lround(std::clamp(z, 0.0f, 1.0f) * 65535.0f));
  for (int y = r.top; y < r.bottom; ++y) {
    std::uint16_t* row = target.bits + std::size_t(y) * target.pitch;
    std::fill(row + r.left, row + r.right, value);
  }
}

}  // namespace pex::d3d::pipeline
