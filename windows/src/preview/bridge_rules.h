// The preview bridge's rules that need no window: the scripts sent to the page, the
// answers read from it, and what a link or a picture clicked in the page may do.
// A repository's Markdown is untrusted: a click never runs a program it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace preview {

// Percent escapes decoded left to right; a "%" without two hex digits stays; the bytes
// are then read as UTF-8, each invalid sequence becoming U+FFFD.
[[nodiscard]] std::string percent_decode(std::string_view text);

// A repository-relative document path's folder ("a/b" for "a/b/doc.md", "" at the root).
[[nodiscard]] std::string note_folder(std::string_view path);

// "MD.render({...});" for the editor text, the theme, the document's path and the
// editor's first visible line.
[[nodiscard]] std::string render_script(std::string_view text, bool dark, std::string_view document_path,
                                        std::int64_t scroll_line);
// "MD.scrollToLine({line}, false);"
[[nodiscard]] std::string scroll_script(std::int64_t line);

// The PreviewStatus text for the diagram count's result.
[[nodiscard]] std::string diagram_status(std::string_view result);

// Link rules 3-5: the repository-relative target of an in-repository link clicked in the
// document at `document_path`; none when the link decodes to nothing or holds ":".
[[nodiscard]] std::optional<std::string> resolve_link(std::string_view href, std::string_view document_path);

// Whether an href goes to the browser or the mail program (rule 1's prefixes).
[[nodiscard]] bool is_outside_address(std::string_view href) noexcept;
// The address as the shell gets it: re-written from its parsed parts; none when it isn't
// a well-formed http, https or mailto address (spaces, quotes, controls, a user part, a
// mailto with any field but to, cc, bcc, subject and body).
[[nodiscard]] std::optional<std::string> outside_address(std::string_view href);

// What a click on an existing repository file may do: documents, pictures and the
// attachment kinds open in their program, folders in Explorer; anything else (a
// program, a script, a shortcut) is only shown selected in Explorer.
enum class FileAction : std::uint8_t { Open, Reveal };
[[nodiscard]] FileAction file_action(std::string_view path, bool is_folder);

// The repository-relative path of a picture the page reports ("image": its address on
// the repository host), or of a copy button ("copyImage": "nimbet-image://copy/...");
// decoded. None when the prefix is missing.
[[nodiscard]] std::optional<std::string> repo_image_path(std::string_view src);
[[nodiscard]] std::optional<std::string> copy_image_path(std::string_view href);

// A "task" message's line: a JSON integer from 0 up.
struct Message {
  std::string type;
  std::optional<std::int64_t> line;  // "task"
  std::string href;                  // "link", "copyImage"
  std::string src;                   // "image"
};
// None when the text isn't JSON or has no string "type".
[[nodiscard]] std::optional<Message> parse_message(std::string_view json);

}  // namespace preview
