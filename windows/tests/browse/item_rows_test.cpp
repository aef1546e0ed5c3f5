/*
 * Checks the functions that decide what the item list and the sidebar lists show: cell texts,
 * colours, count labels, context menus, remove commands and tree icons. No test here creates a
 * window; plain values go in and plain results are compared. Row colours take two steps: row_style
 * reduces an item to an ItemRowStyle, and cell_color picks from a vector of those by row and
 * column. Menus pass through texts(), so order, command ids and grey state are compared in one go.
 * The dark flag and the palette are separate arguments, and the tests pass them as matching pairs.
 */
#include "windows/src/browse/item_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using menus::MenuEntry;
using theme::DARK_PALETTE;
using theme::LIGHT_PALETTE;
using theme::rgb;

// Leaves status, priority, approval and the tick counts at their defaults, so each test sets just
// the fields it is about.
Item item(std::optional<std::string> id, std::string title) {
  Item i;
  i.id = std::move(id);
  i.title = std::move(title);
  return i;
}

TEST(ItemRows, CellTexts) {
  Item full = item("FEAT-0007", "Checkout");
  full.status = "in-progress";
  full.priority = "high";
  full.approved = TriState::Yes;
  full.checked = 2;
  full.total = 7;
  // With nothing but a title, the id cell shows a dash, the status, priority and progress cells
  // stay empty, and unset approval reads "no", the same as an explicit refusal.
  Item bare = item(std::nullopt, "Loose note");
  Item refused = item("BUG-0002", "Crash");
  refused.approved = TriState::No;
  Item none_ticked = item("TASK-0001", "Chore");
  // The total decides whether progress is shown: 0 of 3 gives "0/3", while a total left at its
  // default gives an empty cell.
  none_ticked.total = 3;

  using Row = std::array<std::string, items::COLUMN_COUNT>;
  EXPECT_EQ(items::row_cells(full), (Row{"FEAT-0007", "Checkout", "in-progress", "high", "\u2713 yes", "2/7"}));
  EXPECT_EQ(items::row_cells(bare), (Row{"\u2014", "Loose note", "", "", "no", ""}));
  EXPECT_EQ(items::row_cells(refused), (Row{"BUG-0002", "Crash", "", "", "no", ""}));
  EXPECT_EQ(items::row_cells(none_ticked), (Row{"TASK-0001", "Chore", "", "", "no", "0/3"}));
}

TEST(ItemRows, PriorityColoursComparedExactly) {
  struct Case {
    std::optional<std::string> word;
    theme::Color light;
    theme::Color dark;
  };
  // "High" and "high " get the normal text colour, so the word is matched without case folding or
  // trimming. "high" and "critical" have their own colour per theme; the others follow the
  // palette, "low" with the secondary text colour.
  const Case cases[] = {
      {"high", rgb(0xC4, 0x62, 0x00), rgb(0xFF, 0xAA, 0x50)},
      {"critical", rgb(0xC4, 0x1B, 0x2B), rgb(0xFF, 0x6E, 0x6E)},
      {"low", LIGHT_PALETTE.text_secondary, DARK_PALETTE.text_secondary},
      {"medium", LIGHT_PALETTE.text, DARK_PALETTE.text},
      {"High", LIGHT_PALETTE.text, DARK_PALETTE.text},
      {"high ", LIGHT_PALETTE.text, DARK_PALETTE.text},
      {std::nullopt, LIGHT_PALETTE.text, DARK_PALETTE.text},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(items::priority_color(c.word, false, LIGHT_PALETTE), c.light) << c.word.value_or("(none)");
    EXPECT_EQ(items::priority_color(c.word, true, DARK_PALETTE), c.dark) << c.word.value_or("(none)");
  }
}

