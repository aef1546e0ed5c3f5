/*
 * Answers each refill of the item list from one listing cache and tells that cache which paths
 * have gone stale. Stale paths come from watcher batches, from the program's own writes, and from
 * items_for, which compares file stamps of the open documents before it asks the cache for items.
 * Forgetting clears the cache and the stamps together, so neither outlives the other.
 */
#include "windows/src/browse/item_source.h"

#include <utility>

#include "core/src/base/util.h"

namespace browse {

ItemSource::ItemSource(std::filesystem::path root) : cache_(std::move(root)) {}

std::vector<Item> ItemSource::items_for(const sidebar::NodeListing& listing, ItemFilter filter,
                                        const std::vector<std::string>& open_paths) {
  // An open document whose file changed since the last refill was written by the program
  // (or by someone else, which the watcher reports too): it is read again.
  std::vector<std::string> changed;
  std::unordered_map<std::string, std::optional<os::FileStamp>> now;
  for (const std::string& rel : open_paths) {
    auto file = util::join_repo_path(cache_.root(), rel);
    std::optional<os::FileStamp> stamp = file ? os::file_stamp(*file) : std::nullopt;
    auto before = seen_.find(rel);
    // The stamps are optionals: a file that vanished or came back counts as changed, one missing
    // both times doesn't.
    if (before == seen_.end() || before->second != stamp) changed.push_back(rel);
    now.insert_or_assign(rel, stamp);
  }
  // Replacing the whole map drops closed documents, so one opened again later is reported as
  // changed once.
  seen_ = std::move(now);
  if (!changed.empty()) cache_.note_changes(changed);

  switch (listing.source) {
    case sidebar::NodeListing::Source::Everything:
      return cache_.list(filter);
    case sidebar::NodeListing::Source::TavrelFolder:
      if (auto items = cache_.folder_items(listing.text, filter)) return std::move(*items);
      return {};
    case sidebar::NodeListing::Source::UnderPrefix:
      return sidebar::keep_under_prefix(cache_.list(filter), listing.text);
  }
  return {};
}

void ItemSource::note_batch(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  for (const std::string& p : paths) {
    // ".gitignore" passes, since the prefix test includes the slash.
    if (p == ".git" || p.starts_with(".git/")) continue;
    kept.push_back(p);
  }
  if (!kept.empty()) cache_.note_changes(kept);
}

void ItemSource::note_written(const std::vector<std::string>& paths) {
  if (!paths.empty()) cache_.note_changes(paths);
}

void ItemSource::forget() {
  cache_.clear();
  seen_.clear();
}

}  // namespace browse
