/*
 * Answers questions about plain UTF-16 text and key state without touching a window, so each
 * result depends on the arguments alone. Positions and lengths are UTF-16 units and line numbers
 * start at 0, with LF as the only line separator. The line that line_at cuts out is the form
 * enter_action expects as its caret line; the text is turned into UTF-8 just for the list rules
 * and the answer is turned back.
 */
#include "windows/src/editor/editor_rules.h"

#include <algorithm>

#include "core/src/base/unicode.h"

namespace editor {

Line line_at(std::u16string_view text, std::int64_t position) {
  const auto size = static_cast<std::int64_t>(text.size());
  const auto pos = static_cast<std::size_t>(std::clamp<std::int64_t>(position, 0, size));
  std::size_t start = 0;
  // At position 0, pos - 1 would wrap to the largest value and rfind would search the whole text.
  if (pos > 0) {
    const std::size_t lf = text.rfind(u'\n', pos - 1);
    if (lf != std::u16string_view::npos) start = lf + 1;
  }
  std::size_t end = text.find(u'\n', pos);
  if (end == std::u16string_view::npos) end = text.size();
  Line line;
  line.start = static_cast<std::int32_t>(start);
  line.text = std::u16string(text.substr(start, end - start));
  line.number =
      static_cast<std::int32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), u'\n'));
  return line;
}

std::optional<std::int32_t> line_start(std::u16string_view text, std::int32_t number) {
  if (number < 0) return std::nullopt;
  std::size_t start = 0;
  for (std::int32_t n = 0; n < number; ++n) {
    const std::size_t lf = text.find(u'\n', start);
    if (lf == std::u16string_view::npos) return std::nullopt;
    start = lf + 1;
  }
  return static_cast<std::int32_t>(start);
}

StyleLook style_look(highlight::MarkdownStyle style, bool dark, const PaletteColors& p) {
  using S = highlight::MarkdownStyle;
  // Picks from the fixed light and dark pairs; colours taken from the palette are used as passed,
  // whatever `dark` says.
  const auto mode = [&](Color light, Color dark_color) { return dark ? dark_color : light; };
  const Color code_back = mode(rgb(0xF3, 0xF3, 0xF3), rgb(0x2D, 0x2D, 0x2D));
  StyleLook look;
  switch (style) {
    case S::FrontMatter:
    case S::Rule:
    case S::Html:
      look.color = p.text_secondary;
      break;
    case S::Heading1:
    case S::Heading2:
    case S::Heading3:
      look.color = mode(rgb(0x00, 0x54, 0xA6), rgb(0x6E, 0xC8, 0xFF));
      look.bold = true;
      break;
    case S::Emphasis:
      look.color = p.text;
      look.italic = true;
      break;
    case S::Strong:
      look.color = p.text;
      look.bold = true;
      break;
    case S::Strikethrough:
      look.color = p.text_secondary;
      look.strikeout = true;
      break;
    case S::InlineCode:
    case S::CodeBlock:
      look.color = mode(rgb(0xA3, 0x15, 0x15), rgb(0xE6, 0xA0, 0x6E));
      look.background = code_back;
      break;
    case S::DiagramBlock:
      look.color = mode(rgb(0x78, 0x3C, 0xB4), rgb(0xC8, 0x96, 0xFF));
      look.background = code_back;
      break;
    case S::Link:
    case S::Image:
      look.color = mode(rgb(0x00, 0x66, 0xCC), rgb(0x6E, 0xAA, 0xFF));
      look.underline = true;
      break;
    case S::ListMarker:
    case S::TaskOpen:
      look.color = p.accent;
      look.bold = true;
      break;
    case S::TaskDone:
      look.color = mode(rgb(0x10, 0x7C, 0x10), rgb(0x6E, 0xD2, 0x78));
      look.bold = true;
      break;
    case S::Quote:
      look.color = p.text_secondary;
      look.italic = true;
      break;
    case S::ItemRef:
      look.color = mode(rgb(0x0E, 0x6E, 0x73), rgb(0x5A, 0xD2, 0xD2));
      look.bold = true;
      break;
  }
  return look;
}

EnterAction enter_action(const EnterInput& in) {
  if (in.ctrl || in.shift || in.alt) return {};
  if (in.selection_start != in.selection_end) return {};
  const std::int32_t offset = in.selection_start - in.caret_line.start;
  // Enter in the middle of a line is passed on. With "- a" starting at 10, a caret at 12 has
  // offset 2 and stops here, while 13 has offset 3 and goes on.
  if (offset < static_cast<std::int32_t>(in.caret_line.text.size())) return {};
  const auto answer = highlight::list_continuation(unicode::utf16_to_utf8(in.caret_line.text));
  if (!answer) return {};
  if (answer->kind == highlight::ListContinuation::EndList) return {EnterAction::EndList, {}};
  return {EnterAction::Continue, u"\n" + unicode::utf8_to_utf16(answer->prefix)};
}

std::optional<std::u16string> find_text_from_selection(std::u16string_view selected) {
  if (selected.empty() || selected.size() >= 200) return std::nullopt;
  // A rich edit control marks paragraph ends with CR and soft breaks with a vertical tab, so
  // testing for LF alone would let several lines through.
  if (selected.find_first_of(u"\r\n\v\u2028\u2029") != std::u16string_view::npos) return std::nullopt;
  return std::u16string(selected);
}

std::u16string buffer_text(const char16_t* buffer, std::size_t capacity) {
  // The capacity is tested before the read, so a full buffer without a zero yields all its units
  // and nothing past the end is touched.
  std::size_t n = 0;
  while (n < capacity && buffer[n] != 0) ++n;
  return std::u16string(buffer, n);
}

}  // namespace editor