TEST(ItemRows, RowStyles) {
  // The expected style holds the status colour, the priority colour and the approval flag, in that
  // order. Status and priority are coloured independently, so a finished item still shows its
  // critical priority.
  Item done = item("FEAT-0001", "A");
  done.status = "done";
  done.priority = "critical";
  done.approved = TriState::Yes;
  EXPECT_EQ(items::row_style(done, false, LIGHT_PALETTE),
            (items::ItemRowStyle{rgb(0x10, 0x7C, 0x10), rgb(0xC4, 0x1B, 0x2B), true}));
  EXPECT_EQ(items::row_style(done, true, DARK_PALETTE),
            (items::ItemRowStyle{rgb(0x6E, 0xD2, 0x78), rgb(0xFF, 0x6E, 0x6E), true}));
  // No status: the colour of the empty word, the secondary text colour; approval unset counts as no.
  const Item bare = item(std::nullopt, "B");
  EXPECT_EQ(items::row_style(bare, false, LIGHT_PALETTE),
            (items::ItemRowStyle{LIGHT_PALETTE.text_secondary, LIGHT_PALETTE.text, false}));
  Item refused = item("BUG-0001", "C");
  refused.approved = TriState::No;
  EXPECT_FALSE(items::row_style(refused, false, LIGHT_PALETTE).approved);
}

TEST(ItemRows, CellColoursByColumn) {
  // Every colour here is different, so a returned value shows which row and which field it was
  // taken from: rgb(7, 8, 9) can only be the status colour of row 1.
  const std::vector<items::ItemRowStyle> styles = {{rgb(1, 2, 3), rgb(4, 5, 6), true},
                                                   {rgb(7, 8, 9), rgb(10, 11, 12), false}};
  const auto light = [&](std::size_t row, std::size_t col) {
    return items::cell_color(styles, row, col, false, LIGHT_PALETTE);
  };
  // Columns 2 and 3 return the row's stored colours and column 4 turns the approval flag into a
  // colour. The other columns depend on the palette alone.
  EXPECT_EQ(light(0, 0), LIGHT_PALETTE.text_secondary);
  EXPECT_EQ(light(0, 1), LIGHT_PALETTE.text);
  EXPECT_EQ(light(0, 2), rgb(1, 2, 3));
  EXPECT_EQ(light(0, 3), rgb(4, 5, 6));
  EXPECT_EQ(light(0, 4), rgb(0x10, 0x7C, 0x10));  // approved: the colour of "done"
  EXPECT_EQ(light(0, 5), LIGHT_PALETTE.text_secondary);
  EXPECT_EQ(light(1, 4), LIGHT_PALETTE.text_secondary);  // not approved
  EXPECT_EQ(light(1, 2), rgb(7, 8, 9));
  EXPECT_EQ(light(1, 6), LIGHT_PALETTE.text);  // another column
  EXPECT_EQ(light(2, 2), LIGHT_PALETTE.text);  // a row beyond the styles
  EXPECT_EQ(items::cell_color(styles, 0, 4, true, DARK_PALETTE), rgb(0x6E, 0xD2, 0x78));
  EXPECT_EQ(items::cell_color(styles, 0, 0, true, DARK_PALETTE), DARK_PALETTE.text_secondary);
}

TEST(ItemRows, CountLabel) {
  EXPECT_EQ(items::count_label(0, ItemFilter::All), "0 items");
  // The noun is not adjusted to the number, so one item also reads "1 items". A filter other than
  // All puts its own word between the number and the noun.
  EXPECT_EQ(items::count_label(1, ItemFilter::All), "1 items");
  EXPECT_EQ(items::count_label(12, ItemFilter::Open), "12 open items");
  EXPECT_EQ(items::count_label(3, ItemFilter::Done), "3 done items");
}

// Flattens a menu so that a failed comparison prints it readably. A separator becomes "-", the New
// submenu "> &New", and a command its id and text, with " (grey)" added when disabled, as in "1006
// &Add Current Repository to Favorites (grey)". The ampersands and tabs of the menu text are kept.
std::vector<std::string> texts(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> out;
  for (const auto& e : menu) {
    switch (e.kind) {
      case MenuEntry::Kind::Separator:
        out.push_back("-");
        break;
      case MenuEntry::Kind::NewSubmenu:
        out.push_back("> " + e.text);
        break;
      case MenuEntry::Kind::Command:
        out.push_back(std::to_string(e.command) + " " + e.text + (e.enabled ? "" : " (grey)"));
        break;
    }
  }
  return out;
}

