// Creating items, the repository's id index with its duplicate check, and
// turning a single-file item into an item folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/repo/items.h"
#include "core/src/repo/scan.h"

struct CreatedItem {
  Item item;
  // Set when a Set Up had to run first and wrote something.
  std::optional<std::string> note;
};

struct IdRecord {
  std::string id;
  std::filesystem::path path;
  std::optional<std::string> created;
};

struct DuplicateId {
  std::string id;
  // Repository-relative paths of the copies, oldest first.
  std::vector<std::string> paths;
  friend bool operator==(const DuplicateId&, const DuplicateId&) = default;
};

// What giving the newer copies of shared ids new ids did.
struct RenumberReport {
  std::uint32_t renumbered = 0;
  // One error per id whose remaining copies were skipped.
  std::vector<Error> errors;
};

namespace create {

inline constexpr std::string_view SET_UP_NOTE =
    "This repo had no .plans folder, so Set Up created spec.md and .plans/ first.";

[[nodiscard]] Result<CreatedItem> create_item(const RepoRoot& root, ItemType type, std::string_view title,
                                              std::optional<std::string_view> selection);
[[nodiscard]] Result<std::string> new_item_id(const std::filesystem::path& root, ItemType type);
[[nodiscard]] IdPool collect_folder_ids(const std::filesystem::path& root);
[[nodiscard]] std::vector<IdRecord> collect_item_ids(const std::filesystem::path& root);
[[nodiscard]] std::vector<DuplicateId> find_duplicate_ids(const RepoRoot& root);
[[nodiscard]] bool id_record_order(const IdRecord& a, const IdRecord& b);
[[nodiscard]] Result<Item> convert_to_item_folder(const std::filesystem::path& root, std::string_view rel_path);

// Gives one copy of a shared id a new id (its item folder renamed along) and returns it read afresh.
[[nodiscard]] Result<Item> renumber_item(const std::filesystem::path& root, std::string_view rel_path);
// Gives every copy of each shared id but the oldest a new id.
[[nodiscard]] RenumberReport renumber_duplicates(const RepoRoot& root);

}  // namespace create

namespace items {
// Moves relative link targets one folder level down ("](x)" becomes "](../x)").
[[nodiscard]] std::string deepen_relative_links(std::string_view body);
}  // namespace items
