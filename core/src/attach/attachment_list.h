// Attachment kinds and the two stored lists: the spec's spec-assets/attachments.yaml
// and an item's `attachments` front-matter key.
//
// Both lists are read leniently (a list that can't be read is an empty list, an element
// that isn't an entry is skipped) and written in one fixed form that is read back before
// anything reaches the disk, so a list write can't leave a document or list file that
// reads differently from what was meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/base/yaml.h"
#include "core/src/repo/frontmatter.h"

// What an attachment is, from its name; decides its folder, its link form and its label.
struct AttachmentKind {
  enum Value : std::uint8_t { Image, Word, Excel, PowerPoint, Pdf, Markdown, Archive, Text, Log, Other };

  Value value = Other;

  // Implicit on purpose: `AttachmentKind k = AttachmentKind::Pdf;` reads as the kind it is.
  constexpr AttachmentKind(Value v = Other) noexcept : value(v) {}

  // The kind of a file name or relative path; never fails (unknown names are Other).
  [[nodiscard]] static AttachmentKind from_path(std::string_view name);
  // The word both lists store under `kind`.
  [[nodiscard]] std::string_view word() const noexcept;
  // The text the attachments page shows.
  [[nodiscard]] std::string_view label() const noexcept;

  friend constexpr bool operator==(AttachmentKind, AttachmentKind) = default;
};

// One recorded attachment.
struct AttachmentEntry {
  std::string file;  // relative to the attachment root, "/" between the parts
  AttachmentKind kind;
  std::uint64_t size = 0;
  std::string added;        // "YYYY-MM-DD", or empty when the stored list gave none
  std::string description;  // empty when there is none
  bool on_disk = false;     // computed when read or made, never written

  friend bool operator==(const AttachmentEntry&, const AttachmentEntry&) = default;
};

using AttachmentList = std::vector<AttachmentEntry>;

namespace repo_ext {

// The first line of every spec list file.
inline constexpr std::string_view SPEC_LIST_HEADER =
    "# Attachments of the spec.md next to this folder. Kept in step with images/ and attachments/ by Scrivana.";

// The next entry among `items` from position `next` on (which it moves past the element it
// read), skipping elements that aren't entries; none when the sequence is used up.
// `on_disk` is judged under `root`.
[[nodiscard]] std::optional<AttachmentEntry> next_attachment_entry(const std::vector<yaml::Value>& items,
                                                                   std::size_t& next,
                                                                   const std::filesystem::path& root);

// The list in the spec's attachments.yaml; never fails (empty when missing or unreadable).
[[nodiscard]] AttachmentList load_spec_attachments(const std::filesystem::path& spec);

// The five lines of every entry, in list order, without line ends.
[[nodiscard]] std::vector<std::string> attachment_entry_lines(const AttachmentList& list);

// The list as YAML reads it back: a sequence of maps with the five written keys.
[[nodiscard]] yaml::Value attachment_list_value(const AttachmentList& list);

// The whole text of a spec's list file for the list.
[[nodiscard]] std::string spec_list_text(const AttachmentList& list);

// Writes the spec's list file (creating spec-assets when missing).
[[nodiscard]] Status write_spec_attachments(const std::filesystem::path& spec, const AttachmentList& list);

}  // namespace repo_ext

namespace frontmatter {

// The list under the document's `attachments` key, `on_disk` judged under `root`; never fails.
[[nodiscard]] AttachmentList attachment_entries(std::string_view text, const std::filesystem::path& root);

// The document with its `attachments` key set to the list (every other byte kept), or why
// that edit wouldn't read back (nothing is to be written then). `updated` isn't touched.
[[nodiscard]] std::expected<std::string, EditFault> set_attachments(std::string_view text, const AttachmentList& list);

}  // namespace frontmatter