TEST(ItemListMenu, TextsForNoneOneAndSeveralItems) {
  // With nothing selected, New stands alone, without a separator before it.
  EXPECT_EQ(texts(menus::item_list_menu(0, false)), (std::vector<std::string>{"> &New"}));
  EXPECT_EQ(texts(menus::item_list_menu(1, false)), (std::vector<std::string>{
                                                        "1413 &Open",
                                                        "-",
                                                        "1404 &Approve for Implementation",
                                                        "1405 &Revoke Approval",
                                                        "-",
                                                        "1410 &Complete with AI",
                                                        "1411 Check &Progress",
                                                        "1408 Show in &Explorer",
                                                        "-",
                                                        "> &New",
                                                    }));
  // Without the flag, index 4 is the separator after Revoke Approval. With it, the verify command
  // is inserted there, directly behind the two approval commands.
  EXPECT_EQ(texts(menus::item_list_menu(1, true))[4], "1406 Mark as &Verified");
  // Entries that act on a single item, such as Open and Show in Explorer, drop out for several
  // items. The approval texts name the count, but the verify text does not.
  EXPECT_EQ(texts(menus::item_list_menu(3, true)), (std::vector<std::string>{
                                                       "1404 &Approve 3 Items",
                                                       "1405 &Revoke Approval of 3 Items",
                                                       "1406 Mark as &Verified",
                                                       "-",
                                                       "> &New",
                                                   }));
  EXPECT_EQ(texts(menus::item_list_menu(2, false)), (std::vector<std::string>{
                                                        "1404 &Approve 2 Items",
                                                        "1405 &Revoke Approval of 2 Items",
                                                        "-",
                                                        "> &New",
                                                    }));
}

