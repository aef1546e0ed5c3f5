/*
 * Keeps one Theme per thread and answers questions about colours, fonts and scaling from it. Reads
 * go through slot(), which builds the Theme on first use; set_theme swaps in a complete new one
 * and raises the generation count. Controls and window frames don't follow a swap by themselves:
 * apply_control_theme and apply_window_frame have to be called for them again. The dark-mode calls
 * tolerate absent exports and attributes, in which case the window keeps its ordinary look.
 */
#include "windows/src/theme/theme.h"

#include <dwmapi.h>
#include <uxtheme.h>

#include <array>

namespace theme {
namespace {

thread_local std::unique_ptr<Theme> CURRENT;
// Counts set_theme calls only; the first build inside slot() leaves it at 0.
thread_local std::uint64_t GENERATION = 0;

constexpr DWORD ATTR_IMMERSIVE_DARK_MODE = 20;
constexpr DWORD ATTR_IMMERSIVE_DARK_MODE_OLD = 19;
constexpr DWORD ATTR_SYSTEMBACKDROP_TYPE = 38;
constexpr int BACKDROP_AUTO = 0;
constexpr int BACKDROP_MAIN_WINDOW = 2;

constexpr std::uint16_t ORDINAL_ALLOW_DARK_FOR_APP = 135;
constexpr std::uint16_t ORDINAL_REFRESH_POLICY = 104;
constexpr std::uint16_t ORDINAL_ALLOW_DARK_FOR_WINDOW = 133;

using AllowDarkForApp = INT_PTR(WINAPI*)(INT_PTR);
using RefreshPolicy = void(WINAPI*)();
using AllowDarkForWindow = BOOL(WINAPI*)(HWND, BOOL);

// The reference dies with the next set_theme on this thread, so callers use it at once and don't
// store it.
Theme& slot() {
  if (!CURRENT) CURRENT = build_theme(96, system_uses_dark_mode() && !high_contrast());
  return *CURRENT;
}

// Does nothing when uxtheme lacks the export.
void allow_dark_for_window(HWND window, bool dark) {
  if (auto fn = reinterpret_cast<AllowDarkForWindow>(
          reinterpret_cast<void*>(uxtheme_ordinal(ORDINAL_ALLOW_DARK_FOR_WINDOW)))) {
    fn(window, dark ? TRUE : FALSE);
  }
}

}  // namespace

// Must pair kinds with colours exactly as surface_color in palette.h does, because control_colors
// takes the text background from one and the brush from the other.
HBRUSH Theme::brush_for(SurfaceKind kind) const noexcept {
  switch (kind) {
    case SurfaceKind::Panel:
      return panel_brush.get();
    case SurfaceKind::Surface:
      return surface_brush.get();
    case SurfaceKind::Warm:
      return warm_brush.get();
    case SurfaceKind::Border:
      return border_brush.get();
    case SurfaceKind::Window:
      break;
  }
  return window_brush.get();
}

// Runs while the thread's slot is empty, both on first use and inside set_theme. It must therefore
// work from its arguments: calling scale(), dpi() or colors() in here would enter slot() again and
// recurse without end.
std::unique_ptr<Theme> build_theme(std::uint32_t dpi_value, bool dark) {
  auto t = std::make_unique<Theme>();
  t->ui_face = pick_font({L"Segoe UI Variable Text", L"Segoe UI"});
  // The Display face is used only alongside its Text sibling; otherwise titles share the interface
  // face.
  const std::wstring title_face = t->ui_face == L"Segoe UI Variable Text" ? L"Segoe UI Variable Display" : t->ui_face;
  const std::wstring mono_face = pick_font({L"Cascadia Mono", L"Consolas"});
  // pick_font returns the last name even if neither font is installed, so this font may then show
  // a substitute face without the icon glyphs.
  const std::wstring icon_face = pick_font({L"Segoe Fluent Icons", L"Segoe MDL2 Assets"});
  // Sizes are in points: 9 points at 96 dpi give a height of -(9 * 96 / 72) = -12, and at 144 dpi
  // -18.
  t->ui.reset(create_font(t->ui_face, 9, FW_NORMAL, dpi_value));
  t->ui_semibold.reset(create_font(t->ui_face, 9, FW_SEMIBOLD, dpi_value));
  t->title.reset(create_font(title_face, 13, FW_SEMIBOLD, dpi_value));
  t->small_font.reset(create_font(t->ui_face, 8, FW_NORMAL, dpi_value));
  t->mono.reset(create_font(mono_face, 10, FW_NORMAL, dpi_value));
  t->icon.reset(create_font(icon_face, 10, FW_NORMAL, dpi_value));
  t->dpi = dpi_value;
  t->dark = dark;
  t->palette = palette_for(dark);
  const Palette& p = t->palette;
  t->window_brush.reset(::CreateSolidBrush(p.window));
  t->panel_brush.reset(::CreateSolidBrush(p.panel));
  t->surface_brush.reset(::CreateSolidBrush(p.surface));
  t->input_brush.reset(::CreateSolidBrush(p.input));
  t->warm_brush.reset(::CreateSolidBrush(p.warm));
  t->border_brush.reset(::CreateSolidBrush(p.border));
  t->accent_brush.reset(::CreateSolidBrush(p.accent));
  return t;
}

const Theme& current() {
  return slot();
}
// A copy, so unlike the reference from current() it stays valid across set_theme.
Palette colors() {
  return slot().palette;
}
bool is_dark() {
  return slot().dark;
}
std::int32_t scale(std::int32_t px_at_96) {
  // For example, 10 pixels become 15 at 144 dpi, and 5 become 7 because the fraction is cut off.
  return scale_for_dpi(px_at_96, slot().dpi);
}
std::uint32_t dpi() {
  return slot().dpi;
}

void set_theme(std::uint32_t dpi_value, bool dark) {
  ++GENERATION;
  // High contrast overrides a request for dark, so is_dark() can be false after set_theme(dpi,
  // true).
  const bool effective = dark && !high_contrast();
  std::unique_ptr<Theme> old = std::move(CURRENT);
  CURRENT = build_theme(dpi_value, effective);
  old.reset();  // its fonts and brushes go only after the new Theme is stored
}

std::uint64_t generation() noexcept {
  return GENERATION;
}

bool system_uses_dark_mode() {
  if (high_contrast()) return false;
  // Starts as 1, meaning light; only a stored DWORD of 0 means dark. A missing value, another type
  // or a failed read all count as light.
  DWORD value = 1;
  DWORD size = sizeof(value);
  const LSTATUS rc =
      ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return rc == ERROR_SUCCESS && value == 0;
}

bool high_contrast() {
  HIGHCONTRASTW hc{};
  hc.cbSize = sizeof(hc);
  // A failed query counts as high contrast being off.
  if (!::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(hc), &hc, 0)) return false;
  return (hc.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void apply_window_frame(HWND window, bool dark) {
  allow_dark_for_window(window, dark);
  const BOOL flag = dark ? TRUE : FALSE;
  // Attribute 19 is tried only when 20 is refused. If both fail, the title bar just keeps its
  // standard colours.
  if (FAILED(::DwmSetWindowAttribute(window, ATTR_IMMERSIVE_DARK_MODE, &flag, sizeof(flag)))) {
    (void)::DwmSetWindowAttribute(window, ATTR_IMMERSIVE_DARK_MODE_OLD, &flag, sizeof(flag));
  }
  // High contrast leaves the backdrop to the system instead of asking for the main-window
  // material.
  const int backdrop = high_contrast() ? BACKDROP_AUTO : BACKDROP_MAIN_WINDOW;
  (void)::DwmSetWindowAttribute(window, ATTR_SYSTEMBACKDROP_TYPE, &backdrop, sizeof(backdrop));
}

FARPROC uxtheme_ordinal(std::uint16_t ordinal) {
  // Loaded once and never freed, so function pointers taken from it stay valid for the life of the
  // process.
  static HMODULE module = ::LoadLibraryW(L"uxtheme.dll");
  if (module == nullptr) return nullptr;
  // MAKEINTRESOURCEA passes the number where a name is expected, which makes GetProcAddress look
  // up by ordinal.
  return ::GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}

bool allow_dark_mode_for_app() {
  auto allow = reinterpret_cast<AllowDarkForApp>(reinterpret_cast<void*>(uxtheme_ordinal(ORDINAL_ALLOW_DARK_FOR_APP)));
  if (allow == nullptr) return false;
  allow(1);
  if (auto refresh =
          reinterpret_cast<RefreshPolicy>(reinterpret_cast<void*>(uxtheme_ordinal(ORDINAL_REFRESH_POLICY)))) {
    refresh();
  }
  return true;
}

// Takes the mode from the thread's current Theme, so after a change set_theme must come first. The
// closing WM_THEMECHANGED is sent, not posted: the control has handled it by the time this
// returns.
void apply_control_theme(HWND control, ControlTheme kind) {
  const bool dark = is_dark();
  allow_dark_for_window(control, dark);
  switch (kind) {
    case ControlTheme::Explorer:
      (void)::SetWindowTheme(control, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
      break;
    case ControlTheme::CommonDialog:
      (void)::SetWindowTheme(control, dark ? L"DarkMode_CFD" : nullptr, nullptr);
      break;
    case ControlTheme::ItemsView:
      (void)::SetWindowTheme(control, dark ? L"DarkMode_ItemsView" : L"ItemsView", nullptr);
      break;
    case ControlTheme::Unthemed:
      if (dark) {
        (void)::SetWindowTheme(control, L"", L"");
      } else {
        (void)::SetWindowTheme(control, nullptr, nullptr);
      }
      break;
  }
  ::SendMessageW(control, WM_THEMECHANGED, 0, 0);
}

// The brush and the background colour must agree: the brush fills the control, and OPAQUE text
// paints the background colour behind its letters, so a mismatch would show as boxes around the
// text. The brush is only lent and must not be deleted by the caller.
HBRUSH control_colors(UINT message, HDC dc, SurfaceKind kind) {
  const Theme& t = slot();
  Color background = surface_color(t.palette, kind);
  HBRUSH brush = t.brush_for(kind);
  // Edit fields and list boxes take the input colour whatever kind says. A read-only or disabled
  // edit sends WM_CTLCOLORSTATIC instead, so it gets the colour of kind.
  if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX) {
    background = t.palette.input;
    brush = t.input_brush.get();
  }
  ::SetTextColor(dc, t.palette.text);
  ::SetBkColor(dc, background);
  ::SetBkMode(dc, OPAQUE);
  return brush;
}

Color status_color(std::string_view status) {
  const Theme& t = slot();
  return status_color_for(status, t.dark, t.palette);
}

// Creates and deletes a brush on each call; if that fails, nothing is drawn. FillRect leaves out
// the right and bottom edges of the rectangle.
void fill_rect(HDC dc, const RECT& rect, Color color) {
  handles::Brush brush(::CreateSolidBrush(color));
  if (brush) ::FillRect(dc, &rect, brush.get());
}

std::wstring pick_font(const std::vector<std::wstring>& candidates) {
  for (const std::wstring& face : candidates) {
    if (font_installed(face)) return face;
  }
  // The last candidate doubles as the fallback and is returned unchecked, so a result doesn't
  // prove that the font is installed.
  return candidates.empty() ? std::wstring() : candidates.back();
}

// CreateFontW succeeds even for an unknown face, because GDI substitutes another one when the font
// is selected. The test is therefore to select it and compare the name GDI reports with the one
// requested.
bool font_installed(const std::wstring& face) {
  handles::Font font(create_font(face, 9, FW_NORMAL, 96));
  if (!font) return false;
  handles::MemoryDc dc(::CreateCompatibleDC(nullptr));
  if (!dc) return false;
  std::array<wchar_t, 64> buffer{};
  int count = 0;
  {
    handles::Selection selected(dc.get(), font.get());
    count = ::GetTextFaceW(dc.get(), static_cast<int>(buffer.size()), buffer.data());
  }
  // Must come before the subtraction below, where a count of 0 would wrap to a huge length.
  if (count < 1) return false;
  // For "Consolas" the count is 9 and the length 8; the cap keeps the view inside the buffer.
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(count) - 1, buffer.size() - 1);
  // wchar_t is 16 bits wide on Windows, so the same units can be viewed as the char16_t that
  // face_matches takes.
  std::u16string_view read(reinterpret_cast<const char16_t*>(buffer.data()), length);
  // GetTextFaceW's count includes the NUL; stop at an earlier NUL all the same.
  if (auto nul = read.find(u'\0'); nul != std::u16string_view::npos) read = read.substr(0, nul);
  return face_matches(read, std::u16string_view(reinterpret_cast<const char16_t*>(face.data()), face.size()));
}

// The caller owns the font. A width of 0 lets GDI choose the width that suits the height.
HFONT create_font(const std::wstring& face, std::int32_t points, std::int32_t weight, std::uint32_t dpi_value) {
  return ::CreateFontW(font_height(points, dpi_value), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, face.c_str());
}

}  // namespace theme
