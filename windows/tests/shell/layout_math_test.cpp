/*
 * Pins down the pixel arithmetic of the window layout with worked rectangles, given as x, y, width
 * and height. Design sizes are for 96 dpi, and s(n) below means n * dpi / 96 with the fraction cut
 * off. layout_frame divides the client area into bars, panels and splitters, while layout_sidebar
 * and layout_items_panel place the contents of one panel in coordinates starting at 0.
 */
#include "windows/src/shell/layout_math.h"

#include <gtest/gtest.h>

namespace {

using shell::FrameInput;
using shell::Rect;

TEST(LayoutFrame, DefaultWindowAt96Dpi) {
  const auto l = shell::layout_frame({.width = 1400, .height = 900, .dpi = 96});
  EXPECT_EQ(l.rebar, (Rect{0, 0, 1400, 40}));  // bar height 0: s(40)
  EXPECT_FALSE(l.banner_shown);
  EXPECT_EQ(l.status_bar, (Rect{0, 876, 1400, 24}));
  // The status bar is divided from the right in sixths of the width: 1400 / 6 = 233, so the parts
  // start at 1167 and 934. The message ends s(10) before that, with a width of 934 - 20 = 914.
  EXPECT_EQ(l.status_message, (Rect{10, 4, 914, 18}));
  EXPECT_EQ(l.preview_status, (Rect{934, 4, 233, 18}));
  EXPECT_EQ(l.item_count, (Rect{1167, 4, 223, 18}));
  EXPECT_EQ(l.sidebar, (Rect{0, 40, 240, 836}));
  EXPECT_EQ(l.splitter_190, (Rect{240, 40, 6, 836}));
  EXPECT_EQ(l.items, (Rect{246, 40, 360, 836}));
  EXPECT_EQ(l.splitter_191, (Rect{606, 40, 6, 836}));
  // The document takes what is left: 240 + 6 + 360 + 6 = 612, and 1400 - 612 = 788.
  EXPECT_EQ(l.document, (Rect{612, 40, 788, 836}));
  EXPECT_FALSE(l.assistant_shown);
  EXPECT_EQ(l.assistant, (Rect{}));
}

TEST(LayoutFrame, BannerWithActionAt120Dpi) {
  const auto l =
      shell::layout_frame({.width = 1400, .height = 900, .dpi = 120, .banner_shown = true, .banner_action = true});
  EXPECT_EQ(l.rebar, (Rect{0, 0, 1400, 50}));
  EXPECT_TRUE(l.banner_shown);
  EXPECT_EQ(l.banner, (Rect{0, 50, 1400, 50}));
  EXPECT_EQ(l.banner_text, (Rect{15, 12, 1105, 27}));
  EXPECT_TRUE(l.banner_action_shown);
  EXPECT_EQ(l.banner_action, (Rect{1135, 6, 200, 37}));
  EXPECT_EQ(l.banner_dismiss, (Rect{1343, 6, 42, 37}));
  EXPECT_EQ(l.status_bar, (Rect{0, 870, 1400, 30}));
  // Each size is scaled on its own and then cut. The left margin s(10) is 12, but both margins
  // together are s(20) = 25, not 24, so the width is 934 - 25 = 909.
  EXPECT_EQ(l.status_message, (Rect{12, 5, 909, 22}));
  EXPECT_EQ(l.item_count, (Rect{1167, 5, 221, 22}));
  EXPECT_EQ(l.sidebar, (Rect{0, 100, 300, 770}));
  // The splitter s(6) is 7.5 cut to 7, which puts the list at 300 + 7.
  EXPECT_EQ(l.items, (Rect{307, 100, 450, 770}));
  EXPECT_EQ(l.document, (Rect{764, 100, 636, 770}));
}

TEST(LayoutFrame, MessageBannerHasNoActionButton) {
  const auto l = shell::layout_frame({.width = 1000, .height = 700, .dpi = 96, .banner_shown = true});
  EXPECT_TRUE(l.banner_shown);
  EXPECT_FALSE(l.banner_action_shown);
  EXPECT_EQ(l.sidebar.y, 80);  // rebar 40 + banner 40
}

TEST(LayoutFrame, AssistantAt144Dpi) {
  const auto l = shell::layout_frame(
      {.width = 2100, .height = 1350, .dpi = 144, .rebar_bar_height = 0, .assistant_visible = true});
  EXPECT_EQ(l.rebar, (Rect{0, 0, 2100, 60}));
  EXPECT_EQ(l.status_bar, (Rect{0, 1314, 2100, 36}));
  EXPECT_EQ(l.status_message, (Rect{15, 6, 1370, 27}));
  EXPECT_EQ(l.preview_status, (Rect{1400, 6, 350, 27}));
  EXPECT_EQ(l.item_count, (Rect{1750, 6, 335, 27}));
  EXPECT_EQ(l.sidebar, (Rect{0, 60, 360, 1254}));
  EXPECT_EQ(l.splitter_190, (Rect{360, 60, 9, 1254}));
  EXPECT_EQ(l.items, (Rect{369, 60, 540, 1254}));
  EXPECT_EQ(l.splitter_191, (Rect{909, 60, 9, 1254}));
  // The assistant and its splitter are taken off the right edge first: 2100 - 540 - 9 = 1551, and
  // 1551 - 918 = 633.
  EXPECT_EQ(l.document, (Rect{918, 60, 633, 1254}));
  EXPECT_TRUE(l.assistant_shown);
  EXPECT_EQ(l.splitter_192, (Rect{1551, 60, 9, 1254}));
  EXPECT_EQ(l.assistant, (Rect{1560, 60, 540, 1254}));
}

TEST(LayoutFrame, StoredWidthsClampedAt192Dpi) {
  // 50 is below the sidebar's floor s(150) = 300; 2000 above the list's cap W/2 = 600.
  const auto l = shell::layout_frame(
      {.width = 1200, .height = 800, .dpi = 192, .rebar_bar_height = 70, .sidebar_width = 50, .list_width = 2000});
  EXPECT_EQ(l.rebar, (Rect{0, 0, 1200, 70}));  // the bar's own height wins when positive
  EXPECT_EQ(l.sidebar, (Rect{0, 70, 300, 682}));
  EXPECT_EQ(l.splitter_190, (Rect{300, 70, 12, 682}));
  EXPECT_EQ(l.items, (Rect{312, 70, 600, 682}));
  // The document panel keeps its floor s(200) even past the window's edge.
  EXPECT_EQ(l.document, (Rect{924, 70, 400, 682}));
}

// No widths are given, so the defaults 240 and 360 apply and are cut to the window's shares. Only
// 88 pixels would remain for the document, so its floor of 200 takes over.
TEST(LayoutFrame, NarrowWindowSharesBeatStoredWidths) {
  const auto l = shell::layout_frame({.width = 600, .height = 500, .dpi = 96});
  EXPECT_EQ(l.sidebar.width, 200);  // W/3
  EXPECT_EQ(l.items.width, 300);    // W/2
  EXPECT_EQ(l.document.width, 200);
}

TEST(LayoutFrame, NarrowWindowWithAssistantKeepsDocumentFloor) {
  const auto l = shell::layout_frame({.width = 900, .height = 600, .dpi = 96, .assistant_visible = true});
  EXPECT_EQ(l.sidebar.width, 240);
  EXPECT_EQ(l.items.width, 360);
  EXPECT_EQ(l.document, (Rect{612, 40, 200, 536}));
  // The assistant panel takes what is left: 900 - 612 - 200 - 6.
  EXPECT_EQ(l.assistant, (Rect{818, 40, 82, 536}));
}

// One side of zero or less is enough to leave the rectangles empty, even if the other is valid.
TEST(LayoutFrame, EmptyClientPlacesNothing) {
  EXPECT_EQ(shell::layout_frame({.width = 0, .height = 900}).rebar, (Rect{}));
  EXPECT_EQ(shell::layout_frame({.width = 900, .height = -3}).sidebar, (Rect{}));
}

TEST(LayoutSidebar, TabsAndListsAt96And144) {
  const auto a = shell::layout_sidebar(240, 836, 96);
  EXPECT_EQ(a.tabs, (Rect{0, 0, 240, 32}));
  // The margins are uneven: 4 on the left but 2 on the right, so the width is 240 - 6.
  EXPECT_EQ(a.list, (Rect{4, 36, 234, 796}));
  const auto b = shell::layout_sidebar(360, 1254, 144);
  EXPECT_EQ(b.tabs, (Rect{0, 0, 360, 48}));
  EXPECT_EQ(b.list, (Rect{6, 54, 351, 1194}));
}

TEST(LayoutItemsPanel, ButtonsDividerAndListAt96) {
  const auto l =
      shell::layout_items_panel({.width = 360, .height = 836, .dpi = 96, .icon_font = true, .widest_caption = 100});
  // Three buttons share the width without the side margins of 8 and two gaps of 6: (360 - 28) / 3
  // = 110, cut down. The next one starts 116 further on.
  EXPECT_EQ(l.buttons[0], (Rect{8, 6, 110, 30}));
  EXPECT_EQ(l.buttons[1], (Rect{124, 6, 110, 30}));
  EXPECT_EQ(l.buttons[2], (Rect{240, 6, 110, 30}));
  EXPECT_TRUE(l.icons_only);  // 110 < 100 + 16 + 24
  EXPECT_EQ(l.divider, (Rect{0, 42, 360, 1}));
  EXPECT_EQ(l.label, (Rect{10, 53, 40, 20}));
  // The filter's height reaches from 48 to 348, well over the list that starts at 79, so these two
  // rectangles overlap.
  EXPECT_EQ(l.filter, (Rect{52, 48, 140, 300}));
  EXPECT_EQ(l.list, (Rect{0, 79, 360, 757}));
}

TEST(LayoutItemsPanel, CaptionsWhenRoomyOrWithoutIconFont) {
  EXPECT_FALSE(
      shell::layout_items_panel({.width = 600, .height = 500, .dpi = 96, .icon_font = true, .widest_caption = 100})
          .icons_only);  // B = 184
  // The buttons are too narrow for the caption here as well, but without an icon font there is
  // nothing to show instead.
  EXPECT_FALSE(
      shell::layout_items_panel({.width = 200, .height = 500, .dpi = 96, .icon_font = false, .widest_caption = 100})
          .icons_only);
}

// The line is s(1): 1.5 is cut to 1 at 144 dpi, and it reaches 2 at 192.
TEST(LayoutItemsPanel, DividerThicknessFollowsDpi) {
  EXPECT_EQ(shell::layout_items_panel({.width = 400, .height = 600, .dpi = 144}).divider.height, 1);
  EXPECT_EQ(shell::layout_items_panel({.width = 400, .height = 600, .dpi = 192}).divider.height, 2);
  // Buttons never get narrower than s(32).
  EXPECT_EQ(shell::layout_items_panel({.width = 50, .height = 600, .dpi = 96}).buttons[2], (Rect{84, 6, 32, 30}));
}

}  // namespace
