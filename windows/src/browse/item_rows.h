// The item list and the sidebar's menus without the window system: the cell texts of a
// row, the colours a row is drawn in, the count label, the entries of the item list's,
// the folder tree's and the repository lists' context menus, and the tree's icon glyphs.
// Free of <windows.h>, so that the native build checks the same texts and colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/repo/items.h"
#include "core/src/repo/load.h"
#include "windows/src/browse/tree_model.h"
#include "windows/src/theme/palette.h"

namespace items {

inline constexpr std::size_t COLUMN_COUNT = 6;  // ID, Title, Status, Priority, Approved, Progress

// The six cell texts of an item's row.
[[nodiscard]] std::array<std::string, COLUMN_COUNT> row_cells(const Item& item);

// How one row is coloured.
struct ItemRowStyle {
  theme::Color status = 0;
  theme::Color priority = 0;
  bool approved = false;

  friend bool operator==(const ItemRowStyle&, const ItemRowStyle&) = default;
};

// The colour of a priority word, compared exactly: "low", "high", "critical" have their
// own; any other word, or none, is drawn in the text colour.
[[nodiscard]] theme::Color priority_color(const std::optional<std::string>& priority, bool dark,
                                          const theme::Palette& palette) noexcept;
[[nodiscard]] ItemRowStyle row_style(const Item& item, bool dark, const theme::Palette& palette) noexcept;
// The text colour of one cell; a row beyond the styles, or another column, takes the text colour.
[[nodiscard]] theme::Color cell_color(std::span<const ItemRowStyle> styles, std::size_t row, std::size_t column,
                                      bool dark, const theme::Palette& palette) noexcept;

// "{} items", "{} open items" or "{} done items".
[[nodiscard]] std::string count_label(std::size_t count, ItemFilter filter);

}  // namespace items

namespace menus {

// One entry of a context menu as the menu builder appends it.
struct MenuEntry {
  enum class Kind : std::uint8_t { Command, Separator, NewSubmenu };
  Kind kind = Kind::Command;
  std::uint16_t command = 0;
  std::string text;
  bool enabled = true;

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// The item list's menu for `selected` selected items, `any_bug` when one of them is a bug.
[[nodiscard]] std::vector<MenuEntry> item_list_menu(std::size_t selected, bool any_bug);
// The folder tree's menu for the selected node.
[[nodiscard]] std::vector<MenuEntry> folder_menu(const sidebar::SidebarNode& node);
// The favourites list's menu: Remove over an entry, then Add, which is greyed when it
// could only remove (the open repository is a favourite already) or do nothing (none is open).
[[nodiscard]] std::vector<MenuEntry> favorites_menu(bool over_entry, bool repo_open, bool repo_is_favorite);
[[nodiscard]] std::vector<MenuEntry> recents_menu(bool over_entry);

}  // namespace menus

namespace sidebar {

// One image of the folder tree: an icon-font glyph in one colour.
struct TreeImage {
  char32_t glyph = 0;
  theme::Color color = 0;

  friend bool operator==(const TreeImage&, const TreeImage&) = default;
};
[[nodiscard]] std::array<TreeImage, IMAGE_COUNT> tree_images(bool dark, const theme::Palette& palette) noexcept;
// The glyph's font height for an icon of `size` pixels: seven eighths, truncated.
[[nodiscard]] constexpr std::int32_t tree_glyph_height(std::int32_t size) noexcept {
  return size * 7 / 8;
}

// What a repository-list command changes in the lists: 1505 empties the recents; 1504
// removes the recents entry at `row` and 1503 the favourites entry there, each only when
// `row` lies within the list. True when the command acted (then the lists are saved and
// shown again); false when it does nothing at all.
[[nodiscard]] bool apply_repo_list_command(std::vector<std::string>& favorites, std::vector<std::string>& recents,
                                           std::uint16_t command, int row);

}  // namespace sidebar
