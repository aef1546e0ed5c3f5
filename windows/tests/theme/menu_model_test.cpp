/*
 * Checks the menu tables as plain data, without opening a window or building a real menu. The
 * tests take a layout or entry list from the model and compare ids, texts and order with literals,
 * so an edit to a label, shortcut or position has to be made here too. The bar's layout holds just
 * the place of a submenu; the entries for filter, recents, status and priority come from functions
 * of their own and are tested separately. The icon tests join the layout to the glyph table, so a
 * change in either one can break them.
 */
#include "windows/src/theme/menu_model.h"

#include <gtest/gtest.h>

#include "windows/src/theme/glyphs.h"

namespace {

using menus::EntryKind;

// The menu bar as "id text" lines per popup ("-" for separators, "> text" for submenus).
std::vector<std::string> lines(const menus::TopMenu& top) {
  std::vector<std::string> out;
  for (const auto& e : top.entries) {
    switch (e.kind) {
      case EntryKind::Item:
        // The shortcut sits after a tab inside the text itself, so it is compared together with
        // the label.
        out.push_back(std::to_string(e.id) + " " + std::string(e.text));
        break;
      case EntryKind::Separator:
        out.push_back("-");
        break;
      case EntryKind::Submenu:
        // A submenu's kind and icon don't appear in the line; SubmenusAndTheirIcons looks at
        // those.
        out.push_back("> " + std::string(e.text));
        break;
    }
  }
  return out;
}

TEST(MenuModel, MenuBarPopupsInOrder) {
  const auto layout = menus::main_menu_layout();
  // ASSERT ends the test here on a wrong size, since the loop below would otherwise index past the
  // end of a shorter layout.
  ASSERT_EQ(layout.size(), 6u);
  const char* names[] = {"&File", "&Edit", "&View", "&Item", "&Repository", "&Help"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(layout[i].text, names[i]);
}

TEST(MenuModel, FileAndEditTexts) {
  const auto layout = menus::main_menu_layout();
  // Position in the popup is what counts, not the id: 1006 and 1008 stand before 1002 here, and
  // 1209 before 1208 in the Edit popup.
  EXPECT_EQ(lines(layout[0]),
            (std::vector<std::string>{"1001 &Open Repository\u2026\tCtrl+O", "> Recent &Repositories",
                                      "1006 Add to &Favorites\tCtrl+D", "1008 Show Repository in &Explorer", "-",
                                      "1002 &Save\tCtrl+S", "1003 &Close Tab\tCtrl+W", "-",
                                      "1004 Se&ttings\u2026\tCtrl+,", "-", "1005 E&xit"}));
  EXPECT_EQ(lines(layout[1]),
            (std::vector<std::string>{"1201 &Undo\tCtrl+Z", "1202 &Redo\tCtrl+Y", "-", "1203 Cu&t\tCtrl+X",
                                      "1204 &Copy\tCtrl+C", "1205 &Paste\tCtrl+V", "1206 Select &All\tCtrl+A", "-",
                                      "1207 &Find\u2026\tCtrl+F", "1209 Find &Next\tF3", "1208 R&eplace\u2026\tCtrl+H",
                                      "-", "1210 Toggle Check&box\tCtrl+Enter", "1211 Add Attac&hment\u2026"}));
}

TEST(MenuModel, ViewItemRepositoryHelpTexts) {
  const auto layout = menus::main_menu_layout();
  EXPECT_EQ(lines(layout[2]),
            (std::vector<std::string>{"1301 &Source", "1302 S&plit\tCtrl+Shift+/", "1303 Pre&view\tCtrl+/", "-",
                                      "1312 &Document", "1311 &Attachments\tCtrl+Shift+A", "-",
                                      "1306 &Hide Done Items\tCtrl+Alt+D", "> &Filter", "-",
                                      "1310 A&ssistant\tCtrl+Shift+L", "1007 &Refresh\tF5"}));
  EXPECT_EQ(
      lines(layout[3]),
      (std::vector<std::string>{
          "1401 New &Feature\tCtrl+N", "1402 New &Bug\tCtrl+Shift+B", "1403 New &Task\tCtrl+Shift+T", "-",
          "1404 &Approve for Implementation\tCtrl+Alt+A", "1405 &Revoke Approval", "1406 Mark as &Verified\tCtrl+Alt+V",
          "-", "> &Status", "> &Priority", "-", "1410 &Complete with AI\tCtrl+Alt+I", "1414 E&xpand Spec\tCtrl+Alt+E",
          "1411 Check &Progress\tCtrl+Alt+P", "1412 Check F&older", "-", "1409 New &ID for Newer Duplicates\u2026",
          "1408 Show in &Explorer"}));
  EXPECT_EQ(lines(layout[4]),
            (std::vector<std::string>{"1501 &Set Up\u2026", "1502 &Move plans/ to .plans/", "1407 Open &Spec"}));
  EXPECT_EQ(lines(layout[5]), (std::vector<std::string>{"1601 &Third-Party Licenses", "1602 &About Scrivana"}));
}

TEST(MenuModel, SubmenusAndTheirIcons) {
  const auto layout = menus::main_menu_layout();
  int submenus = 0;
  for (const auto& top : layout) {
    for (const auto& e : top.entries) {
      if (e.kind != EntryKind::Submenu) continue;
      ++submenus;
      // Only the Filter submenu carries an icon (Hide Done Items' funnel).
      EXPECT_EQ(e.submenu_icon, e.submenu == menus::SubmenuKind::Filter ? 6 : 255) << e.text;
    }
  }
  // Recent Repositories, Filter, Status and Priority. Without this count the loop would also pass
  // on a layout that has no submenus.
  EXPECT_EQ(submenus, 4);
  const auto filter = menus::filter_entries();
  ASSERT_EQ(filter.size(), 3u);
  EXPECT_EQ(filter[0].id, 1307);
  EXPECT_EQ(filter[0].text, "&All");
  EXPECT_EQ(filter[1].text, "&Open");
  EXPECT_EQ(filter[2].id, 1309);
  EXPECT_EQ(filter[2].text, "&Done");
}

TEST(MenuModel, ThirtyTwoMenuBarItemsCarryIcons) {
  int with_icon = 0;
  for (const auto& top : menus::main_menu_layout()) {
    for (const auto& e : top.entries) {
      // The kind is tested first, so separators and submenus never reach the icon lookup. The
      // popups list 7, 11, 8, 12, 3 and 2 items, 43 together, which leaves 11 without an icon.
      if (e.kind == EntryKind::Item && icons::command_icon(e.id) != icons::NO_ICON) ++with_icon;
    }
  }
  EXPECT_EQ(with_icon, 32);
}

TEST(MenuModel, NewItemEntries) {
  const auto entries = menus::new_item_entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "New &Feature\tCtrl+N");
  EXPECT_EQ(entries[1].id, 1402);
  EXPECT_EQ(entries[2].text, "New &Task\tCtrl+Shift+T");
  // The three commands share one icon, so an icon index can't be turned back into a command id.
  for (const auto& e : entries) EXPECT_EQ(icons::command_icon(e.id), 0);
}

TEST(MenuModel, RecentTextsDoubleAmpersandsAndNumberFromOne) {
  // The index counts from zero but the shown digit from one, and the tenth entry wraps to 0: index
  // 8 gives 9, index 9 gives 0. Ampersands in the path are doubled because a menu takes a single
  // one as the mark of the access key.
  EXPECT_EQ(menus::recent_item_text(0, "C:\\R&D"), "&1 C:\\R&&D");
  EXPECT_EQ(menus::recent_item_text(8, "x"), "&9 x");
  // Doubling goes character by character: a pair already in the path becomes four, so that the
  // menu shows two again.
  EXPECT_EQ(menus::recent_item_text(9, "a&&b"), "&0 a&&&&b");
}

TEST(MenuModel, RecentEntriesStopAtTen) {
  EXPECT_TRUE(menus::recent_entries({}).empty());
  std::vector<std::string> paths;
  // Eleven paths are one more than fits; the last, repo10, has to be dropped. Ids run from 1100 by
  // position, which makes 1109 the highest.
  for (int i = 0; i < 11; ++i) paths.push_back("C:\\repo" + std::to_string(i));
  const auto entries = menus::recent_entries(paths);
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries.front(), (menus::CommandText{1100, "&1 C:\\repo0"}));
  EXPECT_EQ(entries.back(), (menus::CommandText{1109, "&0 C:\\repo9"}));
}

