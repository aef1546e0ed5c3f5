// Icon glyphs of the system icon font rendered into premultiplied 32-bit bitmaps and
// cached per GUI thread.
//
// The cache owns every bitmap it hands out. A theme change moves them to a retired
// list instead of deleting them, because menus and buttons still show them until the
// window is re-themed; only then are the retired bitmaps deleted. The cache follows
// the theme (theme::generation); the theme doesn't know the cache.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "windows/src/theme/glyphs.h"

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

// Moves every cached bitmap to the retired list. It happens by itself once the Theme
// has changed (theme::generation), before the cache is used again.
void retire_cache();
// Deletes the retired bitmaps, once nothing shows them any more.
void delete_retired();
// How many bitmaps the thread's cache holds and how many are retired.
[[nodiscard]] std::pair<std::size_t, std::size_t> cache_counts();

}  // namespace icons
