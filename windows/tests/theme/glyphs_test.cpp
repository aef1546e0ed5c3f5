#include "windows/src/theme/glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using theme::rgb;

std::vector<std::uint8_t> square(std::uint32_t h, std::uint8_t grey = 0) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(h) * h * 4, 0);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = grey;
  return px;
}

const std::uint8_t* at(const std::vector<std::uint8_t>& px, std::uint32_t h, std::uint32_t x, std::uint32_t y) {
  return px.data() + (static_cast<std::size_t>(y) * h + x) * 4;
}

TEST(Glyphs, TableHoldsTheIconFontCodePoints) {
  EXPECT_EQ(icons::glyph(0), U'\uE710');
  EXPECT_EQ(icons::glyph(7), U'\uE8BD');
  EXPECT_EQ(icons::glyph(11), U'\uE838');
  EXPECT_EQ(icons::glyph(22), U'\uE897');
  EXPECT_EQ(icons::glyph(24), U'\uF012');
  EXPECT_EQ(icons::glyph(28), U'\uF000');
  EXPECT_EQ(icons::glyph(29), U'\0');
  EXPECT_EQ(icons::glyph(255), U'\0');
}

TEST(Glyphs, CommandIconTable) {
  const std::pair<std::uint16_t, std::uint8_t> cases[] = {
      {1400, 0},
      {1401, 0},
      {1402, 0},
      {1403, 0},
      {1404, 1},
      {1701, 1},
      {1406, 2},
      {1301, 3},
      {1302, 4},
      {1303, 5},
      {1306, 6},
      {1310, 7},
      {1410, 7},
      {1414, 7},
      {151, 8},
      {1211, 8},
      {153, 11},
      {1001, 11},
      {1008, 11},
      {1408, 11},
      {1002, 12},
      {1004, 13},
      {1201, 14},
      {1202, 15},
      {1203, 16},
      {1204, 17},
      {1205, 18},
      {1207, 19},
      {1208, 19},
      {1209, 19},
      {1007, 20},
      {1411, 20},
      {1412, 20},
      {1006, 21},
      {1601, 22},
      {1602, 22},
      // No icon: Close Tab, Exit, Select All, Toggle Checkbox, views, filters, Revoke, New ID,
      // Set Up, Move plans/, Open Spec, recent repositories, statuses, priorities.
      {1003, 255},
      {1005, 255},
      {1206, 255},
      {1210, 255},
      {1311, 255},
      {1312, 255},
      {1307, 255},
      {1309, 255},
      {1405, 255},
      {1409, 255},
      {1501, 255},
      {1502, 255},
      {1407, 255},
      {1100, 255},
      {1109, 255},
      {1450, 255},
      {1480, 255},
      {0, 255},
      {3001, 255},
  };
  for (auto [id, icon] : cases) EXPECT_EQ(icons::command_icon(id), icon) << id;
}

