// The sample's 16-pixel grid of translucent lines: every pixel of the target
// must have been blended exactly as often as the grid's geometry predicts.
#include <cmath>
#include <map>

#include "offscreen_device.h"

namespace pex::d3d::testing {
namespace {

constexpr D3DCOLOR kGridColor = 0x64FFFF00;

struct Grid {
  int rows;
  int columns;
  std::vector<TLVertex> vertices;  // horizontal segments first, then the vertical ones
};

Grid sampleGrid(int width, int height) {
  Grid g;
  g.rows = int(std::nearbyint((height + 15) / 16.0));  // ties to even, as the sample rounds
  g.columns = int(std::nearbyint((width + 15) / 16.0));
  for (int i = 0; i < g.rows; ++i) {
    g.vertices.push_back({0, 16.0f * i, 0.95f, 1, kGridColor});
    g.vertices.push_back({float(width), 16.0f * i, 0.95f, 1, kGridColor});
  }
  for (int i = 0; i < g.rows; ++i)
    for (int j = 0; j < g.columns; ++j) {
      g.vertices.push_back({16.0f * j, 16.0f * i + 1, 0.95f, 1, kGridColor});
      g.vertices.push_back({16.0f * j, 16.0f * i + 16, 0.95f, 1, kGridColor});
    }
  return g;
}

// How many segments of the grid cover each pixel inside the target.
std::map<Pixel, int> predictedCoats(const Grid& g, int width, int height, bool lastPixel) {
  std::map<Pixel, int> coats;
  auto add = [&](int x, int y) {
    if (x >= 0 && x < width && y >= 0 && y < height) ++coats[{x, y}];
  };
  for (int i = 0; i < g.rows; ++i)
    for (int x = 0; x <= width - (lastPixel ? 0 : 1); ++x) add(x, 16 * i);
  for (int i = 0; i < g.rows; ++i)
    for (int j = 0; j < g.columns; ++j)
      for (int y = 16 * i + 1; y <= 16 * i + (lastPixel ? 16 : 15); ++y) add(16 * j, y);
  return coats;
}

std::uint32_t coated(int coats) {
  std::uint32_t c = 0;  // red and green; blue stays 0
  for (int i = 0; i < coats; ++i) c = (255 * 100 + 127) / 255 + (c * 155 + 127) / 255;
  return 0xFF000000u | (c << 16) | (c << 8);
}

struct GridCase {
  int width, height;
  int rows, columns, segments;
};

class SampleGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(SampleGrid, HitsExactlyThePredictedPixels) {
  const GridCase& c = GetParam();
  const Grid g = sampleGrid(c.width, c.height);
  ASSERT_EQ(g.rows, c.rows);
  ASSERT_EQ(g.columns, c.columns);
  ASSERT_EQ(int(g.vertices.size()), 2 * c.segments);
  for (bool last : {false, true}) {
    OffscreenDevice d(UINT(c.width), UINT(c.height));
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_LASTPIXEL, last);
    ASSERT_EQ(d.draw(D3DPT_LINELIST, g.vertices, UINT(c.segments), kTLFormat), D3D_OK);
    const auto coats = predictedCoats(g, c.width, c.height, last);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const auto it = coats.find({x, y});
        const std::uint32_t expected = coated(it == coats.end() ? 0 : it->second);
        if (d.pixel(x, y) != expected && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << d.pixel(x, y) << ", expected "
                        << expected << (last ? " with" : " without") << " last pixel";
      }
    EXPECT_EQ(wrong, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SampleGrid,
                         ::testing::Values(GridCase{640, 480, 31, 41, 1302}, GridCase{512, 453, 29, 33, 986},
                                           GridCase{9, 25, 2, 2, 6}, GridCase{1, 1, 1, 1, 2}),
                         [](const ::testing::TestParamInfo<GridCase>& p) {
                           return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

}  // namespace
}  // namespace pex::d3d::testing
