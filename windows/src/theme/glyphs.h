// The icon glyphs without the window system: which code point of the icon font each
// icon index names, which icon each command carries, the key of a cached icon bitmap,
// and the pixel arithmetic that turns GDI's white-on-black coverage into premultiplied
// alpha (optionally over a rounded plate). Free of <windows.h> so that the native build
// runs the same maths.
#pragma once

#include <compare>
#include <cstdint>
#include <span>

#include "windows/src/base/commands.h"
#include "windows/src/theme/palette.h"

namespace icons {

// The variant byte of a checked icon (glyph on the accent plate); plain glyphs carry their opacity.
inline constexpr std::uint8_t CHECKED_VARIANT = 1;
inline constexpr std::uint8_t OPACITY_NORMAL = 255;
inline constexpr std::uint8_t OPACITY_DIMMED = 102;
// The plate's opacity at full coverage.
inline constexpr std::uint32_t PLATE_OPACITY = 140;

// The code point of an icon index (0-28); 0 for any other index.
[[nodiscard]] char32_t glyph(std::uint8_t index) noexcept;

struct IconKey {
  std::uint8_t icon = NO_ICON;
  std::uint32_t size = 0;
  theme::Color color = 0;
  std::uint8_t variant = OPACITY_NORMAL;

  friend constexpr auto operator<=>(const IconKey&, const IconKey&) = default;
};

// Rewrites a top-down h x h 32-bit DIB (bytes blue, green, red, spare) that holds a white
// glyph drawn on black into premultiplied pixels of `color` at `opacity`, laid over a
// rounded plate of `plate_color` when `plate` is set (needs h >= 2).
void compose_glyph_pixels(std::span<std::uint8_t> bgra, std::uint32_t h, theme::Color color, std::uint8_t opacity,
                          bool plate, theme::Color plate_color) noexcept;

// The icon index of a command id, or NO_ICON.
[[nodiscard]] std::uint8_t command_icon(std::uint16_t command) noexcept;

}  // namespace icons
