#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "sample/SceneGeometry.h"

namespace {

TEST(Grid, CountsFollowTheRoundingRule) {
  struct Case {
    int width, height, rows, columns, segments;
  };
  const Case cases[] = {
      {640, 480, 31, 41, 1302},
      {512, 453, 29, 33, 986},
      {1, 1, 1, 1, 2},
      {9, 25, 2, 2, 6},  // 1.5 and 2.5 both round to 2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GridCells(c.height), c.rows) << c.height;
    EXPECT_EQ(GridCells(c.width), c.columns) << c.width;
    EXPECT_EQ(GridLineCount(c.width, c.height), c.segments);
    EXPECT_EQ(BuildGrid(c.width, c.height, 0).size(), 2u * c.segments);
  }
  EXPECT_EQ(BuildGrid(640, 480, 0).size() * sizeof(TransformedVertex), 52080u);
}

TEST(Grid, HorizontalLinesFirstThenVerticalCellsRowByRow) {
  const auto grid = BuildGrid(640, 480, 0x64FFFF00);
  // Horizontal line i runs from (0, 16i) to (640, 16i).
  EXPECT_EQ(grid[2].x, 0.0f);
  EXPECT_EQ(grid[2].y, 16.0f);
  EXPECT_EQ(grid[3].x, 640.0f);
  EXPECT_EQ(grid[3].y, 16.0f);
  // The first vertical segment after the 31 horizontal ones: (0, 1) to (0, 16);
  // the next one is one column to the right.
  const TransformedVertex* v = &grid[2 * 31];
  EXPECT_EQ(v[0].x, 0.0f);
  EXPECT_EQ(v[0].y, 1.0f);
  EXPECT_EQ(v[1].y, 16.0f);
  EXPECT_EQ(v[2].x, 16.0f);
  // The second row's first cell.
  const TransformedVertex* row1 = &grid[2 * 31 + 2 * 41];
  EXPECT_EQ(row1[0].x, 0.0f);
  EXPECT_EQ(row1[0].y, 17.0f);
  EXPECT_EQ(row1[1].y, 32.0f);
  for (const auto& vertex : grid) {
    std::uint32_t depthBits;
    std::memcpy(&depthBits, &vertex.z, 4);
    ASSERT_EQ(depthBits, 0x3F733333u);
    ASSERT_EQ(vertex.rhw, 1.0f);
    ASSERT_EQ(vertex.color, 0x64FFFF00u);
  }
}

TEST(Circle, TwoHundredVerticesEndingJustShortOfTheStart) {
  const auto circle = BuildCircle(0x6400FFFF);
  ASSERT_EQ(circle.size(), 200u);
  EXPECT_FLOAT_EQ(circle[0].x, 2.0f);
  EXPECT_FLOAT_EQ(circle[0].y, 0.0f);
  const float last = static_cast<float>(199 * 3.1415 * 2 / 199);
  EXPECT_FLOAT_EQ(circle[199].x, float(2 * std::cos(double(last))));
  EXPECT_LT(circle[199].y, 0.0f);  // 0.000185 rad short of a full turn
  EXPECT_GT(circle[199].y, -0.001f);
  for (const auto& v : circle) {
    EXPECT_NEAR(std::hypot(v.x, v.y), 2.0f, 1e-5f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.color, 0x6400FFFFu);
  }
}

TEST(DeviceStats, PiecesForEachDeviceAndFormat) {
  struct Case {
    std::int32_t format, type, behavior;
    const char* expected;
  };
  const Case cases[] = {
      {22, 1, 64, " fps (640x480x32) (D16)\r\nHAL (hw vp): Card"},
      {23, 1, 32, " fps (640x480x16) (D16)\r\nHAL (sw vp): Card"},
      {24, 1, 64, " fps (640x480x32) (D16)\r\nHAL (hw vp): Card"},  // 16-bit but not 23
      {22, 2, 64, " fps (640x480x32) (D16)\r\nREF: Card"},
      {22, 1, 0, " fps (640x480x32) (D16)\r\nHAL (hw vp): Card"},
      {22, 1, 0x60, " fps (640x480x32) (D16)\r\nHAL (sw vp): Card"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeviceStats(640, 480, c.format, c.type, c.behavior, "Card"), c.expected);
}

TEST(AdapterName, DropsEveryNulAndNamesAnEmptyOne) {
  EXPECT_EQ(AdapterName(std::string_view("Soft\0ware\0\0", 11)), "Software");
  EXPECT_EQ(AdapterName(std::string(512, '\0')), "Unknown Device");
  EXPECT_EQ(AdapterName(""), "Unknown Device");
}

TEST(FormatRate, GroupsThousandsWithTwoDecimals) {
  EXPECT_EQ(FormatRate(1234.5, ".", ","), "1,234.50");
  EXPECT_EQ(FormatRate(0, ".", ","), "0.00");
  EXPECT_EQ(FormatRate(0.004, ".", ","), "0.00");
  EXPECT_EQ(FormatRate(999.999, ".", ","), "1,000.00");
  EXPECT_EQ(FormatRate(1234567.891, ",", "."), "1.234.567,89");
  EXPECT_EQ(FormatRate(1234.5, "", ""), "1,234.50");  // a locale that gives none
}

}  // namespace
