// The editor's rules that need no window: the line around a position, the look of
// each Markdown style in light and dark mode, what Enter does at the end of a list
// line, and which selection the Find dialog takes as its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/text/highlight.h"

namespace editor {

// One source line (LF-separated) of a UTF-16 text.
struct Line {
  std::int32_t number = 0;
  std::int32_t start = 0;  // UTF-16 position of its first character
  std::u16string text;
  friend bool operator==(const Line&, const Line&) = default;
};
// The line that holds `position` (clamped to 0 and the text's length).
[[nodiscard]] Line line_at(std::u16string_view text, std::int64_t position);
// The start of source line `number`, or none past the last line.
[[nodiscard]] std::optional<std::int32_t> line_start(std::u16string_view text, std::int32_t number);

// COLORREF-compatible colours (0x00BBGGRR).
using Color = std::uint32_t;
[[nodiscard]] constexpr Color rgb(unsigned r, unsigned g, unsigned b) noexcept {
  return static_cast<Color>(r | (g << 8) | (b << 16));
}

struct PaletteColors {
  Color text = 0;
  Color text_secondary = 0;
  Color accent = 0;
};
struct StyleLook {
  Color color = 0;
  bool bold = false, italic = false, underline = false, strikeout = false;
  std::optional<Color> background;
  friend bool operator==(const StyleLook&, const StyleLook&) = default;
};
[[nodiscard]] StyleLook style_look(highlight::MarkdownStyle style, bool dark, const PaletteColors& palette);

// What Enter does in the editor.
struct EnterAction {
  enum Kind : std::uint8_t { PassOn, EndList, Continue };
  Kind kind = PassOn;
  std::u16string insert;  // for Continue: LF and the next line's prefix
  friend bool operator==(const EnterAction&, const EnterAction&) = default;
};
struct EnterInput {
  bool ctrl = false, shift = false, alt = false;
  std::int32_t selection_start = 0, selection_end = 0;
  Line caret_line;  // the line of the selection's start
};
[[nodiscard]] EnterAction enter_action(const EnterInput& in);

// The text a new Find dialog starts with from the selection: the selection when it is
// not empty, shorter than 200 units and holds no line break; otherwise none (the
// buffer keeps its text).
[[nodiscard]] std::optional<std::u16string> find_text_from_selection(std::u16string_view selected);

// The search text in a dialog buffer: up to its first zero or its end.
[[nodiscard]] std::u16string buffer_text(const char16_t* buffer, std::size_t capacity);

}  // namespace editor
