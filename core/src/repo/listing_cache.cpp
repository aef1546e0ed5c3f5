#include "core/src/repo/listing_cache.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/classify.h"
#include "core/src/repo/scan.h"

namespace load {

namespace {

constexpr std::size_t LOAD_LIMIT = 5000;    // a folder's listing
constexpr std::size_t COUNT_LIMIT = 300;    // the scan's counting
constexpr std::size_t COUNT_PREFIX = 8192;  // bytes the counting reads of each file
constexpr std::size_t ID_PREFIX = 4096;     // bytes the scan's content test reads

// Runs fn(0) … fn(n - 1) on a few threads when there are enough of them to pay for it.
template <class Fn>
void parallel_for(std::size_t n, const Fn& fn) {
  // Under Wine one server process answers every file call, so more threads only wait.
  static const unsigned threads =
      os::running_under_wine() ? 1U : std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
  if (n < 64 || threads == 1) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) fn(i);
    } catch (...) {
      if (!failed.exchange(true)) failure = std::current_exception();
      next.store(n);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

bool is_readme_name(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  for (std::string_view n : {"README.md", "readme.md", "Readme.md", "index.md", "INDEX.md"})
    if (name == n) return true;
  return false;
}

bool lies_inside(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// What the scan reads of one file: the type it counts and whether its id proves a
// Tavrel folder by content. A change that keeps both can't change the folder list.
struct ScanView {
  std::optional<ItemType> count_type;
  bool has_id = false;
  friend bool operator==(const ScanView&, const ScanView&) = default;
};

// One item file as read for one Tavrel folder.
struct FileEntry {
  std::optional<os::FileStamp> stamp;
  std::string rel;
  std::optional<Item> item;  // read with the kind `other`; none when the file isn't UTF-8 text
  ScanView view;
  std::uint64_t generation = 0;  // the last build that used it
};

std::string prefix_text(std::string_view bytes, std::size_t max) {
  std::string out(bytes.substr(0, std::min(max, bytes.size())));
  out.resize(unicode::valid_utf8_prefix(out));
  return out;
}

FileEntry read_entry(const std::filesystem::path& root, const std::filesystem::path& tavrel,
                     const std::filesystem::path& file, std::optional<os::FileStamp> stamp,
                     const items::ItemFolderFacts* facts) {
  FileEntry e;
  e.stamp = stamp;
  e.rel = util::rel_slash_path(root, file);
  auto bytes = os::read_file(file);
  std::string text = bytes ? std::move(*bytes) : std::string();
  bool whole = bytes && unicode::is_valid_utf8(text);
  if (whole) e.item = items::parse_item(root, tavrel, FolderKind::other, file, text, facts);
  // The scan reads prefixes; for a short file the prefix is the whole text already read.
  if (whole && text.size() <= COUNT_PREFIX) {
    e.view.count_type = e.item->item_type;
  } else {
    std::string prefix = prefix_text(text, COUNT_PREFIX);
    e.view.count_type = classify::item_type(frontmatter::parse(prefix), items::item_name(file),
                                            frontmatter::body(prefix), FolderKind::other);
  }
  if (whole && text.size() <= ID_PREFIX) {
    e.view.has_id = e.item->id.has_value();
  } else {
    auto id = frontmatter::get_str(frontmatter::parse(prefix_text(text, ID_PREFIX)), "id");
    e.view.has_id = id && ItemId::parse(*id);
  }
  return e;
}

Item with_kind(Item item, FolderKind kind) {
  // Only the last rule of the type recognition looks at the folder's kind.
  if (!item.item_type) {
    if (kind == FolderKind::features) item.item_type = ItemType(ItemType::Feature);
    if (kind == FolderKind::bugs) item.item_type = ItemType(ItemType::Bug);
    if (kind == FolderKind::tasks) item.item_type = ItemType(ItemType::Task);
  }
  return item;
}

struct FolderState {
  TavrelFolder rec;
  std::filesystem::path abs;
  std::vector<std::filesystem::path> files;  // in listing order
  std::vector<std::string> keys;             // the entry key of each file
  std::vector<Item> items;                   // what load_folder_items gives
};

struct Walk {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> files;  // in walk order
  items::ItemFolderFactsMap facts;           // what the walk saw of its item folders
};

}  // namespace

struct ListingCache::State {
  std::filesystem::path root;
  bool valid = false;
  bool rescan = false;
  std::vector<std::string> pending;                      // listed item files to read again
  std::unordered_map<std::string, ScanView> before;      // what the scan read of them before
  std::unordered_map<std::string, FileEntry> files;      // by the Tavrel folder and file paths
  std::vector<FolderState> folders;                      // the loaded Tavrel folders, in scan order
  std::vector<std::pair<std::size_t, std::size_t>> all;  // list_items' picks (folder, item)
  std::uint64_t generation = 0;
  std::uint64_t reads = 0;  // item files read, for files_read()

  static std::string key(const std::filesystem::path& tavrel, const std::filesystem::path& file) {
    std::string k = os::path_to_display_string(tavrel);
    k += '\n';
    k += os::path_to_display_string(file);
    return k;
  }

  // Makes sure every file has an entry read for this Tavrel folder, reading (on a few
  // threads) those that are missing or whose size or modification time changed.
  std::vector<std::string> ensure(const std::filesystem::path& tavrel, const std::vector<std::filesystem::path>& list,
                                  const items::ItemFolderFactsMap* facts) {
    std::vector<std::string> keys(list.size());
    std::vector<std::optional<os::FileStamp>> stamps(list.size());
    std::vector<char> stale(list.size(), 0);
    parallel_for(list.size(), [&](std::size_t i) {
      keys[i] = key(tavrel, list[i]);
      auto it = files.find(keys[i]);
      // The scan's counting already read or checked a folder's first files in this build.
      if (it != files.end() && it->second.generation == generation) return;
      stamps[i] = os::file_stamp(list[i]);
      stale[i] = it == files.end() || !stamps[i] || it->second.stamp != stamps[i];
    });
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (stale[i]) todo.push_back(i);
    std::vector<FileEntry> read(todo.size());
    parallel_for(todo.size(), [&](std::size_t j) {
      std::size_t i = todo[j];
      const items::ItemFolderFacts* f = nullptr;
      if (facts) {
        auto it = facts->find(list[i].native());
        if (it != facts->end()) f = &it->second;
      }
      read[j] = read_entry(root, tavrel, list[i], stamps[i], f);
    });
    reads += todo.size();
    for (std::size_t j = 0; j < todo.size(); ++j) files.insert_or_assign(keys[todo[j]], std::move(read[j]));
    for (const auto& k : keys) files[k].generation = generation;
    return keys;
  }

  void build_items(FolderState& f) {
    f.items.clear();
    f.items.reserve(f.keys.size());
    for (const auto& k : f.keys) {
      const FileEntry& e = files.at(k);
      if (e.item) f.items.push_back(with_kind(*e.item, f.rec.kind));
    }
    sort_items(f.items);
  }

  void pick_all() {
    all.clear();
    std::unordered_set<std::string_view> seen;
    for (std::size_t fi = 0; fi < folders.size(); ++fi) {
      const FolderState& f = folders[fi];
      for (std::size_t ii = 0; ii < f.items.size(); ++ii) {
        const Item& item = f.items[ii];
        if (item.folder != f.rec.rel_path) continue;
        if (!seen.insert(item.path).second) continue;
        all.emplace_back(fi, ii);
      }
    }
  }

  void rebuild() {
    ++generation;
    pending.clear();
    before.clear();
    rescan = false;
    folders.clear();
    all.clear();
    std::unordered_map<std::string, Walk> walks;
    // The scan counts each Tavrel folder's first files; the walk that finds them is the
    // walk of the folder's listing, kept for the loading below.
    auto count = [&](const std::filesystem::path& folder) {
      Walk walk;
      walk.folder = folder;
      walk.files = items::walk_markdown_files(folder, LOAD_LIMIT, &walk.facts);
      std::vector<std::filesystem::path> first(
          walk.files.begin(),
          walk.files.begin() + static_cast<std::ptrdiff_t>(std::min(COUNT_LIMIT, walk.files.size())));
      FolderCounts counts{};
      for (const auto& k : ensure(folder, first, &walk.facts)) {
        const auto& type = files.at(k).view.count_type;
        ++counts[type ? static_cast<std::size_t>(static_cast<ItemType::Value>(*type)) : 3];
      }
      walks.insert_or_assign(util::rel_slash_path(root, folder), std::move(walk));
      return counts;
    };
    std::vector<TavrelFolder> scanned = scan::scan_folders(root, count);
    for (auto& rec : scanned) {
      if (!rec.is_tavrel) continue;
      // As load_folder_items finds the folder by its relative path.
      auto abs = util::join_repo_path(root, rec.rel_path);
      if (!abs || !os::is_dir(*abs)) continue;
      FolderState f;
      f.rec = std::move(rec);
      f.abs = std::move(*abs);
      auto w = walks.find(f.rec.rel_path);
      items::ItemFolderFactsMap facts;
      if (w != walks.end() && w->second.folder.native() == f.abs.native()) {
        f.files = items::sort_markdown_files(std::move(w->second.files));
        facts = std::move(w->second.facts);
      } else {
        f.files = items::sort_markdown_files(items::walk_markdown_files(f.abs, LOAD_LIMIT, &facts));
      }
      f.keys = ensure(f.abs, f.files, &facts);
      build_items(f);
      folders.push_back(std::move(f));
    }
    std::erase_if(files, [&](const auto& kv) { return kv.second.generation != generation; });
    pick_all();
    valid = true;
  }

  // Reads the pending files again; false when that could change the folder list.
  bool patch() {
    std::vector<std::size_t> touched;
    for (const auto& rel : pending) {
      bool found = false;
      for (std::size_t fi = 0; fi < folders.size(); ++fi) {
        FolderState& f = folders[fi];
        for (std::size_t i = 0; i < f.files.size(); ++i) {
          if (files.contains(f.keys[i])) continue;  // not dropped: not this file
          if (util::rel_slash_path(root, f.files[i]) != rel) continue;
          auto stamp = os::file_stamp(f.files[i]);
          if (!stamp) return false;
          FileEntry e = read_entry(root, f.abs, f.files[i], stamp, nullptr);
          ++reads;
          auto b = before.find(rel);
          if (b == before.end() || !(b->second == e.view)) return false;
          e.generation = generation;
          files.insert_or_assign(f.keys[i], std::move(e));
          touched.push_back(fi);
          found = true;
        }
      }
      if (!found) return false;
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (std::size_t fi : touched) build_items(folders[fi]);
    pick_all();
    pending.clear();
    before.clear();
    return true;
  }

  void refresh() {
    if (!valid || rescan) {
      rebuild();
    } else if (!pending.empty() && !patch()) {
      rebuild();
    }
  }
};

ListingCache::ListingCache(std::filesystem::path root) : s_(std::make_unique<State>()) {
  s_->root = std::move(root);
}
ListingCache::~ListingCache() = default;
ListingCache::ListingCache(ListingCache&&) noexcept = default;
ListingCache& ListingCache::operator=(ListingCache&&) noexcept = default;

const std::filesystem::path& ListingCache::root() const noexcept {
  return s_->root;
}

std::uint64_t ListingCache::files_read() const noexcept {
  return s_->reads;
}

std::vector<Item> ListingCache::list(ItemFilter filter) {
  s_->refresh();
  std::vector<Item> out;
  out.reserve(s_->all.size());
  for (auto [fi, ii] : s_->all) {
    const Item& item = s_->folders[fi].items[ii];
    if (filter.matches(item)) out.push_back(item);
  }
  return out;
}

Result<std::vector<Item>> ListingCache::folder_items(std::string_view folder, ItemFilter filter) {
  s_->refresh();
  for (const auto& f : s_->folders) {
    if (f.rec.rel_path != folder) continue;
    std::vector<Item> out;
    for (const auto& item : f.items)
      if (filter.matches(item)) out.push_back(item);
    return out;
  }
  // Not a folder of the scan (or not one that loads): the plain reading answers.
  return filter_items(s_->root, folder, filter);
}

void ListingCache::note_changes(const std::vector<std::string>& rel_paths) {
  State& s = *s_;
  if (!s.valid) return;
  for (const auto& rel : rel_paths) {
    if (rel.empty()) {
      clear();
      return;
    }
    bool listed = false;
    std::erase_if(s.files, [&](const auto& kv) {
      const FileEntry& e = kv.second;
      bool same = e.rel == rel;
      // A path inside an item folder can change its README's reading (attachments, which
      // README counts); a folder that changed takes every file below it along.
      bool drop = same || lies_inside(e.rel, rel) ||
                  (is_readme_name(e.rel) && lies_inside(rel, std::string_view(e.rel).substr(0, e.rel.rfind('/'))));
      if (same) {
        listed = true;
        s.before.emplace(rel, e.view);
      }
      return drop;
    });
    // A listed item file that is read again may keep the folder list; anything else
    // (a new or removed file, a folder, a marker, an attachment) asks for a new scan.
    bool was_listed = listed || s.before.contains(rel);
    if (was_listed) {
      s.pending.push_back(rel);
    } else {
      s.rescan = true;
    }
  }
}

void ListingCache::clear() {
  State& s = *s_;
  s.valid = false;
  s.rescan = false;
  s.pending.clear();
  s.before.clear();
  s.files.clear();
  s.folders.clear();
  s.all.clear();
}

}  // namespace load
