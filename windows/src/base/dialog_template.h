// The in-memory dialog template (a standard DLGTEMPLATE) as a list of 32-bit words, so
// that it is DWORD-aligned. Free of <windows.h>: the style bits it adds are spelled out
// here with their Win32 values, and the native build checks the layout word by word.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace dialogs {

inline constexpr std::uint32_t STYLE_CHILD = 0x40000000;       // WS_CHILD
inline constexpr std::uint32_t STYLE_POPUP = 0x80000000;       // WS_POPUP
inline constexpr std::uint32_t STYLE_CAPTION = 0x00C00000;     // WS_CAPTION
inline constexpr std::uint32_t STYLE_SYSMENU = 0x00080000;     // WS_SYSMENU
inline constexpr std::uint32_t STYLE_THICKFRAME = 0x00040000;  // WS_THICKFRAME
inline constexpr std::uint32_t STYLE_MODALFRAME = 0x00000080;  // DS_MODALFRAME
inline constexpr std::uint32_t STYLE_SETFONT = 0x00000040;     // DS_SETFONT
inline constexpr std::uint32_t STYLE_CONTROL = 0x00000400;     // DS_CONTROL
inline constexpr std::uint16_t TEMPLATE_POINT_SIZE = 9;

// The style a template gets: a top-level style (below WS_CHILD as an unsigned number)
// becomes a captioned modal popup; a child page gets DS_CONTROL only. DS_SETFONT always.
[[nodiscard]] constexpr std::uint32_t template_style(std::uint32_t style) noexcept {
  if (style < STYLE_CHILD)
    return style | STYLE_POPUP | STYLE_CAPTION | STYLE_SYSMENU | STYLE_MODALFRAME | STYLE_SETFONT;
  return style | STYLE_SETFONT | STYLE_CONTROL;
}

// Header, no menu, the default class, the NUL-terminated title, point size 9 and the
// NUL-terminated face; no items (the dialog procedure creates the controls).
[[nodiscard]] std::vector<std::uint32_t> template_words(std::u16string_view title, std::uint16_t width,
                                                        std::uint16_t height, std::uint32_t style,
                                                        std::u16string_view face);

}  // namespace dialogs
