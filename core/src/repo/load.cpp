/*
 * Turns Markdown files into parsed items, for one file, one folder or the whole repository. A
 * folder load walks the files, reads and parses each one, then sorts the result. The repository
 * listing runs that load for each Tavrel folder the scan reports and drops misplaced and repeated
 * items before it filters. A single file is first matched to the Tavrel folder around it, because
 * parsing needs that folder's path and kind.
 */
#include "core/src/repo/load.h"

#include <algorithm>
#include <unordered_set>

#include "core/src/base/util.h"
#include "core/src/repo/scan.h"

bool ItemFilter::matches(const Item& item) const {
  switch (v_) {
    case All:
      return true;
    case Open:
      return !item.is_done();
    case Done:
      return item.is_done();
  }
  // Reached only when the value is none of the three enumerators; such a filter hides nothing.
  return true;
}

namespace load {

std::optional<Item> load_folder_entry(const std::filesystem::path& root, const std::filesystem::path& tavrel_folder,
                                      FolderKind kind, const std::filesystem::path& file) {
  auto text = util::read_file_text(file);
  if (!text) return std::nullopt;
  return items::parse_item(root, tavrel_folder, kind, file, *text);
}

// Sorts by item_order with each key built once rather than on every comparison.
void sort_items(std::vector<Item>& list) {
  struct Keyed {
    std::optional<ItemOrderKey> key;
    std::string title;
    // Where the item stands in the unsorted list: the sort shuffles only these small records, and
    // the items are moved once afterwards.
    std::size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    keyed.push_back(Keyed{items::item_order_key(list[i]), unicode::to_lower_full(list[i].title), i});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return items::item_order_by_key(a.key, a.title, b.key, b.title);
  });
  std::vector<Item> sorted;
  sorted.reserve(list.size());
  for (auto& k : keyed) sorted.push_back(std::move(list[k.index]));
  list = std::move(sorted);
}

// Doesn't check is_tavrel, so a plain folder is loaded too, with whatever kind its record carries.
Result<std::vector<Item>> load_folder_items(const std::filesystem::path& root, std::string_view folder) {
  auto rec = scan::open_tavrel_folder(root, folder);
  if (!rec) return error::fail(rec.error());
  auto path = util::join_repo_path(root, folder);
  if (!path) return error::fail(path.error());
  std::vector<Item> out;
  // As scan_markdown_files with the limit 5000, keeping what the walk saw of item folders.
  items::ItemFolderFactsMap facts;
  for (const auto& file : items::sort_markdown_files(items::walk_markdown_files(*path, 5000, &facts))) {
    auto text = util::read_file_text(file);
    // One unreadable file is left out rather than failing the whole folder, unlike load_item,
    // which returns the error.
    if (!text) continue;
    auto f = facts.find(file.native());
    out.push_back(items::parse_item(root, *path, rec->kind, file, *text, f == facts.end() ? nullptr : &f->second));
  }
  sort_items(out);
  return out;
}

Result<Item> load_item(const std::filesystem::path& root, const std::filesystem::path& file) {
  auto rec = scan::find_tavrel_folder_for(root, file);
  if (!rec) return error::fail(rec.error());
  auto text = util::read_file_text(file);
  if (!text) return error::fail(text.error());
  auto folder = util::join_repo_path(root, rec->rel_path);
  if (!folder) return error::fail(folder.error());
  return items::parse_item(root, *folder, rec->kind, file, *text);
}

Result<Item> load_item_at(const std::filesystem::path& root, std::string_view rel) {
  auto path = util::join_repo_path(root, rel);
  if (!path) return error::fail(path.error());
  return load_item(root, *path);
}

std::vector<Item> list_items(const std::filesystem::path& root, ItemFilter filter) {
  std::vector<Item> out;
  std::unordered_set<std::string> seen;
  for (const auto& folder : scan::scan_repo(root).folders) {
    if (!folder.is_tavrel) continue;
    auto loaded = load_folder_items(root, folder.rel_path);
    if (!loaded) continue;
    for (auto& item : *loaded) {
      // Keeps an item only under the folder its own record names, so one that a walk reaches from
      // another folder is dropped here.
      if (item.folder != folder.rel_path) continue;
      // Must come after the folder test: a path recorded while visiting the wrong folder would
      // shut the item out when its own folder's turn comes.
      if (!seen.insert(item.path).second) continue;
      if (!filter.matches(item)) continue;
      out.push_back(std::move(item));
    }
  }
  return out;
}

// Keeps the sorted order, but applies neither the folder test nor the duplicate test of
// list_items.
Result<std::vector<Item>> filter_items(const std::filesystem::path& root, std::string_view folder, ItemFilter filter) {
  auto loaded = load_folder_items(root, folder);
  if (!loaded) return error::fail(loaded.error());
  std::vector<Item> out;
  for (auto& item : *loaded)
    if (filter.matches(item)) out.push_back(std::move(item));
  return out;
}

Result<std::string> absolute_repo_path(const std::filesystem::path& root, std::string_view rel) {
  auto path = util::join_repo_path(root, rel);
  if (!path) return error::fail(path.error());
  return os::path_to_display_string(*path);
}

Result<std::string> read_repo_file(const std::filesystem::path& root, std::string_view rel) {
  auto path = util::join_repo_path(root, rel);
  if (!path) return error::fail(path.error());
  return util::read_file_text(*path);
}

}  // namespace load
