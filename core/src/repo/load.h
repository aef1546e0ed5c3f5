// Loading items from disk: one item by path, the items of one Tavrel folder, and the
// items of the whole repository under the item view. Nothing is cached; every call
// reads the disk afresh and never changes a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/repo/items.h"

// The item view: All, Open (not done) or Done.
class ItemFilter {
 public:
  enum Value : std::uint8_t { All = 0, Open = 1, Done = 2 };

  constexpr ItemFilter() = default;
  constexpr ItemFilter(Value v) : v_(v) {}
  constexpr operator Value() const { return v_; }

  [[nodiscard]] bool matches(const Item& item) const;

 private:
  Value v_ = All;
};

namespace load {

// The item in a file, or none when the file can't be read as UTF-8 text.
[[nodiscard]] std::optional<Item> load_folder_entry(const std::filesystem::path& root,
                                                    const std::filesystem::path& tavrel_folder, FolderKind kind,
                                                    const std::filesystem::path& file);
// Sorts a folder's items stably by item_order, as load_folder_items does.
void sort_items(std::vector<Item>& list);
[[nodiscard]] Result<std::vector<Item>> load_folder_items(const std::filesystem::path& root, std::string_view folder);
[[nodiscard]] Result<Item> load_item(const std::filesystem::path& root, const std::filesystem::path& file);
[[nodiscard]] Result<Item> load_item_at(const std::filesystem::path& root, std::string_view rel);
[[nodiscard]] std::vector<Item> list_items(const std::filesystem::path& root, ItemFilter filter);
[[nodiscard]] Result<std::vector<Item>> filter_items(const std::filesystem::path& root, std::string_view folder,
                                                     ItemFilter filter);
[[nodiscard]] Result<std::string> absolute_repo_path(const std::filesystem::path& root, std::string_view rel);
[[nodiscard]] Result<std::string> read_repo_file(const std::filesystem::path& root, std::string_view rel);

}  // namespace load
