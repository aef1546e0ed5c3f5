// The menus as data: the menu bar's popups with their exact texts and command ids, the
// Recent Repositories, Status, Priority and New entries. icons.cpp turns these into
// Win32 menus; the native build checks the tables themselves.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/repo/vocabulary.h"
#include "windows/src/base/commands.h"

namespace menus {

enum class EntryKind : std::uint8_t { Item, Separator, Submenu };
// Which submenu a Submenu entry holds.
enum class SubmenuKind : std::uint8_t { None, Recent, Filter, Status, Priority };

struct MenuEntry {
  EntryKind kind = EntryKind::Item;
  std::uint16_t id = 0;
  std::string_view text;
  SubmenuKind submenu = SubmenuKind::None;
  // The icon of a Submenu entry; items take theirs from icons::command_icon.
  std::uint8_t submenu_icon = icons::NO_ICON;
};

struct TopMenu {
  std::string_view text;
  std::span<const MenuEntry> entries;
};

// A plain command item of a generated submenu.
struct CommandText {
  std::uint16_t id = 0;
  std::string text;
  friend bool operator==(const CommandText&, const CommandText&) = default;
};

// The Recent Repositories submenu holds this many entries at most (ids from commands::RECENT_FIRST).
inline constexpr std::size_t RECENT_MAX = commands::RECENT_LAST - commands::RECENT_FIRST + 1;
inline constexpr std::string_view RECENT_NONE_TEXT = "(none)";

// The six popups of the menu bar, in order.
[[nodiscard]] std::span<const TopMenu> main_menu_layout() noexcept;
// View › Filter: All, Open, Done.
[[nodiscard]] std::span<const MenuEntry> filter_entries() noexcept;
// The New drop-down: New Feature, New Bug, New Task.
[[nodiscard]] std::span<const MenuEntry> new_item_entries() noexcept;

// "&{digit} {path}" with every "&" of the path doubled; digit i + 1, 0 for the tenth.
[[nodiscard]] std::string recent_item_text(std::size_t index, std::string_view path);
// The first ten paths at most, with ids 1100 + i.
[[nodiscard]] std::vector<CommandText> recent_entries(std::span<const std::string> paths);

// One entry per status word of the item type, ids from 1450.
[[nodiscard]] std::vector<CommandText> status_entries(ItemType item_type);
// The default priorities, ids from 1480.
[[nodiscard]] std::vector<CommandText> priority_entries();

}  // namespace menus