TEST(MenuModel, StatusEntriesFollowTheTypesLists) {
  auto words = [](ItemType type) {
    std::vector<std::string> out;
    // Numbering restarts at 1450 for each type, so an id means nothing without the type: 1451 is
    // planned for a feature, confirmed for a bug and in-progress for a task.
    std::uint16_t id = 1450;
    for (const auto& e : menus::status_entries(type)) {
      // EXPECT is needed here because ASSERT can't be used in a lambda that returns a value.
      EXPECT_EQ(e.id, id++);
      out.push_back(e.text);
    }
    return out;
  };
  EXPECT_EQ(words(ItemType::Feature),
            (std::vector<std::string>{"proposed", "planned", "in-progress", "partial", "done", "dropped"}));
  EXPECT_EQ(words(ItemType::Bug), (std::vector<std::string>{"open", "confirmed", "in-progress", "fixed", "verified",
                                                            "wont-fix", "duplicate"}));
  EXPECT_EQ(words(ItemType::Task), (std::vector<std::string>{"todo", "in-progress", "done", "dropped"}));
}

TEST(MenuModel, PriorityEntries) {
  EXPECT_EQ(menus::priority_entries(),
            (std::vector<menus::CommandText>{{1480, "low"}, {1481, "medium"}, {1482, "high"}, {1483, "critical"}}));
}

}  // namespace
