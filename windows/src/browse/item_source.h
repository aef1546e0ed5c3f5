// Where the item list's rows come from while a repository is open and watched: its
// listing, kept between refills, so that a refill after one save or one batch of
// changes on disk reads only the files that changed.
//
// What keeps it true: every watcher batch is passed on (note_batch), the item commands
// name the files they write (note_written), and at each refill the open documents' files
// are checked by size and modification time, since the documents area writes them on its
// own (the autosave, status and priority). Refresh forgets everything (forget). Without a
// running watcher the list is read afresh instead (the program then keeps no source).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/src/os/os.h"
#include "core/src/repo/listing_cache.h"
#include "windows/src/browse/tree_model.h"

namespace browse {

class ItemSource {
 public:
  explicit ItemSource(std::filesystem::path root);

  // The items a node's listing shows under the filter, in the repository model's order;
  // `open_paths` are the open documents' repository-relative paths.
  [[nodiscard]] std::vector<Item> items_for(const sidebar::NodeListing& listing, ItemFilter filter,
                                            const std::vector<std::string>& open_paths);
  // The paths of one watcher batch; those inside ".git" never change an item.
  void note_batch(const std::vector<std::string>& paths);
  // Files or folders the program itself wrote, moved or made.
  void note_written(const std::vector<std::string>& paths);
  // The next refill reads the repository whole.
  void forget();

  // Item files read since the source was made (the listing's own count).
  [[nodiscard]] std::uint64_t files_read() const noexcept { return cache_.files_read(); }

 private:
  load::ListingCache cache_;
  // The open documents' files as seen at the last refill.
  std::unordered_map<std::string, std::optional<os::FileStamp>> seen_;
};

}  // namespace browse
