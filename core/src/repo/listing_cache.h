// The item listing of one open repository, kept between refreshes so that the item
// list can be refilled after every save without reading the whole repository again.
//
// The cache is invisible in its results: `list` gives exactly what list_items gives
// and `folder_items` exactly what filter_items gives, read fresh from disk at that
// moment, as long as every path that changed on disk since the previous call has been
// passed to `note_changes` (the repository watcher's batches do exactly that). A path
// named there is always read again, even when its size and modification time didn't
// change. When changes may have been missed (the watcher stopped or restarted), `clear`
// makes the next call read everything.
//
// What it keeps: the scan's folder list; for every item file its parsed item, its size
// and modification time; and each Tavrel folder's sorted items. A change to an item
// file's text that leaves the file's type and the id the scan reads unchanged re-reads
// that one file; any other change (a file added, removed or renamed, a folder, a
// marker, a type or id that changed) repeats the scan and reuses every item whose file
// kept its size and modification time and wasn't named by the watcher.
//
// One owner, one thread: the GUI thread owns the cache of the open repository.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/repo/load.h"

namespace load {

class ListingCache {
 public:
  explicit ListingCache(std::filesystem::path root);
  ~ListingCache();
  ListingCache(const ListingCache&) = delete;
  ListingCache& operator=(const ListingCache&) = delete;
  ListingCache(ListingCache&&) noexcept;
  ListingCache& operator=(ListingCache&&) noexcept;

  // What list_items(root, filter) gives.
  [[nodiscard]] std::vector<Item> list(ItemFilter filter);
  // What filter_items(root, folder, filter) gives.
  [[nodiscard]] Result<std::vector<Item>> folder_items(std::string_view folder, ItemFilter filter);
  // Repository-relative paths ("/" between parts) that changed on disk: files or
  // folders, added, changed, removed or renamed (both names).
  void note_changes(const std::vector<std::string>& rel_paths);
  // Forgets everything; the next call reads the repository whole.
  void clear();

  [[nodiscard]] const std::filesystem::path& root() const noexcept;
  // How many item files the cache has read since it was made: a listing answered from
  // what it kept adds nothing, a file named by note_changes adds one.
  [[nodiscard]] std::uint64_t files_read() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace load
