// Golden pixels where the rasterization rules fix them: which pixels a line
// lights, with and without its last pixel, the stipple pattern, clipping and
// strips.
#include <cmath>

#include "framework/platform/d3dx8.h"
#include "offscreen_device.h"

namespace pex::d3d::testing {
namespace {

struct LineCase {
  const char* name;
  float x0, y0, x1, y1;
  PixelSet withoutLast;
  PixelSet withLast;
};

PixelSet pixels(std::initializer_list<Pixel> list) { return PixelSet(list); }

class LineRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRules, LightsExactlyThePredictedPixels) {
  const LineCase& c = GetParam();
  for (bool last : {false, true}) {
    OffscreenDevice d(16, 16);
    d->SetRenderState(D3DRS_LASTPIXEL, last);
    ASSERT_EQ(d.lines(D3DPT_LINELIST, {{c.x0, c.y0}, {c.x1, c.y1}}), D3D_OK);
    EXPECT_EQ(d.litPixels(), last ? c.withLast : c.withoutLast)
        << c.name << (last ? " with" : " without") << " last pixel";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Golden, LineRules,
    ::testing::Values(LineCase{"horizontal", 2, 3, 9, 3, row(3, 2, 8), row(3, 2, 9)},
                      LineCase{"horizontal leftwards", 9, 3, 2, 3, row(3, 3, 9), row(3, 2, 9)},
                      LineCase{"vertical", 4, 1, 4, 7, column(4, 1, 6), column(4, 1, 7)},
                      LineCase{"vertical upwards", 4, 7, 4, 1, column(4, 2, 7), column(4, 1, 7)},
                      LineCase{"diagonal", 1, 1, 6, 6, pixels({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}),
                               pixels({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}})},
                      LineCase{"antidiagonal", 1, 6, 6, 1, pixels({{1, 6}, {2, 5}, {3, 4}, {4, 3}, {5, 2}}),
                               pixels({{1, 6}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, 1}})},
                      // y = x / 4: a tie at y = 0.5 and 1.5 goes to the lower pixel.
                      LineCase{
                          "shallow", 0, 0, 8, 2,
                          pixels({{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 2}}),
                          pixels({{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 2}})},
                      // Ends between two pixel centres: a start on the right corner of a
                      // diamond does not enter it; an end on the left corner of the next
                      // one stops inside it.
                      LineCase{"starts half way", 2.5f, 3, 5, 3, row(3, 3, 4), row(3, 3, 5)},
                      LineCase{"ends half way", 0, 3, 2.5f, 3, row(3, 0, 2), row(3, 0, 3)},
                      // Inside one diamond the line exits nowhere.
                      LineCase{"within a pixel", 5.1f, 5, 5.3f, 5, PixelSet{}, row(5, 5, 5)},
                      LineCase{"past the edges", -10, 4, 30, 4, row(4, 0, 15), row(4, 0, 15)}),
    [](const ::testing::TestParamInfo<LineCase>& p) {
      std::string n = p.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST(LineRules, StripDrawsSharedVerticesOnce) {
  // Translucent white shows a pixel drawn twice as a brighter one.
  for (bool last : {false, true}) {
    OffscreenDevice d(16, 16);
    d->SetRenderState(D3DRS_LASTPIXEL, last);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    ASSERT_EQ(d.lines(D3DPT_LINESTRIP, {{2, 2}, {8, 2}, {8, 8}, {3, 8}}, 0x80FFFFFF), D3D_OK);
    const PixelSet expected = unite(unite(row(2, 2, 8), column(8, 3, 8)), row(8, last ? 3 : 4, 7));
    EXPECT_EQ(d.litPixels(), expected);
    for (const auto& [x, y] : expected) EXPECT_EQ(d.pixel(x, y), 0xFF808080u) << x << "," << y;
  }
}

TEST(LineRules, LineListWithLastPixelDrawsTheMeetingPointOfTwoLinesTwice) {
  OffscreenDevice d(16, 16);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  ASSERT_EQ(d.lines(D3DPT_LINELIST, {{2, 2}, {8, 2}, {8, 2}, {8, 8}}, 0x80FFFFFF), D3D_OK);
  EXPECT_EQ(d.pixel(5, 2), 0xFF808080u);
  EXPECT_EQ(d.pixel(8, 2), 0xFFC0C0C0u);
}

struct PatternCase {
  DWORD pattern;
  WORD repeat;
  int period;
  std::vector<int> onInPeriod;
};

PixelSet patterned(int y, int x0, int x1, const PatternCase& c) {
  PixelSet s;
  for (int x = x0; x <= x1; ++x) {
    const int n = (x - x0) % c.period;
    if (std::find(c.onInPeriod.begin(), c.onInPeriod.end(), n) != c.onInPeriod.end()) s.insert({x, y});
  }
  return s;
}

DWORD patternState(WORD pattern, WORD repeat) { return (DWORD(pattern) << 16) | repeat; }

TEST(LinePattern, StipplesBitZeroFirstWithTheRepeatFactor) {
  // 0xCCCC is 0011 0011 ... read from bit 0: two off, two on.
  const PatternCase cases[] = {
      {0xCCCC, 1, 4, {2, 3}},
      {0xCCCC, 3, 12, {6, 7, 8, 9, 10, 11}},
      {0x0001, 2, 32, {0, 1}},
  };
  for (const PatternCase& c : cases) {
    OffscreenDevice d(40, 8);
    d->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    d->SetRenderState(D3DRS_LINEPATTERN, patternState(WORD(c.pattern), c.repeat));
    ASSERT_EQ(d.lines(D3DPT_LINELIST, {{0, 5}, {40, 5}}), D3D_OK);
    EXPECT_EQ(d.litPixels(), patterned(5, 0, 39, c)) << std::hex << c.pattern << " repeat " << c.repeat;
  }
}

TEST(LinePattern, RepeatZeroDrawsSolid) {
  OffscreenDevice d(16, 8);
  d->SetRenderState(D3DRS_LINEPATTERN, patternState(0x0000, 0));
  ASSERT_EQ(d.lines(D3DPT_LINELIST, {{0, 5}, {10, 5}}), D3D_OK);
  EXPECT_EQ(d.litPixels(), row(5, 0, 10));
}

TEST(LinePattern, ContinuesAlongAStripAndRestartsPerListLine) {
  const PatternCase c{0xCCCC, 1, 4, {2, 3}};
  {
    OffscreenDevice d(40, 8);
    d->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    d->SetRenderState(D3DRS_LINEPATTERN, patternState(0xCCCC, 1));
    ASSERT_EQ(d.lines(D3DPT_LINESTRIP, {{0, 5}, {5, 5}, {13, 5}, {30, 5}}), D3D_OK);
    EXPECT_EQ(d.litPixels(), patterned(5, 0, 29, c));
  }
  {
    OffscreenDevice d(40, 8);
    d->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    d->SetRenderState(D3DRS_LINEPATTERN, patternState(0xCCCC, 1));
    ASSERT_EQ(d.lines(D3DPT_LINELIST, {{0, 5}, {5, 5}, {5, 5}, {13, 5}}), D3D_OK);
    EXPECT_EQ(d.litPixels(), unite(patterned(5, 0, 4, c), patterned(5, 5, 12, c)));
  }
}

TEST(LinePattern, PositionCountsPixelsOutsideTheViewport) {
  const PatternCase c{0xCCCC, 1, 4, {2, 3}};
  OffscreenDevice d(16, 8);
  d->SetRenderState(D3DRS_LASTPIXEL, FALSE);
  d->SetRenderState(D3DRS_LINEPATTERN, patternState(0xCCCC, 1));
  ASSERT_EQ(d.lines(D3DPT_LINELIST, {{-5, 3}, {20, 3}}), D3D_OK);
  PixelSet expected;
  for (const auto& p : patterned(3, -5, 19, c))
    if (p.first >= 0 && p.first < 16) expected.insert(p);
  EXPECT_EQ(d.litPixels(), expected);
}

// The camera of these tests: at the origin looking along +z, 90 degrees
// across, so a point (x, 0, z) lands on column 8 + 8 * x / z of 16.
void setCamera(OffscreenDevice& d) {
  D3DXMATRIX identity, projection;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixPerspectiveFovLH(&projection, 3.14159265f / 2, 1.0f, 1.0f, 100.0f);
  d->SetTransform(D3DTS_WORLD, &identity);
  d->SetTransform(D3DTS_VIEW, &identity);
  d->SetTransform(D3DTS_PROJECTION, &projection);
}

TEST(Clipping, LineThroughTheEyePlaneKeepsItsVisiblePartOnly) {
  for (bool last : {false, true}) {
    OffscreenDevice d(16, 16);
    setCamera(d);
    d->SetRenderState(D3DRS_LASTPIXEL, last);
    // From straight ahead to behind the eye, off to the right: the part in
    // front of the near plane runs from the centre off the right edge.
    std::vector<XYZVertex> v{{0, 0, 5, 0xFFFFFFFF}, {4, 0, -5, 0xFFFFFFFF}};
    ASSERT_EQ(d.draw(D3DPT_LINELIST, v, 1, kXYZFormat), D3D_OK);
    EXPECT_EQ(d.litPixels(), row(8, 8, 15));
  }
}

TEST(Clipping, NothingBehindTheEyeOrBeyondTheFarPlaneIsDrawn) {
  OffscreenDevice d(16, 16);
  setCamera(d);
  std::vector<XYZVertex> v{{-1, 0, -2, 0xFFFFFFFF},  {1, 0, -3, 0xFFFFFFFF},   // behind
                           {-1, 0, 200, 0xFFFFFFFF}, {1, 0, 300, 0xFFFFFFFF},  // too far
                           {0, 0, 0, 0xFFFFFFFF},    {0, 1, 0, 0xFFFFFFFF}};   // in the eye plane
  ASSERT_EQ(d.draw(D3DPT_LINELIST, v, 3, kXYZFormat), D3D_OK);
  EXPECT_TRUE(d.litPixels().empty());
  std::vector<XYZVertex> points{{0, 0, -1, 0xFFFFFFFF}, {0, 0, 0, 0xFFFFFFFF}, {0, 0, 2, 0xFFFFFFFF}};
  ASSERT_EQ(d.draw(D3DPT_POINTLIST, points, 3, kXYZFormat), D3D_OK);
  EXPECT_EQ(d.litPixels(), row(8, 8, 8));
}

TEST(Points, LightThePixelNearestToThem) {
  OffscreenDevice d(8, 8);
  std::vector<TLVertex> v{{1, 1, 0, 1, 0xFFFFFFFF},
                          {3.4f, 2.6f, 0, 1, 0xFFFFFFFF},
                          {-1, 2, 0, 1, 0xFFFFFFFF},
                          {5.5f, 5.5f, 0, 1, 0xFFFFFFFF}};
  ASSERT_EQ(d.draw(D3DPT_POINTLIST, v, 4, kTLFormat), D3D_OK);
  EXPECT_EQ(d.litPixels(), pixels({{1, 1}, {3, 3}, {6, 6}}));
}

TEST(Shading, GouraudInterpolatesAndFlatTakesTheFirstVertex) {
  OffscreenDevice d(16, 4);
  std::vector<TLVertex> v{{0, 1, 0, 1, 0xFF000000}, {10, 1, 0, 1, 0xFF0000FF}};
  ASSERT_EQ(d.draw(D3DPT_LINELIST, v, 1, kTLFormat), D3D_OK);
  EXPECT_EQ(d.pixel(0, 1), 0xFF000000u);
  EXPECT_EQ(d.pixel(5, 1), 0xFF000080u);  // 127.5 rounds up
  EXPECT_EQ(d.pixel(4, 1), 0xFF000066u);
  d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  std::vector<TLVertex> w{{0, 2, 0, 1, 0xFF00FF00}, {10, 2, 0, 1, 0xFF0000FF}};
  ASSERT_EQ(d.draw(D3DPT_LINELIST, w, 1, kTLFormat), D3D_OK);
  EXPECT_EQ(d.pixel(9, 2), 0xFF00FF00u);
}

}  // namespace
}  // namespace pex::d3d::testing
