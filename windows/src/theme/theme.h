// The GUI thread's look: fonts, brushes, the palette of the colour mode and the DPI
// that sizes are scaled to, plus the visual-style and dark-mode calls for windows and
// controls. One Theme lives in a thread-local slot and is replaced whole.
//
// Dark mode leans on three unnamed uxtheme exports found by number. On Wine, 135 and
// 133 are missing and 104 is a different, named function, so 104 is only ever called
// once 135 has been found.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "windows/src/base/handles.h"
#include "windows/src/theme/palette.h"

namespace theme {

// Owns its six fonts and seven brushes; they go with it.
struct Theme {
  std::wstring ui_face;
  handles::Font ui;
  handles::Font ui_semibold;
  handles::Font title;
  handles::Font small_font;  // "small" is a macro of <rpcndr.h>
  handles::Font mono;
  handles::Font icon;
  handles::Brush window_brush;
  handles::Brush panel_brush;
  handles::Brush surface_brush;
  handles::Brush input_brush;
  handles::Brush warm_brush;
  handles::Brush border_brush;
  handles::Brush accent_brush;
  std::uint32_t dpi = 96;
  Palette palette = LIGHT_PALETTE;
  bool dark = false;

  [[nodiscard]] HBRUSH brush_for(SurfaceKind kind) const noexcept;
};

// Builds a Theme for a DPI and mode (the caller decides high contrast).
[[nodiscard]] std::unique_ptr<Theme> build_theme(std::uint32_t dpi, bool dark);

// The current Theme (created for 96 dpi and the system's mode on first use). The
// reference is valid until the next set_theme.
[[nodiscard]] const Theme& current();
[[nodiscard]] Palette colors();
[[nodiscard]] bool is_dark();
[[nodiscard]] std::int32_t scale(std::int32_t px_at_96);
[[nodiscard]] std::uint32_t dpi();

// Builds and stores the new Theme (dark only outside high contrast), then deletes the
// old one's fonts and brushes. The icon cache sees the new generation and retires
// its bitmaps before it hands out another.
void set_theme(std::uint32_t dpi, bool dark);
// How many times set_theme has replaced the thread's Theme: what the icon cache
// compares, so that the theme needn't know the cache.
[[nodiscard]] std::uint64_t generation() noexcept;

[[nodiscard]] bool system_uses_dark_mode();
[[nodiscard]] bool high_contrast();
void apply_window_frame(HWND window, bool dark);
// An export of uxtheme.dll by ordinal, or null. The library stays loaded.
[[nodiscard]] FARPROC uxtheme_ordinal(std::uint16_t ordinal);
// Opts the process into dark mode (export 135 with 1), then refreshes the colour policy
// (export 104) — the latter only when 135 exists. Returns whether 135 was found.
bool allow_dark_mode_for_app();
void apply_control_theme(HWND control, ControlTheme kind);
// For WM_CTLCOLOR*: sets text colour, background colour and OPAQUE mode; returns the
// Theme's brush (owned by the Theme).
[[nodiscard]] HBRUSH control_colors(UINT message, HDC dc, SurfaceKind kind);
[[nodiscard]] Color status_color(std::string_view status);
void fill_rect(HDC dc, const RECT& rect, Color color);

[[nodiscard]] std::wstring pick_font(const std::vector<std::wstring>& candidates);
[[nodiscard]] bool font_installed(const std::wstring& face);
[[nodiscard]] HFONT create_font(const std::wstring& face, std::int32_t points, std::int32_t weight, std::uint32_t dpi);

}  // namespace theme
