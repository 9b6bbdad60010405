// The reference triangle rasterizer: edge functions in exact integer
// arithmetic on coordinates in 1/256 pixel, evaluated at every pixel centre
// of the triangle's bounding box.
#include <algorithm>
#include <cmath>

#include "runtime/d3d/pipeline/clipping.h"
#include "runtime/d3d/pipeline/rasterizer.h"

namespace pex::d3d::pipeline {

namespace {

constexpr std::int64_t kOne = std::int64_t(1) << kSubPixelBits;

struct FixedPoint {
  std::int64_t x;
  std::int64_t y;
};

FixedPoint toFixed(const ScreenVertex& v) {
  return {std::llrint(double(v.x) * double(kOne)), std::llrint(double(v.y) * double(kOne))};
}

// The edge from p to q, for a clockwise triangle: positive on the inner side.
struct Edge {
  std::int64_t a, b, c;  // value at (x, y) = a * x + b * y + c
  bool ownsBoundary;     // a top or a left edge

  Edge(FixedPoint p, FixedPoint q) {
    const std::int64_t dx = q.x - p.x, dy = q.y - p.y;
    a = -dy;
    b = dx;
    c = dy * p.x - dx * p.y;
    ownsBoundary = (dy == 0 && dx > 0) || dy < 0;
  }

  std::int64_t at(std::int64_t x, std::int64_t y) const { return a * x + b * y + c; }
  bool covers(std::int64_t value) const { return value > 0 || (value == 0 && ownsBoundary); }
};

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {  // b > 0
  std::int64_t q = a / b;
  if (a % b != 0 && a > 0) ++q;
  return q;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return -ceilDiv(-a, b); }

std::uint32_t interpolateColor(const std::uint32_t colors[3], const double weights[3]) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    double c = 0;
    for (int i = 0; i < 3; ++i) c += weights[i] * double((colors[i] >> shift) & 0xFF);
    out |= std::uint32_t(std::lround(std::clamp(c, 0.0, 255.0))) << shift;
  }
  return out;
}

}  // namespace

double signedArea(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
  const FixedPoint p = toFixed(a), q = toFixed(b), r = toFixed(c);
  const std::int64_t area = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  return double(area) / double(kOne * kOne);
}

void rasterizeTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, ShadeMode shade,
                       const PixelRect& scissor, std::vector<Fragment>& out) {
  // Put the vertices in clockwise order; the colours and depths go with them.
  const ScreenVertex* v[3] = {&a, &b, &c};
  FixedPoint p[3] = {toFixed(a), toFixed(b), toFixed(c)};
  std::int64_t area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
  if (area == 0) return;
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(p[1], p[2]);
    area = -area;
  }
  // Edge i lies opposite vertex i, so its value over the area is vertex i's weight.
  const Edge edges[3] = {Edge(p[1], p[2]), Edge(p[2], p[0]), Edge(p[0], p[1])};

  const std::int64_t minX = std::min({p[0].x, p[1].x, p[2].x}), maxX = std::max({p[0].x, p[1].x, p[2].x});
  const std::int64_t minY = std::min({p[0].y, p[1].y, p[2].y}), maxY = std::max({p[0].y, p[1].y, p[2].y});
  const std::int64_t left = std::max<std::int64_t>(ceilDiv(minX, kOne), scissor.left);
  const std::int64_t right = std::min<std::int64_t>(floorDiv(maxX, kOne), scissor.right - 1);
  const std::int64_t top = std::max<std::int64_t>(ceilDiv(minY, kOne), scissor.top);
  const std::int64_t bottom = std::min<std::int64_t>(floorDiv(maxY, kOne), scissor.bottom - 1);

  const std::uint32_t colors[3] = {v[0]->diffuse, v[1]->diffuse, v[2]->diffuse};
  const bool oneColor = shade == ShadeMode::Flat || (colors[0] == colors[1] && colors[1] == colors[2]);
  // Flat shading takes the colour of the triangle's first vertex as given.
  const std::uint32_t flatColor = a.diffuse;
  const float depths[3] = {v[0]->z, v[1]->z, v[2]->z};

  for (std::int64_t y = top; y <= bottom; ++y)
    for (std::int64_t x = left; x <= right; ++x) {
      const std::int64_t e[3] = {edges[0].at(x * kOne, y * kOne), edges[1].at(x * kOne, y * kOne),
                                 edges[2].at(x * kOne, y * kOne)};
      if (!edges[0].covers(e[0]) || !edges[1].covers(e[1]) || !edges[2].covers(e[2])) continue;
      const double weights[3] = {double(e[0]) / double(area), double(e[1]) / double(area),
                                 double(e[2]) / double(area)};
      const std::uint32_t color =
          oneColor ? (shade == ShadeMode::Flat ? flatColor : colors[0]) : interpolateColor(colors, weights);
      const float z = float(weights[0] * depths[0] + weights[1] * depths[1] + weights[2] * depths[2]);
      out.push_back({std::int32_t(x), std::int32_t(y), color, toDepth16(z), 255});
    }
}

}  // namespace pex::d3d::pipeline