TEST(Glyphs, UncoveredPixelsAreExactlyZero) {
  auto px = square(16, 0);
  icons::compose_glyph_pixels(px, 16, rgb(0x1B, 0x1B, 0x1B), 255, false, 0);
  EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(Glyphs, CoverageBecomesPremultipliedAlpha) {
  auto px = square(2, 0);
  // Full, half and uneven coverage (the largest channel counts).
  px[0] = px[1] = px[2] = 255;
  px[4] = px[5] = px[6] = 128;
  px[8] = 10;
  px[9] = 200;
  px[10] = 30;
  const theme::Color c = rgb(200, 100, 50);  // red 200, green 100, blue 50
  icons::compose_glyph_pixels(px, 2, c, 255, false, 0);
  // Full coverage: the colour itself at alpha 255 (blue, green, red, alpha).
  EXPECT_EQ(px[0], 50);
  EXPECT_EQ(px[1], 100);
  EXPECT_EQ(px[2], 200);
  EXPECT_EQ(px[3], 255);
  // Half: A = 128, channels = c * 128 / 255 truncated.
  EXPECT_EQ(px[7], 128);
  EXPECT_EQ(px[4], 50 * 128 / 255);
  EXPECT_EQ(px[5], 100 * 128 / 255);
  EXPECT_EQ(px[6], 200 * 128 / 255);
  EXPECT_EQ(px[11], 200);
  EXPECT_EQ(px[10], 200 * 200 / 255);
  // Untouched pixel stays zero.
  EXPECT_EQ(px[12] | px[13] | px[14] | px[15], 0);
}

TEST(Glyphs, DimmedOpacityScalesAlpha) {
  auto px = square(1, 255);
  icons::compose_glyph_pixels(px, 1, rgb(255, 255, 255), icons::OPACITY_DIMMED, false, 0);
  EXPECT_EQ(px[3], 102);
  EXPECT_EQ(px[0], 102);
}

TEST(Glyphs, PlateIsARoundedSquareWithRadiusOfAQuarter) {
  const std::uint32_t h = 16;
  auto px = square(h, 0);
  const theme::Color accent = rgb(0x1C, 0x8C, 0x8C);
  icons::compose_glyph_pixels(px, h, rgb(0, 0, 0), 255, true, accent);
  // Corners are cut away, the edges' middles and the centre are full plate.
  for (auto [x, y] : {std::pair{0u, 0u}, {15u, 0u}, {0u, 15u}, {15u, 15u}}) EXPECT_EQ(at(px, h, x, y)[3], 0);
  EXPECT_EQ(at(px, h, 8, 8)[3], icons::PLATE_OPACITY);
  EXPECT_EQ(at(px, h, 0, 8)[3], icons::PLATE_OPACITY);
  EXPECT_EQ(at(px, h, 8, 0)[3], icons::PLATE_OPACITY);
  // The radius is 4: on the diagonal the fourth pixel is inside, the first is not.
  EXPECT_EQ(at(px, h, 3, 3)[3], icons::PLATE_OPACITY);
  // The edge is anti-aliased: a pixel on the arc is partly covered.
  const std::uint8_t edge = at(px, h, 1, 1)[3];
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, icons::PLATE_OPACITY);
  // Plate colour premultiplied: blue = (140 * 0x8C / 255) * 255 / 255.
  EXPECT_EQ(at(px, h, 8, 8)[0], 140 * 0x8C / 255);
  EXPECT_EQ(at(px, h, 8, 8)[1], 140 * 0x8C / 255);
  EXPECT_EQ(at(px, h, 8, 8)[2], 140 * 0x1C / 255);
}

TEST(Glyphs, GlyphOverPlateKeepsChannelsWithinAlpha) {
  const std::uint32_t h = 16;
  auto px = square(h, 0);
  for (std::uint32_t x = 4; x < 12; ++x) {
    std::uint8_t* p = px.data() + (8 * h + x) * 4;
    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x * 20);
  }
  icons::compose_glyph_pixels(px, h, rgb(0xE8, 0xE8, 0xE8), 255, true, rgb(0x4C, 0xC2, 0xC2));
  for (std::size_t i = 0; i < px.size(); i += 4) {
    EXPECT_LE(px[i], px[i + 3]);
    EXPECT_LE(px[i + 1], px[i + 3]);
    EXPECT_LE(px[i + 2], px[i + 3]);
  }
  // The glyph's alpha plus the plate's share of what the glyph leaves: A + P * (255 - A) / 255.
  const std::uint32_t a = 11 * 20;  // x = 11
  EXPECT_EQ(at(px, h, 11, 8)[3], a + 140 * (255 - a) / 255);
}

TEST(Glyphs, ShortBufferIsLeftAlone) {
  std::vector<std::uint8_t> px(10, 255);
  icons::compose_glyph_pixels(px, 16, 0, 255, false, 0);
  EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](std::uint8_t b) { return b == 255; }));
}

TEST(Glyphs, IconKeysOrderAndCompareByAllFields) {
  const icons::IconKey a{3, 16, 0x111111, 255};
  EXPECT_EQ(a, (icons::IconKey{3, 16, 0x111111, 255}));
  EXPECT_NE(a, (icons::IconKey{3, 16, 0x111111, icons::CHECKED_VARIANT}));
  EXPECT_NE(a, (icons::IconKey{3, 24, 0x111111, 255}));
  EXPECT_LT((icons::IconKey{2, 99, 0, 0}), a);
}

}  // namespace
