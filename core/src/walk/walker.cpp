/*
 * Walks a folder depth first with an explicit stack, passing `visit` the entries that the ignore
 * rules don't leave out. `Rules` keeps its own stack of levels: those from the root to the walked
 * folder, then one for each subfolder entered. Frames and levels must therefore grow and shrink
 * together.
 */
#include "core/src/walk/walker.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/src/base/util.h"
#include "core/src/walk/ignore.h"

namespace walk {

namespace {

// The rules of one folder on the way from the root to the entries.
struct Level {
  std::string base;  // the folder, relative to the root ("" for the root)
  ignore::RuleSet ignore_file;
  ignore::RuleSet gitignore_file;
};

// A file that can't be read counts as one without rules, so a folder needn't have either ignore
// file.
ignore::RuleSet read_rules(const std::filesystem::path& file) {
  auto bytes = os::read_prefix(file, IGNORE_FILE_LIMIT);
  if (!bytes) return {};
  return ignore::parse(*bytes);
}

Level read_level(const std::filesystem::path& folder, std::string base) {
  Level level;
  level.base = std::move(base);
  level.ignore_file = read_rules(folder / ".ignore");
  level.gitignore_file = read_rules(folder / ".gitignore");
  return level;
}

std::string join_rel(const std::string& a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out = a;
  out += '/';
  out += b;
  return out;
}

class Rules {
 public:
  // Rules above the walked folder apply too: for "a/b" this loads the levels "", "a" and "a/b".
  Rules(const std::filesystem::path& root, std::string dir_rel) : dir_rel_(std::move(dir_rel)) {
    exclude_ = read_rules(root / ".git" / "info" / "exclude");
    // The root, then each folder down to the walked one.
    std::filesystem::path folder = root;
    std::string base;
    levels_.push_back(read_level(folder, base));
    std::size_t start = 0;
    while (start < dir_rel_.size()) {
      std::size_t end = dir_rel_.find('/', start);
      if (end == std::string::npos) end = dir_rel_.size();
      const std::string_view part = std::string_view(dir_rel_).substr(start, end - start);
      util::append_path_name(folder, part);
      base = join_rel(base, part);
      levels_.push_back(read_level(folder, base));
      start = end + 1;
    }
  }

  void enter(const std::filesystem::path& folder, const std::string& rel) {
    levels_.push_back(read_level(folder, join_rel(dir_rel_, rel)));
  }
  void leave() { levels_.pop_back(); }

  // `rel` is relative to the walked folder.
  [[nodiscard]] bool ignored(const std::string& rel, std::string_view name, bool is_dir) const {
    const std::string path = join_rel(dir_rel_, rel);
    // The deepest folder decides first, and within a folder `.ignore` goes before `.gitignore`. A
    // Keep ends the search as well, so it overrides rules further up. Each level sees the path
    // from its own folder: with base "a", "a/b/c.txt" becomes "b/c.txt". The exclude file is asked
    // last.
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
      std::string_view below = path;
      if (!it->base.empty()) below.remove_prefix(it->base.size() + 1);
      ignore::Verdict v = ignore::match(it->ignore_file, below, name, is_dir);
      if (v == ignore::Verdict::None) v = ignore::match(it->gitignore_file, below, name, is_dir);
      if (v != ignore::Verdict::None) return v == ignore::Verdict::Ignore;
    }
    return ignore::match(exclude_, path, name, is_dir) == ignore::Verdict::Ignore;
  }

 private:
  std::string dir_rel_;
  ignore::RuleSet exclude_;
  std::vector<Level> levels_;
};

struct Frame {
  std::filesystem::path dir;
  std::string rel;
  std::vector<os::DirEntry> entries;
  std::size_t next = 0;
};

}  // namespace

// Only a failure to list `dir` itself is returned as an error; a stop asked for by `visit` counts
// as success.
os::SysResult<void> walk(const std::filesystem::path& root, const std::filesystem::path& dir, bool recursive,
                         const std::function<Next(const Entry&)>& visit) {
  auto listing = os::list_dir(dir);
  if (!listing) return std::unexpected(listing.error());
  Rules rules(root, util::rel_slash_path(root, dir));
  std::vector<Frame> stack;
  stack.push_back(Frame{dir, std::string(), std::move(*listing), 0});
  while (!stack.empty()) {
    // This reference is valid only until the push at the end of the round, which may move the
    // frames.
    Frame& frame = stack.back();
    if (frame.next >= frame.entries.size()) {
      stack.pop_back();
      // The bottom frame has no level of its own to drop, because the constructor loaded the
      // walked folder's rules.
      if (!stack.empty()) rules.leave();
      continue;
    }
    const os::DirEntry& listed = frame.entries[frame.next++];
    std::string name = os::path_to_display_string(listed.name);
    if (name == ".git") continue;
    const bool is_dir = listed.kind == os::EntryKind::Dir;
    std::string rel = join_rel(frame.rel, name);
    // An ignored folder is never entered, so a "!" rule inside it can't bring its contents back.
    if (rules.ignored(rel, name, is_dir)) continue;
    Entry entry{frame.dir / listed.name, std::move(rel), std::move(name), listed.kind, stack.size()};
    const Next next = visit(entry);
    if (next == Next::Stop) return {};
    if (!recursive || !is_dir || next == Next::Skip) continue;
    auto sub = os::list_dir(entry.path);
    if (!sub) continue;  // a folder that can't be listed is left out
    // Entering only after the listing succeeded keeps levels and frames in step. It also has to
    // precede the push, which moves `entry.rel` away.
    rules.enter(entry.path, entry.rel);
    stack.push_back(Frame{entry.path, std::move(entry.rel), std::move(*sub), 0});
  }
  return {};
}

}  // namespace walk
