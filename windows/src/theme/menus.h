// The Win32 menus, built from the tables of menu_model.h with the icons of icons.h:
// the menu bar, the generated submenus, the small functions every context menu is
// built with, and the walk that checks which menu items carry icons.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/src/repo/vocabulary.h"

namespace menus {

[[nodiscard]] HMENU create_popup_menu();
void append_menu_item(HMENU menu, std::uint16_t command, const std::string& text);
void append_menu_separator(HMENU menu);
void append_submenu(HMENU menu, HMENU submenu, const std::string& text, std::uint8_t icon);
void set_last_menu_item_icon(HMENU menu, std::uint8_t icon);
// Shows the popup menu, destroys it whatever was chosen and returns the command id (0 when dismissed).
[[nodiscard]] std::uint16_t track_popup_menu(HMENU menu, HWND owner, int x, int y);
[[nodiscard]] HMENU new_item_submenu();
[[nodiscard]] HMENU status_submenu(ItemType item_type);
void fill_recent_submenu(HMENU menu, std::span<const std::string> paths);
[[nodiscard]] HMENU build_main_menu(std::span<const std::string> recent_paths);

struct IconCommand {
  std::uint16_t command = 0;
  bool has_bitmap = false;
};
void collect_icon_commands(HMENU menu, std::vector<IconCommand>& out);

}  // namespace menus
