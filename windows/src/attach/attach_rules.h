// The attachments' rules without a window: where the Attach buttons put their links,
// which chosen files they refuse, the file dialog's filter, the page's size texts and
// the usual extensions, what Open may start, and the texts of the questions and
// reports. Free of <windows.h>, so every rule is tested natively as well as under Wine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/attach/attachment_list.h"

namespace attachments {

// Files larger than this are refused; exactly this size is accepted (50 MiB).
inline constexpr std::uint64_t MAX_ATTACH_BYTES = 52'428'800;

// The document's text with other links as "- {}" items of its "## Attachments" section
// (made at the end when missing) and image links as paragraphs at the end; the result
// ends with one line feed.
[[nodiscard]] std::string insert_attachment_links(std::string_view text, std::span<const std::string> image_links,
                                                  std::span<const std::string> other_links);

// Links go to the caret only when the user went straight from the editor to the button,
// the attachments page is hidden and the editor shows.
[[nodiscard]] bool links_at_caret(bool focus_went_to_button, bool page_shown, bool preview_only) noexcept;

// A selection kept across the store's rewrite of the document's front matter: the store
// changes only the block, so a selection in the body keeps its distance from the text's
// end. None when the selection touches the block (a link there would break the YAML, so
// the links go to the section instead). Positions are UTF-16 units of the LF text.
struct KeptSelection {
  std::size_t from_end_min = 0;
  std::size_t from_end_max = 0;
};
[[nodiscard]] std::optional<KeptSelection> keep_selection(std::string_view text, std::size_t min, std::size_t max);
// The kept selection in the new text; none when it no longer fits.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> restore_selection(std::string_view text,
                                                                                   const KeptSelection& kept);

// What a chosen path turned out to be, as the file system said.
struct FileFacts {
  std::optional<std::string> error;  // the system's text when its information couldn't be read
  bool is_folder = false;
  std::uint64_t size = 0;
};
// The problem with a chosen file, or none when it is accepted.
[[nodiscard]] std::optional<std::string> file_problem(std::string_view name, const FileFacts& facts);
// The size in MiB, rounded up.
[[nodiscard]] std::uint64_t mib_rounded_up(std::uint64_t bytes) noexcept;

// The last "/" or "\" component of a path (the whole text when it has none).
[[nodiscard]] std::string last_component(std::string_view path);
// The extension after the last "." in ASCII lower case; empty when the name has no "."
// or its only "." is its first character.
[[nodiscard]] std::string extension_of(std::string_view name);
// The 28 extensions the page adds without asking.
[[nodiscard]] std::span<const std::string_view> usual_extensions() noexcept;
[[nodiscard]] bool is_usual_extension(std::string_view name);

// The folder an Attach row names for a document: "spec-assets/images/" and the like for
// the spec.
[[nodiscard]] std::string folder_text(bool is_spec, bool images_row);
// The text label of the Attach file dialog.
[[nodiscard]] std::string dialog_text(std::string_view folder, std::string_view place);
// The row's file type: its name ("Images (*.png, *.jpg, …)") and its pattern list ("*.png;*.jpg").
struct FileType {
  std::string name;
  std::string patterns;
};
[[nodiscard]] FileType row_file_type(std::string_view filter_name, std::span<const std::string_view> extensions);

// The status text after the Attach buttons stored files: each group names its own count
// and the folder its files really went to.
[[nodiscard]] std::string attached_status(std::size_t images, std::size_t others, bool is_spec);
// "Added {} attachment{}."
[[nodiscard]] std::string added_status(std::size_t count);
[[nodiscard]] std::string rename_status(std::string_view new_file);
[[nodiscard]] std::string unusual_question(std::string_view name);
// The Remove question; `linked_from` names the document's file when it still links.
[[nodiscard]] std::string remove_question(std::string_view name, bool is_spec, bool still_linked);
[[nodiscard]] std::string description_label(std::string_view name);

// A link to an attachment as Insert Link writes it: "![](…)" for images, "[name](…)"
// otherwise, spaces in the target as "%20".
[[nodiscard]] std::string link_markdown(AttachmentKind kind, std::string_view name, std::string_view target);
// Whether a document's text links to the target: "]({})", "]({} " or "]({})" with the
// target's spaces as "%20".
[[nodiscard]] bool document_links_to(std::string_view text, std::string_view target);

// What Open may do with an attachment: documents, pictures and the known attachment
// kinds open in their program; anything else (a program, a script, a shortcut that came
// with a cloned repository) is only shown selected in Explorer.
enum class OpenAction : std::uint8_t { Open, Reveal };
[[nodiscard]] OpenAction open_action(std::string_view file);

// The page's size texts: "{} B", "{:.1} KB", "{:.1} MB".
[[nodiscard]] std::string size_text(std::uint64_t bytes);

inline constexpr std::string_view OPEN_FIRST = "Open an item or a spec first.";
inline constexpr std::string_view OPEN_TO_ATTACH = "Open an item or a spec to attach files to it.";
inline constexpr std::string_view NOTHING_TO_ATTACH = "Nothing to attach: copy files in Explorer, or an image, first.";
inline constexpr std::string_view CONVERT_QUESTION =
    "This item is a single Markdown file, so it has no folder for attachments. Convert it to an item folder "
    "(<ID>-<slug>/README.md) now?";
inline constexpr std::string_view ADD_DIALOG_TITLE = "Add attachments";
inline constexpr std::string_view ALL_FILES = "All files (*.*)";

}  // namespace attachments
