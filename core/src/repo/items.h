// The item files of a Tavrel folder: how they are found, read into an Item, counted
// and ordered. The vocabulary they use (types, kinds, ids) is vocabulary.h's.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/repo/classify.h"
#include "core/src/repo/frontmatter.h"
#include "core/src/repo/vocabulary.h"

// ---------------------------------------------------------------- items

enum class TriState : std::uint8_t { Unset, Yes, No };

struct Item {
  std::string path;  // repository-relative, "/" separators; an item folder's README
  std::string folder;
  std::string title;
  std::optional<std::string> item_dir;
  std::optional<std::string> id;
  std::optional<std::string> status;
  std::optional<std::string> priority;
  std::optional<std::string> created;
  std::optional<std::string> updated;
  std::optional<std::string> implementation;
  std::optional<std::string> fix;
  std::optional<std::string> approved_on;
  std::uint32_t checked = 0;
  std::uint32_t total = 0;
  std::uint32_t attachments = 0;
  bool has_front_matter = false;
  TriState verified = TriState::Unset;
  TriState done = TriState::Unset;
  TriState approved = TriState::Unset;
  std::optional<ItemType> item_type;

  [[nodiscard]] bool is_done() const;

  friend bool operator==(const Item&, const Item&) = default;
};

struct ChecklistEntry {
  bool checked = false;
  std::string text;
  friend bool operator==(const ChecklistEntry&, const ChecklistEntry&) = default;
};

struct CheckboxCounts {
  std::uint32_t checked = 0;
  std::uint32_t total = 0;
  friend bool operator==(const CheckboxCounts&, const CheckboxCounts&) = default;
};

namespace items {

// The Markdown names that are never items at the top of a Tavrel folder, ASCII case
// ignored: "agents.md", "claude.md", "readme.md", "index.md", "changelog.md",
// "template.md", "_template.md".
[[nodiscard]] bool is_reserved_name(std::string_view name) noexcept;
[[nodiscard]] std::optional<std::filesystem::path> find_folder_readme(const std::filesystem::path& folder);
[[nodiscard]] bool is_folder_readme(const std::filesystem::path& file, const std::filesystem::path& tavrel_folder);
[[nodiscard]] std::string item_name(const std::filesystem::path& file);
// The item files of a Tavrel folder, at most `limit` of them, sorted part by part.
[[nodiscard]] std::vector<std::filesystem::path> scan_markdown_files(const std::filesystem::path& folder,
                                                                     std::size_t limit);
// What the walk saw of an item folder it found, so that reading the item needn't ask
// the disk again: the file the walk gave is that folder's README.
struct ItemFolderFacts {
  friend bool operator==(const ItemFolderFacts&, const ItemFolderFacts&) = default;
};
// The facts of each item folder README a walk gave, by the README's path.
using ItemFolderFactsMap = std::unordered_map<std::filesystem::path::string_type, ItemFolderFacts>;
// The same files in the order the walk meets them, before sorting: the first `n` of a
// walk with a larger limit are exactly the files of a walk with the limit `n`. With
// `facts`, each item folder README found is entered there; with `memo`, the test for
// nested Tavrel folders goes through it.
[[nodiscard]] std::vector<std::filesystem::path> walk_markdown_files(const std::filesystem::path& folder,
                                                                     std::size_t limit,
                                                                     ItemFolderFactsMap* facts = nullptr,
                                                                     classify::TavrelTestMemo* memo = nullptr);
// Sorts walked files part by part, as scan_markdown_files gives them.
[[nodiscard]] std::vector<std::filesystem::path> sort_markdown_files(std::vector<std::filesystem::path> files);
[[nodiscard]] Item parse_item(const std::filesystem::path& root, const std::filesystem::path& tavrel_folder,
                              FolderKind kind, const std::filesystem::path& file, std::string_view text);
// The same for a file the walk gave as an item folder's README, with what the walk saw
// of that folder (the result is the same; only what is asked of the disk differs).
[[nodiscard]] Item parse_item(const std::filesystem::path& root, const std::filesystem::path& tavrel_folder,
                              FolderKind kind, const std::filesystem::path& file, std::string_view text,
                              const ItemFolderFacts* facts);
[[nodiscard]] std::vector<ChecklistEntry> parse_checklist(std::string_view body);
[[nodiscard]] CheckboxCounts checkbox_counts(std::string_view body);
[[nodiscard]] std::uint32_t count_open_boxes(std::string_view body);
[[nodiscard]] TriState yes_no(const yaml::Value* value);
[[nodiscard]] std::optional<std::string> first_heading_title(std::string_view body);
[[nodiscard]] bool front_matter_is_done(ItemType type, const frontmatter::FrontMatter& fm,
                                        std::optional<std::string_view> status);

}  // namespace items

// The sort key of an item with an id: its `created` ("9999" when missing) and its parsed id.
struct ItemOrderKey {
  std::string created;
  ItemId id;
};

namespace items {

[[nodiscard]] std::optional<ItemOrderKey> item_order_key(const Item& item);
// Whether `a` sorts strictly before `b`.
[[nodiscard]] bool item_order(const Item& a, const Item& b);
// The same order on prepared keys: each item's sort key and its title fully lower-cased
// (so a sort can build them once per item instead of once per comparison).
[[nodiscard]] bool item_order_by_key(const std::optional<ItemOrderKey>& a, std::string_view a_title_lower,
                                     const std::optional<ItemOrderKey>& b, std::string_view b_title_lower);

}  // namespace items
