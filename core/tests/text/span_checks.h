// The invariants every list of spans keeps, shared by the highlighter's tests and
// its fuzz target: inside the text, sorted (by start, longer first), on character
// boundaries, UTF-16 positions counted right, and each span over text of its
// style's shape (emphasis between its delimiters, a link from its bracket, a code
// span between backticks...). The shapes are checked on valid UTF-8 with LF line
// ends, the text the editor hands over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/unicode.h"
#include "core/src/text/highlight.h"

namespace span_checks {

inline std::string show(std::string_view text, const highlight::StyleSpan& s) {
  std::string out = "style " + std::to_string(s.style) + " bytes " + std::to_string(s.start_byte) + "-" +
                    std::to_string(s.end_byte) + " utf16 " + std::to_string(s.start_utf16) + "-" +
                    std::to_string(s.end_utf16);
  if (s.start_byte <= s.end_byte && s.end_byte <= text.size()) {
    out += " |" + std::string(text.substr(s.start_byte, s.end_byte - s.start_byte)) + "|";
  }
  return out;
}

inline bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

inline std::string_view skip_indent(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && n < 3 && s[n] == ' ') ++n;
  return s.substr(n);
}

inline std::size_t run_length(std::string_view s, char c, bool from_end) {
  std::size_t n = 0;
  while (n < s.size() && s[from_end ? s.size() - 1 - n : n] == c) ++n;
  return n;
}

// Whether the text a span covers has the shape of its style.
inline bool has_shape(highlight::MarkdownStyle style, std::string_view slice) {
  using S = highlight::MarkdownStyle;
  switch (style) {
    case S::Emphasis:
      return slice.size() >= 2 && (slice[0] == '*' || slice[0] == '_') && slice.back() == slice[0];
    case S::Strong:
      return slice.size() >= 4 && (slice.starts_with("**") || slice.starts_with("__")) &&
             slice.ends_with(slice.substr(0, 2));
    case S::Strikethrough:
      return slice.size() >= 2 && slice.front() == '~' && slice.back() == '~';
    case S::InlineCode: {
      // Something between two backtick runs of one length.
      std::size_t open = run_length(slice, '`', false);
      return open >= 1 && open < slice.size() && run_length(slice, '`', true) == open;
    }
    case S::Link:
      return slice.starts_with('[') || slice.starts_with('<');
    case S::Image:
      return slice.starts_with("![");
    case S::Html:
      return skip_indent(slice).starts_with('<');
    case S::ItemRef:
      return slice.starts_with("FEAT-") || slice.starts_with("BUG-") || slice.starts_with("TASK-");
    case S::TaskOpen:
      return slice == "[ ]";
    case S::TaskDone:
      return slice == "[x]" || slice == "[X]";
    case S::ListMarker: {
      if (slice == "-" || slice == "*" || slice == "+") return true;
      std::size_t digits = 0;
      while (digits < slice.size() && slice[digits] >= '0' && slice[digits] <= '9') ++digits;
      return digits >= 1 && digits <= 9 && digits + 1 == slice.size() && (slice.back() == '.' || slice.back() == ')');
    }
    case S::Quote:
      return skip_indent(slice).starts_with('>');
    default:
      return true;
  }
}

// Empty when the spans of `text` keep every invariant, else what is wrong.
inline std::string violation(std::string_view text, const std::vector<highlight::StyleSpan>& spans) {
  bool valid = unicode::is_valid_utf8(text);
  bool shapes = valid && text.find('\r') == std::string_view::npos;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const highlight::StyleSpan& s = spans[i];
    if (s.style > static_cast<std::uint8_t>(highlight::MarkdownStyle::ItemRef))
      return "unknown style: " + show(text, s);
    if (s.start_byte > s.end_byte || s.end_byte > text.size()) return "outside the text: " + show(text, s);
    if (i > 0) {
      const highlight::StyleSpan& p = spans[i - 1];
      if (p.start_byte > s.start_byte || (p.start_byte == s.start_byte && p.end_byte < s.end_byte)) {
        return "out of order: " + show(text, p) + " before " + show(text, s);
      }
    }
    if (!valid) continue;
    for (std::uint32_t at : {s.start_byte, s.end_byte}) {
      if (at < text.size() && is_continuation(static_cast<unsigned char>(text[at]))) {
        return "inside a character: " + show(text, s);
      }
    }
    if (s.start_utf16 != unicode::utf16_len(text.substr(0, s.start_byte)) ||
        s.end_utf16 != unicode::utf16_len(text.substr(0, s.end_byte))) {
      return "UTF-16 positions off: " + show(text, s);
    }
    if (shapes && !has_shape(s.markdown_style(), text.substr(s.start_byte, s.end_byte - s.start_byte))) {
      return "not its style's shape: " + show(text, s);
    }
  }
  return {};
}

}  // namespace span_checks
