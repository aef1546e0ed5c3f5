// The theme's values that need no window system: the light and dark palettes, the
// status colours, DPI scaling and font heights. Kept free of <windows.h> so that the
// native build tests the same arithmetic the Windows program uses.
#pragma once

#include <cstdint>
#include <string_view>

namespace theme {

// A Windows colour value (COLORREF): 0x00BBGGRR.
using Color = std::uint32_t;

[[nodiscard]] constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return static_cast<Color>(r) | (static_cast<Color>(g) << 8) | (static_cast<Color>(b) << 16);
}
[[nodiscard]] constexpr std::uint8_t red_of(Color c) noexcept {
  return static_cast<std::uint8_t>(c & 0xFF);
}
[[nodiscard]] constexpr std::uint8_t green_of(Color c) noexcept {
  return static_cast<std::uint8_t>((c >> 8) & 0xFF);
}
[[nodiscard]] constexpr std::uint8_t blue_of(Color c) noexcept {
  return static_cast<std::uint8_t>((c >> 16) & 0xFF);
}

struct Palette {
  Color window;
  Color panel;
  Color surface;
  Color input;
  Color text;
  Color text_secondary;
  Color border;
  Color accent;
  Color tint;
  Color warm;
  Color error;

  friend constexpr bool operator==(const Palette&, const Palette&) = default;
};

inline constexpr Palette LIGHT_PALETTE{
    rgb(0xF9, 0xF9, 0xF9), rgb(0xFF, 0xFF, 0xFF), rgb(0xF3, 0xF3, 0xF3), rgb(0xFF, 0xFF, 0xFF),
    rgb(0x1B, 0x1B, 0x1B), rgb(0x66, 0x66, 0x66), rgb(0xE0, 0xE0, 0xE0), rgb(0x1C, 0x8C, 0x8C),
    rgb(0xCC, 0xE6, 0xF0), rgb(0xFF, 0xF2, 0xD9), rgb(0xC4, 0x1B, 0x2B),
};
inline constexpr Palette DARK_PALETTE{
    rgb(0x20, 0x20, 0x20), rgb(0x27, 0x27, 0x27), rgb(0x1F, 0x1F, 0x1F), rgb(0x1E, 0x1E, 0x1E),
    rgb(0xE8, 0xE8, 0xE8), rgb(0xA8, 0xA8, 0xA8), rgb(0x3C, 0x3C, 0x3C), rgb(0x4C, 0xC2, 0xC2),
    rgb(0x2A, 0x4A, 0x50), rgb(0x4A, 0x3A, 0x20), rgb(0xFF, 0x6B, 0x6B),
};

[[nodiscard]] constexpr const Palette& palette_for(bool dark) noexcept {
  return dark ? DARK_PALETTE : LIGHT_PALETTE;
}

// The background kind of a panel; selects a palette colour and the brush of the same name.
enum class SurfaceKind : std::uint8_t { Window = 0, Panel = 1, Surface = 2, Warm = 3, Border = 4 };

[[nodiscard]] constexpr Color surface_color(const Palette& p, SurfaceKind kind) noexcept {
  switch (kind) {
    case SurfaceKind::Panel:
      return p.panel;
    case SurfaceKind::Surface:
      return p.surface;
    case SurfaceKind::Warm:
      return p.warm;
    case SurfaceKind::Border:
      return p.border;
    case SurfaceKind::Window:
      break;
  }
  return p.window;
}

// How a control's visual style follows the colour mode.
enum class ControlTheme : std::uint8_t { Explorer = 0, CommonDialog = 1, ItemsView = 2, Unthemed = 3 };

// Pixels at 96 dpi to pixels at `dpi`, in 64-bit arithmetic, truncated toward zero.
[[nodiscard]] constexpr std::int32_t scale_for_dpi(std::int32_t px, std::uint32_t dpi) noexcept {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(px) * static_cast<std::int64_t>(dpi) / 96);
}

// The CreateFontW height of a font of `points` at `dpi`: negative (character height), truncated.
[[nodiscard]] constexpr std::int32_t font_height(std::int32_t points, std::uint32_t dpi) noexcept {
  return -static_cast<std::int32_t>(static_cast<std::int64_t>(points) * static_cast<std::int64_t>(dpi) / 72);
}

// The colour of an item status word (case-sensitive, whole word); unknown words take
// the palette's secondary text colour.
[[nodiscard]] Color status_color_for(std::string_view status, bool dark, const Palette& palette) noexcept;

// Whether the face GDI reports (`read`, as UTF-16) is the face that was asked for:
// equal length, ASCII letters compared without regard to case.
[[nodiscard]] bool face_matches(std::u16string_view read, std::u16string_view requested) noexcept;

}  // namespace theme
