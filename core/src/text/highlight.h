// Markdown colouring and line editing for the editor: the coloured ranges of a
// whole document (byte and UTF-16 positions), task-box toggling and what Enter
// inserts at the end of a list line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace highlight {

enum class MarkdownStyle : std::uint8_t {
  FrontMatter = 0,
  Heading1 = 1,
  Heading2 = 2,
  Heading3 = 3,
  Emphasis = 4,
  Strong = 5,
  Strikethrough = 6,
  InlineCode = 7,
  CodeBlock = 8,
  DiagramBlock = 9,
  Link = 10,
  Image = 11,
  ListMarker = 12,
  TaskOpen = 13,
  TaskDone = 14,
  Quote = 15,
  Rule = 16,
  Html = 17,
  ItemRef = 18,
};

// One coloured range, half-open, in UTF-8 bytes and in UTF-16 code units of the
// whole text. `style` holds a MarkdownStyle code.
struct StyleSpan {
  std::uint32_t start_byte = 0;
  std::uint32_t end_byte = 0;
  std::uint32_t start_utf16 = 0;
  std::uint32_t end_utf16 = 0;
  std::uint8_t style = 0;

  [[nodiscard]] MarkdownStyle markdown_style() const noexcept { return static_cast<MarkdownStyle>(style); }
  friend bool operator==(const StyleSpan&, const StyleSpan&) = default;
};

// What Enter at the end of a list line does: end the list, or continue it with
// `prefix` at the start of the next line.
struct ListContinuation {
  enum Kind : std::uint8_t { EndList, Continue };
  Kind kind = EndList;
  std::string prefix;  // empty for EndList

  friend bool operator==(const ListContinuation&, const ListContinuation&) = default;
};

// A pattern compiled once per process and shared by every thread (PCRE2, UTF
// and Unicode classes). `code` is a `const pcre2_code_8*`.
struct SharedPattern {
  std::string_view source;
  const pcre2_real_code_8* code = nullptr;
};

// Item ids of both generations: FEAT-12, TASK-brave-otter-7K2M.
[[nodiscard]] const SharedPattern& item_id_regex() noexcept;
// A list line: 1 indent, 2 marker, 3 space after it, 4 task box with its space, 5 content.
[[nodiscard]] const SharedPattern& list_item_regex() noexcept;
// A list line's task box: 1 everything before the box, 2 the mark.
[[nodiscard]] const SharedPattern& checkbox_regex() noexcept;

// Every coloured range of a document (LF line ends), sorted by start, longer first.
[[nodiscard]] std::vector<StyleSpan> spans(std::string_view text);

// The line with its first task box toggled, or nothing when it is no task item.
[[nodiscard]] std::optional<std::string> toggle_checkbox(std::string_view line);

// What Enter at the end of the line inserts, or nothing when it is no list item.
[[nodiscard]] std::optional<ListContinuation> list_continuation(std::string_view line);

}  // namespace highlight
