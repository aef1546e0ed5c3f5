/*
 * Checks the result lines of the three UI checks W1 to W3: PASS or FAIL, the code, the title and,
 * on failure, a colon and the reason. The checks get plain values and lists, so no real menu,
 * toolbar or font is needed.
 */
#include "windows/src/shell/ui_check_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using entry::MenuIconItem;
using entry::ToolbarButtonInfo;

// Ids count up from 1001, so the item at index 4 is command 1005.
std::vector<MenuIconItem> menu_items(std::size_t count, bool bitmaps) {
  std::vector<MenuIconItem> items;
  for (std::size_t i = 0; i < count; ++i) items.push_back({static_cast<std::uint16_t>(1001 + i), bitmaps});
  return items;
}

TEST(UiCheckRules, IconFont) {
  EXPECT_EQ(entry::format_ui_check(entry::icon_font_check(true)), "PASS W1 Icon font present");
  EXPECT_EQ(entry::format_ui_check(entry::icon_font_check(false)),
            "FAIL W1 Icon font present: neither Segoe Fluent Icons nor Segoe MDL2 Assets is installed");
}

TEST(UiCheckRules, MenuIconsCountFirstThenBitmaps) {
  // Twenty items are just enough; nineteen fail.
  EXPECT_EQ(entry::format_ui_check(entry::menu_icon_check(menu_items(20, true))), "PASS W2 Menu items show icons");
  EXPECT_EQ(entry::format_ui_check(entry::menu_icon_check(menu_items(19, true))),
            "FAIL W2 Menu items show icons: only 19 items with icons found");
  // With too few items the count message wins, bitmaps or not.
  EXPECT_EQ(entry::format_ui_check(entry::menu_icon_check(menu_items(3, false))),
            "FAIL W2 Menu items show icons: only 3 items with icons found");
  EXPECT_EQ(entry::format_ui_check(entry::menu_icon_check({})),
            "FAIL W2 Menu items show icons: only 0 items with icons found");
  auto items = menu_items(22, true);
  // Index 4 is cleared before index 1, yet the message follows the order of the items. With 23
  // items the count passes and the bitmaps are looked at.
  items[4].has_bitmap = false;
  items[1].has_bitmap = false;
  items.push_back({1408, false});
  EXPECT_EQ(entry::format_ui_check(entry::menu_icon_check(items)),
            "FAIL W2 Menu items show icons: no bitmap on commands 1002, 1005, 1408");
}

TEST(UiCheckRules, ToolbarImagesSkipSeparatorsAndKeepTheOrder) {
  // Unlike the menu check, an empty list passes.
  EXPECT_EQ(entry::format_ui_check(entry::toolbar_image_check({})), "PASS W3 Toolbar buttons show icons");
  EXPECT_EQ(entry::format_ui_check(entry::toolbar_image_check({{1001, 0, false}, {0, -1, true}, {1400, 3, false}})),
            "PASS W3 Toolbar buttons show icons");
  // Image 0 is valid and any negative image counts as missing, except on a separator. Command -5
  // is printed with its sign.
  EXPECT_EQ(entry::format_ui_check(
                entry::toolbar_image_check({{1400, -1, false}, {0, -1, true}, {1001, -2, false}, {-5, -1, false}})),
            "FAIL W3 Toolbar buttons show icons: no image on commands 1400, 1001, -5");
}

}  // namespace
