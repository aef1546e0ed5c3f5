// Icon glyphs of the system icon font rendered into premultiplied 32-bit bitmaps and
// cached per GUI thread, and the menus built from the tables of menu_model.h.
//
// The cache owns every bitmap it hands out. A theme change moves them to a retired
// list instead of deleting them, because menus and buttons still show them until the
// window is re-themed; only then are the retired bitmaps deleted.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "windows/src/glyphs.h"

namespace icons {

// The icon font's face, decided once per process; none when neither icon font is installed.
[[nodiscard]] const std::optional<std::wstring>& icon_face();
struct IconColor {
  COLORREF color = 0;
  std::uint8_t opacity = OPACITY_NORMAL;
};
[[nodiscard]] IconColor icon_color(bool dimmed);
// The cached bitmap of a plain glyph; null without an icon face or when drawing failed.
[[nodiscard]] HBITMAP icon_bitmap(std::uint8_t icon, std::uint32_t size, COLORREF color, std::uint8_t opacity);
[[nodiscard]] HBITMAP menu_icon(std::uint8_t icon);
// A new bitmap (the caller owns it) or null.
[[nodiscard]] HBITMAP render_glyph(const std::wstring& face, char32_t code_point, std::uint32_t size, COLORREF color,
                                   std::uint8_t opacity, bool plate, COLORREF plate_color);
void check_menu_item(HMENU menu, std::uint16_t command, bool checked);

// Moves every cached bitmap to the retired list (theme::set_theme calls it).
void retire_cache();
// Deletes the retired bitmaps, once nothing shows them any more.
void delete_retired();
// How many bitmaps the thread's cache holds and how many are retired.
[[nodiscard]] std::pair<std::size_t, std::size_t> cache_counts();

}  // namespace icons

[[nodiscard]] HMENU create_popup_menu();
void append_menu_item(HMENU menu, std::uint16_t command, const std::string& text);
void append_menu_separator(HMENU menu);
void append_submenu(HMENU menu, HMENU submenu, const std::string& text, std::uint8_t icon);
void set_last_menu_item_icon(HMENU menu, std::uint8_t icon);
// Shows the popup menu, destroys it whatever was chosen and returns the command id (0 when dismissed).
[[nodiscard]] std::uint16_t track_popup_menu(HMENU menu, HWND owner, int x, int y);
[[nodiscard]] HMENU new_item_submenu();
[[nodiscard]] HMENU status_submenu(std::uint8_t item_type);
void fill_recent_submenu(HMENU menu, std::span<const std::string> paths);
[[nodiscard]] HMENU build_main_menu(std::span<const std::string> recent_paths);

struct IconCommand {
  std::uint16_t command = 0;
  bool has_bitmap = false;
};
void collect_icon_commands(HMENU menu, std::vector<IconCommand>& out);
