/*
 * Draws glyphs of the icon font into bitmaps and lends them out from a cache that each thread has
 * for itself. Menu code works out size and colour from the Theme, looks the bitmap up by key and
 * reaches render_glyph only on a miss. After a Theme change the next access to the cache sets the
 * old bitmaps aside instead of deleting them, because menus may still show them. delete_retired
 * frees those, so it must wait until nothing uses them.
 */
#include "windows/src/theme/icons.h"

#include <map>

#include "core/src/base/unicode.h"
#include "windows/src/base/util.h"
#include "windows/src/theme/theme.h"

namespace icons {
namespace {

// The cache owns every bitmap; at the thread's end nothing of it shows them any more.
struct IconCache {
  // Callers get these handles on loan and must not delete them.
  std::map<IconKey, handles::Bitmap> bitmaps;
  std::vector<handles::Bitmap> retired;
  std::uint64_t theme_generation = 0;  // the Theme the bitmaps were drawn for
};

thread_local IconCache CACHE_SLOT;

// The thread's cache, its bitmaps retired first when the Theme has changed since.
IconCache& cache() {
  if (CACHE_SLOT.theme_generation != theme::generation()) {
    // This must work on CACHE_SLOT directly: the new generation is stored only afterwards, so a
    // call to cache() from there would recurse without end.
    retire_cache();
    CACHE_SLOT.theme_generation = theme::generation();
  }
  return CACHE_SLOT;
}

// The cached bitmap for `key`, drawing it with `draw` on a miss; failures aren't cached.
template <class Draw>
HBITMAP cached(const IconKey& key, Draw draw) {
  IconCache& c = cache();
  if (auto it = c.bitmaps.find(key); it != c.bitmaps.end()) return it->second.get();
  handles::Bitmap bitmap(draw());
  if (!bitmap) return nullptr;
  return c.bitmaps.emplace(key, std::move(bitmap)).first->second.get();
}

constexpr std::uint32_t MENU_ICON_SIZE = 16;

std::wstring glyph_text(char32_t c) {
  std::u16string text;
  unicode::append_utf16(text, c);
  // wchar_t has 16 bits on Windows, so the UTF-16 units carry over one for one, surrogate pairs
  // included.
  return std::wstring(text.begin(), text.end());
}

HBITMAP checked_bitmap(std::uint8_t icon, std::uint32_t size) {
  const auto& face = icon_face();
  if (!face) return nullptr;
  const IconColor colour = icon_color(false);
  // The plate's colour isn't part of the key, so a new accent shows only once the Theme's
  // generation has changed.
  return cached(IconKey{icon, size, colour.color, CHECKED_VARIANT}, [&] {
    const COLORREF plate = theme::high_contrast() ? ::GetSysColor(COLOR_HIGHLIGHT) : theme::colors().accent;
    return render_glyph(*face, glyph(icon), size, colour.color, OPACITY_NORMAL, true, plate);
  });
}

}  // namespace

const std::optional<std::wstring>& icon_face() {
  // A function-local static: initialised once per process, safely against concurrent first calls.
  static const std::optional<std::wstring> face = []() -> std::optional<std::wstring> {
    for (const wchar_t* candidate : {L"Segoe Fluent Icons", L"Segoe MDL2 Assets"}) {
      if (theme::font_installed(candidate)) return std::wstring(candidate);
    }
    // Runs at most once per process, so a font installed later goes unnoticed until a restart.
    util::log_no_icon_font();
    return std::nullopt;
  }();
  return face;
}

IconColor icon_color(bool dimmed) {
  // In high contrast the system's grey marks dimming, so the opacity stays full. Otherwise the
  // text colour is faded to 102 of 255, or 40 %.
  if (theme::high_contrast()) return {::GetSysColor(dimmed ? COLOR_GRAYTEXT : COLOR_BTNTEXT), OPACITY_NORMAL};
  return {theme::colors().text, dimmed ? OPACITY_DIMMED : OPACITY_NORMAL};
}

HBITMAP icon_bitmap(std::uint8_t icon, std::uint32_t size, COLORREF color, std::uint8_t opacity) {
  const auto& face = icon_face();
  if (!face || icon >= GLYPH_COUNT) return nullptr;
  // The opacity fills the key's variant byte, where 1 already means checked, so no plain icon may
  // use opacity 1.
  return cached(IconKey{icon, size, color, opacity},
                [&] { return render_glyph(*face, glyph(icon), size, color, opacity, false, 0); });
}

HBITMAP menu_icon(std::uint8_t icon) {
  const IconColor colour = icon_color(false);
  return icon_bitmap(icon, static_cast<std::uint32_t>(theme::scale(MENU_ICON_SIZE)), colour.color, colour.opacity);
}

HBITMAP render_glyph(const std::wstring& face, char32_t code_point, std::uint32_t size, COLORREF color,
                     std::uint8_t opacity, bool plate, COLORREF plate_color) {
  // Sizes 0 and 1 both give a one-pixel bitmap, so everything below must go by h and not by size.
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
  handles::Bitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return nullptr;
  handles::MemoryDc dc(::CreateCompatibleDC(nullptr));
  if (!dc) return nullptr;
  // A negative height asks GDI for the character height rather than the cell height. On a plate
  // the glyph shrinks to three quarters to leave a margin: side 16 gives -12 instead of -16.
  const int height = plate ? -std::max(side * 3 / 4, 1) : -side;
  handles::Font font(::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, face.c_str()));
  {
    // Both selections are undone before the font goes and the bitmap is handed out.
    handles::Selection with_bitmap(dc.get(), bitmap.get());
    handles::Selection with_font(dc.get(), font.get());
    RECT square{0, 0, side, side};
    ::FillRect(dc.get(), &square, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::SetTextColor(dc.get(), RGB(255, 255, 255));
    ::SetBkMode(dc.get(), TRANSPARENT);
    std::wstring text = glyph_text(code_point);
    ::DrawTextW(dc.get(), text.data(), static_cast<int>(text.size()), &square,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::GdiFlush();
  }
  // GDI may batch its drawing, so the bits can be read only after the flush above.
  compose_glyph_pixels(std::span<std::uint8_t>(static_cast<std::uint8_t*>(bits), static_cast<std::size_t>(h) * h * 4),
                       h, color, opacity, plate, plate_color);
  // Ownership passes to the caller, which for the calls in cached() means the cache.
  return bitmap.release();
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
  // The check mark is already set by now, so a failed bitmap costs only the icon change.
  if (bitmap == nullptr) return;
  MENUITEMINFOW item{};
  item.cbSize = sizeof(item);
  // The mask names the bitmap alone, which leaves the item's text and check state as they are.
  item.fMask = MIIM_BITMAP;
  item.hbmpItem = bitmap;
  ::SetMenuItemInfoW(menu, command, FALSE, &item);
}

void retire_cache() {
  for (auto& [key, bitmap] : CACHE_SLOT.bitmaps) CACHE_SLOT.retired.push_back(std::move(bitmap));
  // The map still holds the emptied entries under their keys, and a lookup would find them.
  CACHE_SLOT.bitmaps.clear();
}

void delete_retired() {
  // Going through cache() first retires bitmaps of an outdated Theme, so those are deleted here
  // too. Give menus their new icons before this call.
  cache().retired.clear();
}

std::pair<std::size_t, std::size_t> cache_counts() {
  const IconCache& c = cache();
  return {c.bitmaps.size(), c.retired.size()};
}

}  // namespace icons
