/*
 * Checks the arithmetic that turns splitter positions in pixels into sizes at 96 dpi, and the
 * limits put on those sizes. Lengths are scaled by 96 / dpi with the fraction cut off, while the
 * split between panes is a fraction from 0.15 to 0.85. The functions take plain numbers, so no
 * window is needed.
 */
#include "windows/src/shell/splitter_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(SplitterMath, ComposerClamp) {
  struct Case {
    std::int64_t value;
    std::int32_t maximum;
    std::int32_t expected;
  };
  const Case cases[] = {
      {30, 300, 56}, {500, 300, 300}, {200, 300, 200}, {100, 40, 56},  // a maximum below 57 means 56
      {100, 56, 56}, {100, 57, 57},   {-9, 300, 56},   {56, 300, 56},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::clamp_composer_height(c.value, c.maximum), c.expected) << c.value << " max " << c.maximum;
  }
}

TEST(SplitterMath, SidebarListAndAssistantWidths) {
  EXPECT_EQ(shell::sidebar_width_for(-5, 96), 0);
  EXPECT_EQ(shell::sidebar_width_for(300, 96), 300);
  EXPECT_EQ(shell::sidebar_width_for(300, 144), 200);
  EXPECT_EQ(shell::sidebar_width_for(301, 144), 200);  // 200.67 truncated
  // 700 - 300 - s(6) = 391 at 144 dpi: 260.67 -> 260.
  EXPECT_EQ(shell::list_width_for(700, 300, 144), 260);
  // 100 - 300 - 6 is negative, which gives 0 rather than a negative width.
  EXPECT_EQ(shell::list_width_for(100, 300, 96), 0);
  // 1400 - 1000 - 6 = 394: the splitter's own 6 pixels belong to neither side.
  EXPECT_EQ(shell::assistant_width_for(1000, 1400, 96), 394);
  EXPECT_EQ(shell::assistant_width_for(1500, 1400, 96), 0);
  EXPECT_EQ(shell::assistant_width_for(1500, 2100, 144), 394);  // 2100 - 1509 = 591 -> 394
}

TEST(SplitterMath, SplitFractionClamped) {
  // (503 - 100) / (906 - 100) = 403 / 806 = 0.5.
  EXPECT_DOUBLE_EQ(shell::split_fraction_for(503, 100, 906), 0.5);
  EXPECT_DOUBLE_EQ(shell::split_fraction_for(0, 100, 906), 0.15);
  EXPECT_DOUBLE_EQ(shell::split_fraction_for(5000, 100, 906), 0.85);
  EXPECT_DOUBLE_EQ(shell::split_fraction_for(350, 100, 1100), 0.25);
  // A page narrower than 2 pixels counts as 1 wide.
  EXPECT_DOUBLE_EQ(shell::split_fraction_for(10, 10, 11), 0.15);
}

TEST(SplitterMath, ComposerHeightFromDrag) {
  // 800 - (18 + 6 + 2 + 10 + 30 + 6 + 500) = 228.
  EXPECT_EQ(shell::composer_height_for(500, 800, 96, 300), 228);
  EXPECT_EQ(shell::composer_height_for(500, 800, 96, 200), 200);
  // The minimum of 56 wins over a smaller maximum, here 40.
  EXPECT_EQ(shell::composer_height_for(500, 800, 96, 40), 56);
  // 800 - 72 - 780 = -52, which the minimum raises to 56.
  EXPECT_EQ(shell::composer_height_for(780, 800, 96, 300), 56);
  // At 144 dpi the parts scale one by one: 27 + 9 + 3 + 15 + 45 + 9 = 108; 1200 - 708 = 492 -> 328.
  EXPECT_EQ(shell::composer_height_for(600, 1200, 144, 400), 328);
}

// Halves go up, so 2.5 gives 3 and not the even 2. NaN and infinities are covered because
// converting them straight to an integer is undefined in C++.
TEST(SplitterMath, RequestedHeightRounding) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {70.5, 71},
      {70.4, 70},
      {2.5, 3},
      {0.5, 1},
      {10, 10},
      {-5, 0},
      {-0.4, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e12, 2147483647},
      {2147483647.4, 2147483647},
      {std::numeric_limits<double>::infinity(), 2147483647},
      {-std::numeric_limits<double>::infinity(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::requested_height(c.value), c.expected) << c.value;
}

}  // namespace
