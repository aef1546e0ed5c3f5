// YAML front matter: finding the block, reading it, editing it one key line at a time.
//
// Edits work on the text, never by writing the YAML out again: every byte outside the
// edited key's lines stays as it was, so comments, key order, quoting, blank lines,
// unknown keys and the body survive any edit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/src/base/yaml.h"

namespace frontmatter {

// Byte offsets of a front-matter block: the YAML text is [yaml_start, yaml_end)
// (it includes the line end of its last line); the body begins at body_start.
struct Span {
  std::size_t yaml_start = 0;
  std::size_t yaml_end = 0;
  std::size_t body_start = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// The reading of a document's front matter.
struct FrontMatter {
  yaml::Map map;               // the block's top-level mapping, in document order
  std::size_t body_start = 0;  // 0 without a block
  bool has_block = false;
  bool yaml_error = false;  // the YAML couldn't be read or isn't a mapping; map is empty
};

[[nodiscard]] std::optional<Span> split(std::string_view text) noexcept;
[[nodiscard]] FrontMatter parse(std::string_view text);
// The key's value; none when missing.
[[nodiscard]] const yaml::Value* get(const FrontMatter& fm, std::string_view key);
// Strings, numbers and booleans as trimmed text; none for empty, missing, null, lists, maps, tags.
[[nodiscard]] std::optional<std::string> get_str(const FrontMatter& fm, std::string_view key);
// A value prepared for comparisons: booleans as "yes"/"no", strings trimmed and ASCII lower-cased,
// anything else as the YAML writer writes it. None only when the key is missing.
[[nodiscard]] std::optional<std::string> get_word(const FrontMatter& fm, std::string_view key);
// For maps nested in the front matter: a string untrimmed, a number as text, else none.
[[nodiscard]] std::optional<std::string> map_string(const yaml::Map& map, std::string_view key);
[[nodiscard]] std::optional<std::string> map_string(const yaml::Value& map, std::string_view key);
// The text after the block; without one, the text less one leading byte-order mark.
[[nodiscard]] std::string_view body(std::string_view text) noexcept;
// Replaces (line given) or removes (none) the key's line and its continuation lines,
// inserting the line when the key is missing; creates a block when there is none.
[[nodiscard]] std::string set_line(std::string_view text, std::string_view key, std::optional<std::string_view> line);
// The line "{key}: {value}", the value quoted as needed ("yes"/"no" bare for done, verified, approved).
[[nodiscard]] std::string set_value(std::string_view text, std::string_view key, std::string_view value);

// ---- edits read back ----
//
// set_line and set_value work on lines, not on YAML, so a front matter in a form they
// don't expect (a flow map, a quoted key, an anchor, a line break they don't split on)
// can come out unreadable or changed. An edit is kept only when it reads back.

// Why an edit of one key doesn't read back.
enum class EditFault : std::uint8_t {
  Unreadable,        // the front matter couldn't be read before the edit
  BecameUnreadable,  // it could before, and can't after
  KeyNotAsWritten,   // the edited key doesn't read back as the value written
  OtherKeyChanged,   // another key was added, lost, moved or reads differently
  OutsideChanged,    // a byte before or after the block changed
};

// Whether `after`, an edit of `key` in `before`, reads back as it should: `key` holding
// `expected` (absent when none), every other key as before and in the same order, and the
// text around the block unchanged (a block made where there was none puts "---" lines
// and at most one line feed in front of the body).
[[nodiscard]] std::optional<EditFault> check_edit(std::string_view before, std::string_view after, std::string_view key,
                                                  const std::optional<yaml::Value>& expected);
// set_value, read back: the new text, or why it doesn't read back.
[[nodiscard]] std::expected<std::string, EditFault> set_value_checked(std::string_view text, std::string_view key,
                                                                      std::string_view value);
// set_line with a line that must read back as `expected`, or without one (none) to remove the key.
[[nodiscard]] std::expected<std::string, EditFault> set_line_checked(std::string_view text, std::string_view key,
                                                                     std::optional<std::string_view> line,
                                                                     const std::optional<yaml::Value>& expected);
// The end of "Couldn't … {file}: {reason}.": why the edit was refused, for the user.
[[nodiscard]] std::string_view edit_fault_reason(EditFault fault) noexcept;

// The edits of one operation on one document, each read back before the next; after the
// first that doesn't read back, the rest are skipped and the text stays as it was then.
class EditChain {
 public:
  explicit EditChain(std::string text) : text_(std::move(text)) {}
  void set_value(std::string_view key, std::string_view value);
  void remove(std::string_view key);
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] std::optional<EditFault> fault() const noexcept { return fault_; }

 private:
  std::string text_;
  std::optional<EditFault> fault_;
};

// The text as a YAML scalar that reads back as the same string.
[[nodiscard]] std::string yaml_scalar(std::string_view text);

// An edit that sets an existing `updated` line to today, for the editor's autosave:
// the new line, and the old line's start and length (without its line end) in UTF-16 units.
struct StampEdit {
  std::string line;
  std::size_t start = 0;
  std::size_t length = 0;
  friend bool operator==(const StampEdit&, const StampEdit&) = default;
};
[[nodiscard]] std::optional<StampEdit> updated_stamp_edit(std::string_view text);

}  // namespace frontmatter
