#include "windows/src/theme/icons.h"

#include <map>

#include "core/src/base/unicode.h"
#include "windows/src/base/strings.h"
#include "windows/src/base/util.h"
#include "windows/src/theme/theme.h"

namespace icons {
namespace {

struct IconCache {
  std::map<IconKey, HBITMAP> bitmaps;
  std::vector<HBITMAP> retired;

  IconCache() = default;
  IconCache(const IconCache&) = delete;
  IconCache& operator=(const IconCache&) = delete;
  // The thread is ending: nothing of it shows these any more.
  ~IconCache() {
    for (auto& [key, bitmap] : bitmaps) ::DeleteObject(bitmap);
    for (HBITMAP bitmap : retired) ::DeleteObject(bitmap);
  }
};

thread_local IconCache CACHE;

constexpr std::uint32_t MENU_ICON_SIZE = 16;

std::wstring glyph_text(char32_t c) {
  std::u16string text;
  unicode::append_utf16(text, c);
  return std::wstring(text.begin(), text.end());
}

HBITMAP checked_bitmap(std::uint8_t icon, std::uint32_t size) {
  const auto& face = icon_face();
  if (!face) return nullptr;
  const IconColor colour = icon_color(false);
  const IconKey key{icon, size, colour.color, CHECKED_VARIANT};
  if (auto it = CACHE.bitmaps.find(key); it != CACHE.bitmaps.end()) return it->second;
  const COLORREF plate = theme::high_contrast() ? ::GetSysColor(COLOR_HIGHLIGHT) : theme::colors().accent;
  HBITMAP bitmap = render_glyph(*face, glyph(icon), size, colour.color, OPACITY_NORMAL, true, plate);
  if (bitmap != nullptr) CACHE.bitmaps.emplace(key, bitmap);
  return bitmap;
}

}  // namespace

const std::optional<std::wstring>& icon_face() {
  // A function-local static: initialised once per process, safely against concurrent first calls.
  static const std::optional<std::wstring> face = []() -> std::optional<std::wstring> {
    for (const wchar_t* candidate : {L"Segoe Fluent Icons", L"Segoe MDL2 Assets"}) {
      if (theme::font_installed(candidate)) return std::wstring(candidate);
    }
    util::log_no_icon_font();
    return std::nullopt;
  }();
  return face;
}

IconColor icon_color(bool dimmed) {
  if (theme::high_contrast()) return {::GetSysColor(dimmed ? COLOR_GRAYTEXT : COLOR_BTNTEXT), OPACITY_NORMAL};
  return {theme::colors().text, dimmed ? OPACITY_DIMMED : OPACITY_NORMAL};
}

HBITMAP icon_bitmap(std::uint8_t icon, std::uint32_t size, COLORREF color, std::uint8_t opacity) {
  const auto& face = icon_face();
  if (!face || icon >= GLYPH_COUNT) return nullptr;
  const IconKey key{icon, size, color, opacity};
  if (auto it = CACHE.bitmaps.find(key); it != CACHE.bitmaps.end()) return it->second;
  HBITMAP bitmap = render_glyph(*face, glyph(icon), size, color, opacity, false, 0);
  if (bitmap != nullptr) CACHE.bitmaps.emplace(key, bitmap);
  return bitmap;
}

HBITMAP menu_icon(std::uint8_t icon) {
  const IconColor colour = icon_color(false);
  return icon_bitmap(icon, static_cast<std::uint32_t>(theme::scale(MENU_ICON_SIZE)), colour.color, colour.opacity);
}

HBITMAP render_glyph(const std::wstring& face, char32_t code_point, std::uint32_t size, COLORREF color,
                     std::uint8_t opacity, bool plate, COLORREF plate_color) {
  const std::uint32_t h = size < 2 ? 1 : size;
  const int side = static_cast<int>(h);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    return nullptr;
  }
  HDC dc = ::CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    ::DeleteObject(bitmap);
    return nullptr;
  }
  HGDIOBJ old_bitmap = ::SelectObject(dc, bitmap);
  const int height = plate ? -std::max(side * 3 / 4, 1) : -side;
  HFONT font = ::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, face.c_str());
  HGDIOBJ old_font = font != nullptr ? ::SelectObject(dc, font) : nullptr;
  RECT square{0, 0, side, side};
  ::FillRect(dc, &square, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  ::SetTextColor(dc, RGB(255, 255, 255));
  ::SetBkMode(dc, TRANSPARENT);
  std::wstring text = glyph_text(code_point);
  ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &square,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::GdiFlush();
  compose_glyph_pixels(std::span<std::uint8_t>(static_cast<std::uint8_t*>(bits), static_cast<std::size_t>(h) * h * 4),
                       h, color, opacity, plate, plate_color);
  if (old_font != nullptr) ::SelectObject(dc, old_font);
  if (font != nullptr) ::DeleteObject(font);
  ::SelectObject(dc, old_bitmap);
  ::DeleteDC(dc);
  return bitmap;
}

void check_menu_item(HMENU menu, std::uint16_t command, bool checked) {
  ::CheckMenuItem(menu, command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
  const std::uint8_t icon = command_icon(command);
  if (icon == NO_ICON) return;
  const auto size = static_cast<std::uint32_t>(theme::scale(MENU_ICON_SIZE));
  HBITMAP bitmap = nullptr;
  if (checked) {
    bitmap = checked_bitmap(icon, size);
  } else {
    const IconColor colour = icon_color(false);
    bitmap = icon_bitmap(icon, size, colour.color, colour.opacity);
  }
  if (bitmap == nullptr) return;
  MENUITEMINFOW item{};
  item.cbSize = sizeof(item);
  item.fMask = MIIM_BITMAP;
  item.hbmpItem = bitmap;
  ::SetMenuItemInfoW(menu, command, FALSE, &item);
}

void retire_cache() {
  for (auto& [key, bitmap] : CACHE.bitmaps) CACHE.retired.push_back(bitmap);
  CACHE.bitmaps.clear();
}

void delete_retired() {
  for (HBITMAP bitmap : CACHE.retired) ::DeleteObject(bitmap);
  CACHE.retired.clear();
}

std::pair<std::size_t, std::size_t> cache_counts() {
  return {CACHE.bitmaps.size(), CACHE.retired.size()};
}

}  // namespace icons