TEST(FolderMenu, EntriesByNode) {
  using sidebar::SidebarNode;
  // Each node's menu ends with these entries. The tab in the last one separates the label from the
  // shortcut, which Windows draws in a column of its own.
  const std::vector<std::string> tail = {"-", "9001 Show in &Explorer", "1007 &Refresh\tF5"};
  // Takes the head by value, so appending the tail changes a copy and the shared tail stays as it
  // is.
  const auto with_tail = [&](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  EXPECT_EQ(texts(menus::folder_menu(SidebarNode::root())), with_tail({"> &New"}));
  EXPECT_EQ(texts(menus::folder_menu(SidebarNode::spec("spec.md"))), with_tail({"> &New", "1407 &Open Spec"}));
  // The first flag marks a Tavrel folder and brings the AI check; the second, set in the next
  // case, adds the move to .plans. With both clear, New is all that precedes the tail.
  EXPECT_EQ(texts(menus::folder_menu(SidebarNode::folder(".plans/bugs", true, false, FolderKind::bugs))),
            with_tail({"> &New", "1412 Check &Folder with AI"}));
  EXPECT_EQ(texts(menus::folder_menu(SidebarNode::folder("plans", true, true, FolderKind::mixed))),
            with_tail({"> &New", "1412 Check &Folder with AI", "1502 &Move to .plans"}));
  EXPECT_EQ(texts(menus::folder_menu(SidebarNode::folder("web", false, false, FolderKind::other))),
            with_tail({"> &New"}));
}

TEST(RepoListMenus, FavouritesAddIsGreyWhenItCouldOnlyRemove) {
  // The first flag controls whether Remove appears. Add is listed in all four cases, but is
  // enabled only when the second flag is set and the third is not.
  EXPECT_EQ(texts(menus::favorites_menu(true, true, false)),
            (std::vector<std::string>{"1503 &Remove from Favorites", "1006 &Add Current Repository to Favorites"}));
  EXPECT_EQ(texts(menus::favorites_menu(false, true, false)),
            (std::vector<std::string>{"1006 &Add Current Repository to Favorites"}));
  EXPECT_EQ(
      texts(menus::favorites_menu(true, true, true)),
      (std::vector<std::string>{"1503 &Remove from Favorites", "1006 &Add Current Repository to Favorites (grey)"}));
  EXPECT_EQ(texts(menus::favorites_menu(false, false, false)),
            (std::vector<std::string>{"1006 &Add Current Repository to Favorites (grey)"}));
  // The flag controls the Remove entry alone; Clear is offered either way.
  EXPECT_EQ(texts(menus::recents_menu(true)),
            (std::vector<std::string>{"1504 &Remove from Recents", "1505 &Clear Recents"}));
  EXPECT_EQ(texts(menus::recents_menu(false)), (std::vector<std::string>{"1505 &Clear Recents"}));
}

TEST(RepoListCommands, RemoveAtTheRowOrDoNothing) {
  struct Case {
    std::uint16_t command;
    // An index into the list the command belongs to. 1505 empties the recents whatever the row is.
    int row;
    bool acted;
    std::vector<std::string> favorites;
    std::vector<std::string> recents;
  };
  const std::vector<std::string> fav = {"C:\\a", "C:\\b"};
  const std::vector<std::string> rec = {"C:\\x", "C:\\y", "C:\\z"};
  // Favourites have two rows and recents three, so row 2 is out of range for 1503 but removes
  // "C:\\z" for 1504. A row of -1 or past the end changes nothing and returns false. 1006 is not a
  // command this function carries out, so it returns false too.
  const Case cases[] = {
      {1503, 1, true, {"C:\\a"}, rec}, {1503, 0, true, {"C:\\b"}, rec},
      {1503, 2, false, fav, rec},  // the list changed since the menu opened
      {1503, -1, false, fav, rec},     {1504, 2, true, fav, {"C:\\x", "C:\\y"}},
      {1504, 3, false, fav, rec},      {1505, -1, true, fav, {}},
      {1505, 9, true, fav, {}},        {1006, 0, false, fav, rec},
  };
  for (const auto& c : cases) {
    // The function edits the lists in place, so each case starts from fresh copies. Both lists are
    // compared afterwards, which also catches a command that touches the wrong one.
    std::vector<std::string> f = fav;
    std::vector<std::string> r = rec;
    EXPECT_EQ(sidebar::apply_repo_list_command(f, r, c.command, c.row), c.acted) << c.command << " " << c.row;
    EXPECT_EQ(f, c.favorites) << c.command << " " << c.row;
    EXPECT_EQ(r, c.recents) << c.command << " " << c.row;
  }
}

TEST(TreeImages, GlyphsAndColours) {
  const auto light = sidebar::tree_images(false, LIGHT_PALETTE);
  const auto dark = sidebar::tree_images(true, DARK_PALETTE);
  // The position matters: a tree entry refers to its image by index, so reordering the images
  // would give folders the wrong icon. The code points lie in the private use area and mean
  // something only in an icon font.
  const char32_t glyphs[] = {0xE80F, 0xE82F, 0xEBE8, 0xE9D5, 0xE8F1, 0xE8B7, 0xE8A5};
  for (std::size_t i = 0; i < light.size(); ++i) {
    EXPECT_EQ(light[i].glyph, glyphs[i]);
    EXPECT_EQ(dark[i].glyph, glyphs[i]);
  }
  // Glyphs are shared by both themes, but colours are set per theme, so an index can differ
  // between the two, as indices 0 and 5 do here.
  EXPECT_EQ(light[0].color, rgb(0x1C, 0x8C, 0x8C));
  EXPECT_EQ(dark[0].color, rgb(0x4C, 0xC2, 0xC2));
  EXPECT_EQ(light[1].color, rgb(0xE8, 0xAC, 0x00));
  EXPECT_EQ(light[2].color, rgb(0xE8, 0x40, 0x38));
  EXPECT_EQ(light[3].color, rgb(0x28, 0xAA, 0xB4));
  EXPECT_EQ(dark[4].color, rgb(0x96, 0x5A, 0xD2));
  EXPECT_EQ(light[5].color, rgb(0x96, 0x96, 0x96));
  EXPECT_EQ(dark[5].color, rgb(0x82, 0x82, 0x82));
  EXPECT_EQ(dark[6].color, rgb(0x4C, 0xC2, 0xC2));
  // The glyph gets seven eighths of the given size: 16 * 7 / 8 = 14 and 24 * 7 / 8 = 21.
  EXPECT_EQ(sidebar::tree_glyph_height(16), 14);
  EXPECT_EQ(sidebar::tree_glyph_height(24), 21);
  EXPECT_EQ(sidebar::tree_glyph_height(20), 17);  // 17.5 truncated
}

}  // namespace
