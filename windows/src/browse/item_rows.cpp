/*
 * Turns items, sidebar nodes and selection facts into plain data for the window code: cell texts,
 * colours, menu entries and tree images. For the item list, row_style works out the status and
 * priority colours once per row, and cell_color later picks one of them by column while drawing,
 * so the stored styles and the mode passed at drawing time must match. The menu functions append
 * entries in the order they are shown. Nothing is kept between calls, and only
 * apply_repo_list_command changes its arguments.
 */
#include "windows/src/browse/item_rows.h"

#include "windows/src/base/commands.h"

namespace items {

std::array<std::string, COLUMN_COUNT> row_cells(const Item& item) {
  std::array<std::string, COLUMN_COUNT> cells;
  // An item without an ID shows a dash, whereas a missing status or priority leaves its cell
  // blank.
  cells[0] = item.id ? *item.id : "\u2014";
  cells[1] = item.title;
  cells[2] = item.status.value_or("");
  cells[3] = item.priority.value_or("");
  // Anything other than a clear Yes reads "no".
  cells[4] = item.approved == TriState::Yes ? "\u2713 yes" : "no";
  // With 3 of 5 boxes checked the cell reads "3/5"; with a total of 0 it stays empty instead of
  // showing "0/0".
  if (item.total > 0) cells[5] = std::to_string(item.checked) + "/" + std::to_string(item.total);
  return cells;
}

theme::Color priority_color(const std::optional<std::string>& priority, bool dark,
                            const theme::Palette& palette) noexcept {
  if (!priority) return palette.text;
  if (*priority == "low") return palette.text_secondary;
  // The two strong colours come in pairs, a lighter one for the dark mode and a deeper one for the
  // light mode.
  if (*priority == "high") return dark ? theme::rgb(0xFF, 0xAA, 0x50) : theme::rgb(0xC4, 0x62, 0x00);
  if (*priority == "critical") return dark ? theme::rgb(0xFF, 0x6E, 0x6E) : theme::rgb(0xC4, 0x1B, 0x2B);
  return palette.text;
}

ItemRowStyle row_style(const Item& item, bool dark, const theme::Palette& palette) noexcept {
  ItemRowStyle style;
  // A missing status is looked up as an empty word. The view points into `item`, which outlives
  // the call.
  style.status =
      theme::status_color_for(item.status ? std::string_view(*item.status) : std::string_view(), dark, palette);
  style.priority = priority_color(item.priority, dark, palette);
  // Approval is kept as a flag, not a colour; cell_color chooses its colour at drawing time.
  style.approved = item.approved == TriState::Yes;
  return style;
}

theme::Color cell_color(std::span<const ItemRowStyle> styles, std::size_t row, std::size_t column, bool dark,
                        const theme::Palette& palette) noexcept {
  // Covers a row drawn while there is no style for it, for instance after the styles were cleared.
  if (row >= styles.size()) return palette.text;
  const ItemRowStyle& s = styles[row];
  switch (column) {
    case 0:
    case 5:
      return palette.text_secondary;
    case 2:
      return s.status;
    case 3:
      return s.priority;
    case 4:
      // An approved item borrows the colour of the "done" status.
      return s.approved ? theme::status_color_for("done", dark, palette) : palette.text_secondary;
    default:
      return palette.text;
  }
}

// A filter other than Open or Done keeps the plain noun: 12 items under Open give "12 open items".
std::string count_label(std::size_t count, ItemFilter filter) {
  const char* noun = "items";
  if (filter == ItemFilter::Open) noun = "open items";
  if (filter == ItemFilter::Done) noun = "done items";
  return std::to_string(count) + " " + noun;
}

}  // namespace items

