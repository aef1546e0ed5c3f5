// Telling things apart by their names and contents: the words of a name, the type of
// an item, and whether a folder is (or looks like) a Tavrel folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/src/repo/frontmatter.h"
#include "core/src/repo/vocabulary.h"

namespace classify {

// Whether a file name (or a "/" path, by its last name) has the extension "md" or
// "markdown", ASCII case ignored ("notes.MD", "a.markdown"; not ".md" alone).
[[nodiscard]] bool is_markdown_name(std::string_view name) noexcept;
// The lower-cased words of a name joined by single spaces ("Bug_Reports" -> "bug reports").
[[nodiscard]] std::string normalize_words(std::string_view text);
// The item's type from its front matter, name, body and, last, its folder's kind.
[[nodiscard]] std::optional<ItemType> item_type(const frontmatter::FrontMatter& fm, std::string_view name,
                                                std::string_view body, FolderKind kind);

}  // namespace classify

namespace instructions {

// What a folder's `.tavrel.toml` says: no marker, a marker without a known kind, or a kind.
struct FolderMarker {
  bool present = false;
  std::optional<FolderKind> kind;
  friend bool operator==(const FolderMarker&, const FolderMarker&) = default;
};

// Reads the marker's `kind` lines (a line reader of its own; the file isn't parsed as TOML).
[[nodiscard]] FolderMarker read_folder_kind(const std::filesystem::path& folder);

}  // namespace instructions

namespace classify {

// The strict test: a marker, or a kind-word name without README.md and with fitting contents.
[[nodiscard]] bool looks_like_tavrel_folder(const std::filesystem::path& folder);

// The strict test's answers during one listing, so that the scan and the walks of its
// folders, which meet the same folders, ask the disk once per folder. Folders are told
// apart by their path text exactly as given. Safe to share between threads.
class TavrelTestMemo {
 public:
  [[nodiscard]] bool looks_like_tavrel_folder(const std::filesystem::path& folder);

 private:
  std::mutex mutex_;
  std::unordered_map<std::filesystem::path::string_type, bool> answers_;
};
// The test through the memo when there is one, else asked of the disk.
[[nodiscard]] bool looks_like_tavrel_folder(const std::filesystem::path& folder, TavrelTestMemo* memo);
// For a kind-named folder: empty, or no source files directly in it and Markdown close below.
[[nodiscard]] bool content_fits_tavrel_folder(const std::filesystem::path& folder);
// Markdown files in the folder or up to two levels below it (level 0 is the folder itself).
[[nodiscard]] bool has_markdown_within(const std::filesystem::path& folder, unsigned level);

}  // namespace classify
