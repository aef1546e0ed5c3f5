/*
 * Checks the theme's colour tables and size arithmetic with plain values, without fonts, brushes
 * or a device context. Callers pass the palette, mode and dpi in, so the functions give the same
 * answer whatever the system is set to. The expected numbers are worked out by hand, and the
 * interesting cases are the ones with a remainder or a negative size.
 */
#include "windows/src/theme/palette.h"

#include <gtest/gtest.h>

namespace {

using theme::rgb;

TEST(Palette, LightAndDarkColoursAreTheTables) {
  EXPECT_EQ(theme::LIGHT_PALETTE.window, rgb(0xF9, 0xF9, 0xF9));
  EXPECT_EQ(theme::LIGHT_PALETTE.accent, rgb(0x1C, 0x8C, 0x8C));
  EXPECT_EQ(theme::LIGHT_PALETTE.error, rgb(0xC4, 0x1B, 0x2B));
  EXPECT_EQ(theme::DARK_PALETTE.window, rgb(0x20, 0x20, 0x20));
  EXPECT_EQ(theme::DARK_PALETTE.text, rgb(0xE8, 0xE8, 0xE8));
  EXPECT_EQ(theme::DARK_PALETTE.tint, rgb(0x2A, 0x4A, 0x50));
  EXPECT_EQ(theme::DARK_PALETTE.warm, rgb(0x4A, 0x3A, 0x20));
  // COLORREF order: red in the low byte.
  EXPECT_EQ(rgb(0x12, 0x34, 0x56), 0x00563412u);
  // Comparing addresses shows that the caller gets the shared table itself and not a copy.
  EXPECT_EQ(&theme::palette_for(true), &theme::DARK_PALETTE);
  EXPECT_EQ(&theme::palette_for(false), &theme::LIGHT_PALETTE);
}

TEST(Palette, SurfaceKindsTakeTheirColour) {
  const auto& p = theme::LIGHT_PALETTE;
  EXPECT_EQ(theme::surface_color(p, theme::SurfaceKind::Window), p.window);
  EXPECT_EQ(theme::surface_color(p, theme::SurfaceKind::Panel), p.panel);
  EXPECT_EQ(theme::surface_color(p, theme::SurfaceKind::Surface), p.surface);
  EXPECT_EQ(theme::surface_color(p, theme::SurfaceKind::Warm), p.warm);
  EXPECT_EQ(theme::surface_color(p, theme::SurfaceKind::Border), p.border);
}

struct ScaleCase {
  std::int32_t px;
  std::uint32_t dpi;
  std::int32_t expected;
};

// The rule is px * dpi / 96 with the fraction cut off: 7 at 120 dpi is 8.75 and gives 8, and -5 at
// 144 dpi is -7.5 and gives -7, where rounding down would give -8. As dpi is unsigned, a negative
// px must be multiplied in a signed type or it would wrap to a huge number.
TEST(Palette, ScaleTruncatesTowardZero) {
  const ScaleCase cases[] = {
      {26, 96, 26},    {26, 144, 39}, {-5, 144, -7}, {16, 144, 24}, {420, 144, 630},
      {128, 144, 192}, {1, 120, 1},   {-1, 120, -1}, {0, 144, 0},   {7, 120, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(theme::scale_for_dpi(c.px, c.dpi), c.expected) << c.px << " at " << c.dpi;
  }
}

// The height is points * dpi / 72, cut off and negated: 8 points at 96 dpi are 10.67 and give -10,
// not -11. A negative height makes GDI match the character height instead of the cell height.
TEST(Palette, FontHeightsFollowPointsAndDpi) {
  EXPECT_EQ(theme::font_height(9, 96), -12);
  EXPECT_EQ(theme::font_height(9, 120), -15);
  EXPECT_EQ(theme::font_height(9, 144), -18);
  EXPECT_EQ(theme::font_height(13, 96), -17);
  EXPECT_EQ(theme::font_height(8, 96), -10);
  EXPECT_EQ(theme::font_height(10, 96), -13);
}

TEST(Palette, StatusColoursByWord) {
  struct Case {
    const char* word;
    theme::Color light;
    theme::Color dark;
  };
  // Words that share a meaning share a colour, and a word without a colour of its own falls back
  // to the secondary text colour of the palette passed in.
  const Case cases[] = {
      {"done", rgb(0x10, 0x7C, 0x10), rgb(0x6E, 0xD2, 0x78)},
      {"fixed", rgb(0x10, 0x7C, 0x10), rgb(0x6E, 0xD2, 0x78)},
      {"verified", rgb(0x10, 0x7C, 0x10), rgb(0x6E, 0xD2, 0x78)},
      {"planned", rgb(0x00, 0x5F, 0xB8), rgb(0x6E, 0xAA, 0xFF)},
      {"confirmed", rgb(0x00, 0x5F, 0xB8), rgb(0x6E, 0xAA, 0xFF)},
      {"partial", rgb(0x96, 0x73, 0x00), rgb(0xE6, 0xC8, 0x5A)},
      {"in-progress", rgb(0xC4, 0x62, 0x00), rgb(0xFF, 0xAA, 0x50)},
      {"dropped", rgb(0x82, 0x82, 0x82), rgb(0x8C, 0x8C, 0x8C)},
      {"wont-fix", rgb(0x82, 0x82, 0x82), rgb(0x8C, 0x8C, 0x8C)},
      {"duplicate", rgb(0x82, 0x82, 0x82), rgb(0x8C, 0x8C, 0x8C)},
      {"proposed", theme::LIGHT_PALETTE.text_secondary, theme::DARK_PALETTE.text_secondary},
      {"open", theme::LIGHT_PALETTE.text_secondary, theme::DARK_PALETTE.text_secondary},
      {"todo", theme::LIGHT_PALETTE.text_secondary, theme::DARK_PALETTE.text_secondary},
      {"", theme::LIGHT_PALETTE.text_secondary, theme::DARK_PALETTE.text_secondary},
      // Case-sensitive, whole word.
      {"Done", theme::LIGHT_PALETTE.text_secondary, theme::DARK_PALETTE.text_secondary},
      {"done ", theme::LIGHT_PALETTE.text_secondary, theme::DARK_PALETTE.text_secondary},
  };
  for (const auto& c : cases) {
    // The quotes in the message make the empty word and the trailing blank visible when a case
    // fails.
    EXPECT_EQ(theme::status_color_for(c.word, false, theme::LIGHT_PALETTE), c.light) << '"' << c.word << '"';
    EXPECT_EQ(theme::status_color_for(c.word, true, theme::DARK_PALETTE), c.dark) << '"' << c.word << '"';
  }
}

TEST(Palette, FaceNamesCompareAsciiCaseInsensitivelyAtEqualLength) {
  EXPECT_TRUE(theme::face_matches(u"Segoe UI", u"Segoe UI"));
  EXPECT_TRUE(theme::face_matches(u"SEGOE ui", u"Segoe UI"));
  // A longer name that begins with the wanted one is a different face, so a prefix must not match.
  EXPECT_FALSE(theme::face_matches(u"Segoe UI Variable Text", u"Segoe UI"));
  EXPECT_FALSE(theme::face_matches(u"Liberation Sans", u"Segoe UI"));
  EXPECT_FALSE(theme::face_matches(u"", u"Segoe UI"));
  // Only ASCII letters fold: U+00C4 and U+00E4 stay different.
  EXPECT_FALSE(theme::face_matches(u"\u00C4", u"\u00E4"));
}

}  // namespace