namespace menus {
namespace {

namespace c = commands;

// An `&` in the text marks the letter that picks the entry from the keyboard.
MenuEntry command(std::uint16_t id, std::string text, bool enabled = true) {
  return {MenuEntry::Kind::Command, id, std::move(text), enabled};
}
MenuEntry separator() {
  return {MenuEntry::Kind::Separator, 0, {}, true};
}
// Marks only where the submenu goes; its contents are not listed here.
MenuEntry new_submenu() {
  return {MenuEntry::Kind::NewSubmenu, 0, "&New", true};
}

}  // namespace

// With nothing selected the menu holds only New. One item adds Open, the approval commands and the
// single-item commands; three items give "&Approve 3 Items" and "&Revoke Approval of 3 Items"
// without the single-item ones.
std::vector<MenuEntry> item_list_menu(std::size_t selected, bool any_bug) {
  std::vector<MenuEntry> menu;
  const std::string n = std::to_string(selected);
  if (selected == 1) {
    menu.push_back(command(c::OPEN_ITEM, "&Open"));
    menu.push_back(separator());
  }
  if (selected >= 1) {
    menu.push_back(command(c::APPROVE, selected == 1 ? "&Approve for Implementation" : "&Approve " + n + " Items"));
    menu.push_back(
        command(c::REVOKE_APPROVAL, selected == 1 ? "&Revoke Approval" : "&Revoke Approval of " + n + " Items"));
    if (any_bug) menu.push_back(command(c::MARK_VERIFIED, "Mark as &Verified"));
    menu.push_back(separator());
    // These need one definite item, since App::show_item_menu opens the selected item before it
    // sends them.
    if (selected == 1) {
      menu.push_back(command(c::COMPLETE_WITH_AI, "&Complete with AI"));
      menu.push_back(command(c::CHECK_PROGRESS, "Check &Progress"));
      menu.push_back(command(c::SHOW_IN_EXPLORER, "Show in &Explorer"));
      menu.push_back(separator());
    }
  }
  menu.push_back(new_submenu());
  return menu;
}

std::vector<MenuEntry> folder_menu(const sidebar::SidebarNode& node) {
  std::vector<MenuEntry> menu{new_submenu()};
  if (node.kind == sidebar::NodeKind::Spec) menu.push_back(command(c::OPEN_SPEC, "&Open Spec"));
  // Moving is offered only inside this test, so a plans folder must also be a folder with
  // `is_tavrel` set.
  if (node.kind == sidebar::NodeKind::Folder && node.is_tavrel) {
    menu.push_back(command(c::CHECK_FOLDER, "Check &Folder with AI"));
    if (node.is_plans) menu.push_back(command(c::MOVE_PLANS_FOLDER, "&Move to .plans"));
  }
  menu.push_back(separator());
  menu.push_back(command(9001, "Show in &Explorer"));
  // The tab puts the shortcut text in the menu's right-hand column; it doesn't make the key work.
  menu.push_back(command(c::REFRESH, "&Refresh\tF5"));
  return menu;
}

std::vector<MenuEntry> favorites_menu(bool over_entry, bool repo_open, bool repo_is_favorite) {
  std::vector<MenuEntry> menu;
  if (over_entry) menu.push_back(command(c::REMOVE_FROM_FAVORITES, "&Remove from Favorites"));
  // Always listed, but enabled only with a repository open that isn't a favourite yet.
  menu.push_back(command(c::ADD_TO_FAVORITES, "&Add Current Repository to Favorites", repo_open && !repo_is_favorite));
  return menu;
}

std::vector<MenuEntry> recents_menu(bool over_entry) {
  std::vector<MenuEntry> menu;
  if (over_entry) menu.push_back(command(c::REMOVE_FROM_RECENTS, "&Remove from Recents"));
  menu.push_back(command(c::CLEAR_RECENTS, "&Clear Recents"));
  return menu;
}

}  // namespace menus

namespace sidebar {

// The entries carry no names, so each is known by its position and reordering them would swap
// icons. Two follow the palette's accent and the grey one depends on the mode; the other four are
// the same in both modes.
std::array<TreeImage, IMAGE_COUNT> tree_images(bool dark, const theme::Palette& palette) noexcept {
  return {{
      {0xE80F, palette.accent},
      {0xE82F, theme::rgb(0xE8, 0xAC, 0x00)},
      {0xEBE8, theme::rgb(0xE8, 0x40, 0x38)},
      {0xE9D5, theme::rgb(0x28, 0xAA, 0xB4)},
      {0xE8F1, theme::rgb(0x96, 0x5A, 0xD2)},
      {0xE8B7, dark ? theme::rgb(0x82, 0x82, 0x82) : theme::rgb(0x96, 0x96, 0x96)},
      {0xE8A5, palette.accent},
  }};
}

bool apply_repo_list_command(std::vector<std::string>& favorites, std::vector<std::string>& recents,
                             std::uint16_t command, int row) {
  // Valid rows run from 0 to size - 1: in a list of three, row 2 is erased, while -1 and 3 change
  // nothing and give false.
  const auto remove_at = [row](std::vector<std::string>& list) {
    if (row < 0 || static_cast<std::size_t>(row) >= list.size()) return false;
    list.erase(list.begin() + row);
    return true;
  };
  switch (command) {
    case commands::CLEAR_RECENTS:
      // Ignores `row` and counts as a change even when the list was already empty.
      recents.clear();
      return true;
    case commands::REMOVE_FROM_RECENTS:
      return remove_at(recents);
    case commands::REMOVE_FROM_FAVORITES:
      return remove_at(favorites);
    default:
      return false;
  }
}

}  // namespace sidebar
