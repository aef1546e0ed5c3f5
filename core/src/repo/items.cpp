/*
 * Finds the Markdown files that count as items in a Tavrel folder, reads one file's text into an
 * Item, and decides how items compare and when they are done. The walk gathers files in name order
 * and can record which ones are folder READMEs; parse_item takes that record to avoid asking the
 * disk again. Front matter supplies most fields, while the body supplies checkbox counts and a
 * fallback title. Ordering works on a key built from the parsed id. There is no shared mutable
 * state: results depend on the arguments and, for README and attachment questions, on the disk.
 */
#include "core/src/repo/items.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/src/attach/repo_ext.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/classify.h"

// ---------------------------------------------------------------- item files

namespace items {

namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The order is the priority: in a folder with both README.md and index.md, README.md is the
// folder's README and index.md is not. Matching against these names is case-sensitive.
constexpr std::string_view README_NAMES[] = {"README.md", "readme.md", "Readme.md", "index.md", "INDEX.md"};

// The entries of a folder in the byte order of their names as text.
std::vector<std::pair<std::string, os::DirEntry>> sorted_entries(const std::filesystem::path& dir, bool& ok) {
  std::vector<std::pair<std::string, os::DirEntry>> out;
  auto listed = os::list_dir(dir);
  // An unreadable folder and an empty one both give an empty list; this flag is what tells them
  // apart.
  ok = listed.has_value();
  if (!listed) return out;
  out.reserve(listed->size());
  for (auto& e : *listed) out.emplace_back(os::path_to_display_string(e.name), std::move(e));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// The Tavrel folder itself is depth 0, and plain subfolders are entered down to depth 2. So
// a/b/x.md is found and a/b/c/x.md is not, but a/b/c/README.md still is, because the README lookup
// comes before the depth test.
void walk_markdown(const std::filesystem::path& dir, unsigned depth, std::size_t limit,
                   std::vector<std::filesystem::path>& out, ItemFolderFactsMap* facts, classify::TavrelTestMemo* memo) {
  bool ok = false;
  auto entries = sorted_entries(dir, ok);
  for (auto& [name, entry] : entries) {
    // Testing before each entry, in a fixed order, is what makes a walk with a smaller limit a
    // prefix of one with a larger limit.
    if (out.size() >= limit) return;
    std::filesystem::path path = dir / entry.name;
    if (entry.kind == os::EntryKind::Dir) {
      std::string lower = unicode::ascii_lower(name);
      if (util::is_skipped_dir(name) || lower == "images" || lower == "assets" || lower == "attachments" ||
          name.starts_with('_') || classify::looks_like_tavrel_folder(path, memo))
        continue;
      // A folder with a README is one item: the README stands for it and nothing else inside is
      // walked.
      if (auto readme = find_folder_readme(path)) {
        // This must come before the push below, which moves the path out of readme.
        if (facts) facts->insert_or_assign(readme->native(), ItemFolderFacts{});
        out.push_back(std::move(*readme));
      } else if (depth < 2) {
        walk_markdown(path, depth + 1, limit, out, facts, memo);
      }
    } else if (entry.kind == os::EntryKind::File) {
      if (!classify::is_markdown_name(name) || name.starts_with('.')) continue;
      std::string lower = unicode::ascii_lower(name);
      // Names such as changelog.md are reserved only at the top; in a plain subfolder they are
      // ordinary items. The agent files on the next line are left out at any depth.
      if (depth == 0 && is_reserved_name(lower)) continue;
      if (lower == "agents.md" || lower == "claude.md") continue;
      out.push_back(std::move(path));
    }
  }
}

// Comparing part by part keeps a folder's files together. As whole strings "a-b.md" sorts before
// "a/b.md", since '-' is below '/'; by parts "a" is a prefix of "a-b.md", so a/b.md comes first.
std::vector<std::string> path_parts(const std::filesystem::path& p) {
  std::vector<std::string> parts;
  for (const auto& part : p) parts.push_back(os::path_to_display_string(part));
  return parts;
}

}  // namespace

bool is_reserved_name(std::string_view name) noexcept {
  for (std::string_view n :
       {"agents.md", "claude.md", "readme.md", "index.md", "changelog.md", "template.md", "_template.md"})
    if (unicode::ascii_iequals(name, n)) return true;
  return false;
}

std::optional<std::filesystem::path> find_folder_readme(const std::filesystem::path& folder) {
  for (std::string_view name : README_NAMES) {
    std::filesystem::path p = folder / os::path_from_utf8(name);
    if (os::is_file(p)) return p;
  }
  return std::nullopt;
}

namespace {

// find_folder_readme can only give back a path that ends in one of its candidate
// names, so any other file is no folder's README and needs no look at the disk.
bool has_readme_name(const std::filesystem::path& file) {
  auto name = os::path_to_utf8(file.filename());
  if (!name) return false;
  for (std::string_view candidate : README_NAMES)
    if (*name == candidate) return true;
  return false;
}

}  // namespace

// The Tavrel folder's own README describes that folder and is no item folder's README, hence the
// parent test. The file must also be the candidate that wins the lookup, compared as an exact
// path.
bool is_folder_readme(const std::filesystem::path& file, const std::filesystem::path& tavrel_folder) {
  if (!file.has_parent_path() || !has_readme_name(file)) return false;
  std::filesystem::path parent = file.parent_path();
  if (parent == tavrel_folder) return false;
  auto readme = find_folder_readme(parent);
  return readme && *readme == file;
}

// For a README this gives the name of the folder around it: login/README.md gives "login". Unlike
// is_folder_readme, it makes no exception for the Tavrel folder itself. A name that can't be
// converted to UTF-8 gives an empty string.
std::string item_name(const std::filesystem::path& file) {
  std::string name = os::path_to_utf8(file.filename()).value_or(std::string());
  if (!has_readme_name(file)) return name;
  std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : file;
  auto readme = find_folder_readme(parent);
  if (readme && *readme == file) {
    if (auto parent_name = os::path_to_utf8(parent.filename())) return *parent_name;
  }
  return name;
}

std::vector<std::filesystem::path> walk_markdown_files(const std::filesystem::path& folder, std::size_t limit,
                                                       ItemFolderFactsMap* facts, classify::TavrelTestMemo* memo) {
  std::vector<std::filesystem::path> out;
  walk_markdown(folder, 0, limit, out, facts, memo);
  return out;
}

std::vector<std::filesystem::path> sort_markdown_files(std::vector<std::filesystem::path> out) {
  // Each key carries its file's index, so the paths can be moved into their sorted places at the
  // end instead of copied. Each index occurs once, so no path is moved twice.
  std::vector<std::pair<std::vector<std::string>, std::size_t>> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(path_parts(out[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::filesystem::path> sorted;
  sorted.reserve(out.size());
  for (auto& k : keys) sorted.push_back(std::move(out[k.second]));
  return sorted;
}

std::vector<std::filesystem::path> scan_markdown_files(const std::filesystem::path& folder, std::size_t limit) {
  return sort_markdown_files(walk_markdown_files(folder, limit));
}

Item parse_item(const std::filesystem::path& root, const std::filesystem::path& tavrel_folder, FolderKind kind,
                const std::filesystem::path& file, std::string_view text) {
  return parse_item(root, tavrel_folder, kind, file, text, nullptr);
}

// A non-null facts pointer is taken as proof that the file is its folder's README, without a look
// at the disk. Pass it only for a path the walk entered in its map; for other files pass null.
Item parse_item(const std::filesystem::path& root, const std::filesystem::path& tavrel_folder, FolderKind kind,
                const std::filesystem::path& file, std::string_view text, const ItemFolderFacts* facts) {
  frontmatter::FrontMatter fm = frontmatter::parse(text);
  std::string_view body = frontmatter::body(text);
  Item item;
  // item_name and is_folder_readme both ask whether the file is its folder's README;
  // the question is asked of the disk once (and not at all when the walk answered it).
  std::string name = os::path_to_utf8(file.filename()).value_or(std::string());
  bool folder_readme = false;
  if (has_readme_name(file)) {
    std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : file;
    bool is_readme = facts != nullptr;
    if (!is_readme) {
      auto readme = find_folder_readme(parent);
      is_readme = readme && *readme == file;
    }
    if (is_readme) {
      if (auto parent_name = os::path_to_utf8(parent.filename())) name = *parent_name;
      // The name and this flag can differ: the Tavrel folder's own README takes its folder's name
      // but gets no item_dir and no attachment count from the disk.
      folder_readme = file.has_parent_path() && parent != tavrel_folder;
    }
  }
  if (folder_readme) item.item_dir = util::rel_slash_path(root, file.parent_path());
  if (auto title = frontmatter::get_str(fm, "title")) {
    item.title = std::move(*title);
  } else if (auto heading = first_heading_title(body)) {
    item.title = std::move(*heading);
  } else {
    item.title = std::string(util::split_file_name(name).stem);
  }
  CheckboxCounts counts = checkbox_counts(body);
  item.checked = counts.checked;
  item.total = counts.total;
  const yaml::Value* attachments = frontmatter::get(fm, "attachments");
  // A list in the front matter wins even when empty, so "attachments: []" gives 0 without listing
  // the folder. Any other value is ignored, and the folder is counted for an item folder's README.
  if (attachments && attachments->is_seq()) {
    item.attachments = static_cast<std::uint32_t>(attachments->items.size());
  } else if (folder_readme) {
    item.attachments = static_cast<std::uint32_t>(repo_ext::list_attachment_files(file.parent_path()).size());
  }
  if (auto id_text = frontmatter::get_str(fm, "id")) {
    // An id that doesn't parse is dropped, so a set id in the result has passed ItemId::parse.
    if (auto id = ItemId::parse(*id_text)) item.id = std::move(id->text);
  }
  item.path = util::rel_slash_path(root, file);
  item.folder = util::rel_slash_path(root, tavrel_folder);
  item.item_type = classify::item_type(fm, name, body, kind);
  // These words are lower-cased here because is_done compares them exactly with lower-case words.
  // The dates and approved_on keep their spelling.
  auto lowered = [&](std::string_view key) -> std::optional<std::string> {
    auto v = frontmatter::get_str(fm, key);
    if (v) return unicode::ascii_lower(*v);
    return std::nullopt;
  };
  item.status = lowered("status");
  item.priority = lowered("priority");
  item.created = frontmatter::get_str(fm, "created");
  item.updated = frontmatter::get_str(fm, "updated");
  item.has_front_matter = fm.has_block;
  item.implementation = lowered("implementation");
  item.fix = lowered("fix");
  item.verified = yes_no(frontmatter::get(fm, "verified"));
  item.done = yes_no(frontmatter::get(fm, "done"));
  item.approved = yes_no(frontmatter::get(fm, "approved"));
  item.approved_on = frontmatter::get_str(fm, "approved-on");
  return item;
}

namespace {

// Calls fn(checked, text) for each checklist entry in document order, without copying.
template <class Fn>
void for_each_box(std::string_view body, const Fn& fn) {
  // This is a view into body, like the text handed to fn, so neither may outlive the body.
  std::string_view fence;  // the open fence's marker; empty when none is open
  std::size_t pos = 0;
  // The "<=" lets a last line without a line feed be read; its end is body.size(), so pos then
  // becomes size + 1 and the loop ends.
  while (pos <= body.size()) {
    std::size_t nl = body.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? body.size() : nl;
    std::string_view line = unicode::trim_start(body.substr(pos, end - pos));
    pos = end + 1;
    if (line.starts_with("```") || line.starts_with("~~~")) {
      std::size_t run = 0;
      while (run < line.size() && (line[run] == '`' || line[run] == '~')) ++run;
      std::string_view marker = line.substr(0, run);
      if (fence.empty()) {
        fence = marker;
        continue;
      }
      // A fence closes only on a marker at least as long that begins with the opening one: "```"
      // inside a "````" block is content. An unclosed fence hides all entries to the end of the
      // body.
      if (marker.size() >= fence.size() && marker.starts_with(fence)) {
        fence = {};
        continue;
      }
    }
    if (!fence.empty()) continue;
    std::size_t after = 0;
    if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ ")) {
      after = 2;
    } else {
      std::size_t d = 0;
      while (d < line.size() && is_ascii_digit(line[d])) ++d;
      // The length test must come before the reads of line[d] and line[d + 1]. For "12. [x] ship",
      // d is 2 and after is 4, leaving "[x] ship".
      if (d == 0 || d + 1 >= line.size() || (line[d] != '.' && line[d] != ')') || line[d + 1] != ' ') continue;
      after = d + 2;
    }
    std::string_view rest = line.substr(after);
    bool checked;
    if (rest.starts_with("[ ]")) {
      checked = false;
    } else if (rest.starts_with("[x]") || rest.starts_with("[X]")) {
      checked = true;
    } else {
      continue;
    }
    std::string_view text = rest.substr(3);
    // A box without text is not an entry. The text passed on is untrimmed, so "- [x] ship" gives "
    // ship".
    if (unicode::trim(text).empty()) continue;
    fn(checked, text);
  }
}

}  // namespace

std::vector<ChecklistEntry> parse_checklist(std::string_view body) {
  std::vector<ChecklistEntry> out;
  for_each_box(body, [&](bool checked, std::string_view text) {
    out.push_back(ChecklistEntry{checked, std::string(text)});
  });
  return out;
}

CheckboxCounts checkbox_counts(std::string_view body) {
  CheckboxCounts c;
  for_each_box(body, [&](bool checked, std::string_view) {
    ++c.total;
    if (checked) ++c.checked;
  });
  return c;
}

// An unchecked entry with "dropped:" anywhere in its text, in any case, is not open. With "- [ ]
// a", "- [x] b" and "- [ ] Dropped: c" the result is 1, while checkbox_counts gives a total of 3
// with 1 checked.
std::uint32_t count_open_boxes(std::string_view body) {
  std::uint32_t n = 0;
  for (const auto& e : parse_checklist(body))
    if (!e.checked && unicode::ascii_lower(e.text).find("dropped:") == std::string::npos) ++n;
  return n;
}

// Unset covers a missing key, a value that is neither boolean nor string, and an unknown word, so
// callers can't tell these apart.
TriState yes_no(const yaml::Value* value) {
  if (!value) return TriState::Unset;
  if (value->kind == yaml::Value::Kind::Bool) return value->boolean ? TriState::Yes : TriState::No;
  if (value->kind != yaml::Value::Kind::String) return TriState::Unset;
  std::string word = unicode::ascii_lower(unicode::trim(value->text));
  if (word == "y" || word == "yes" || word == "true") return TriState::Yes;
  if (word == "n" || word == "no" || word == "false") return TriState::No;
  return TriState::Unset;
}

std::optional<std::string> first_heading_title(std::string_view body) {
  std::size_t pos = 0;
  while (pos <= body.size()) {
    std::size_t nl = body.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? body.size() : nl;
    std::string_view line = body.substr(pos, end - pos);
    pos = end + 1;
    if (!line.starts_with("# ")) continue;
    std::string_view t = unicode::trim(line.substr(2));
    while (!t.empty() && t.back() == '#') t.remove_suffix(1);
    t = unicode::trim(t);
    // Closing hashes are stripped first, so "# Plan ##" gives "Plan". A heading left empty ends
    // the search without trying later ones, and parse_item then falls back to the file or folder
    // name.
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  return std::nullopt;
}

// The same rules as Item::is_done, for callers with front matter but no Item; a change to one
// belongs in the other. Words are matched exactly as given, with no lower-casing here.
bool front_matter_is_done(ItemType type, const frontmatter::FrontMatter& fm, std::optional<std::string_view> status) {
  auto is = [&](std::initializer_list<std::string_view> words) {
    if (!status) return false;
    for (auto w : words)
      if (*status == w) return true;
    return false;
  };
  switch (type) {
    case ItemType::Feature:
      return frontmatter::get_str(fm, "implementation") == "done" || is({"done", "dropped"});
    case ItemType::Bug: {
      auto fix = frontmatter::get_str(fm, "fix");
      return fix == "fixed" || fix == "wont-fix" || is({"fixed", "verified", "wont-fix", "duplicate"});
    }
    case ItemType::Task:
      break;
  }
  return yes_no(frontmatter::get(fm, "done")) == TriState::Yes || is({"done", "dropped"});
}

}  // namespace items

// An item without a recognised type is never done, whatever its status says. For a bug the status
// "verified" counts, but the separate verified field is not consulted.
bool Item::is_done() const {
  if (!item_type) return false;
  auto status_is = [&](std::initializer_list<std::string_view> words) {
    if (!status) return false;
    for (auto w : words)
      if (*status == w) return true;
    return false;
  };
  switch (*item_type) {
    case ItemType::Feature:
      return implementation == "done" || status_is({"done", "dropped"});
    case ItemType::Bug:
      return fix == "fixed" || fix == "wont-fix" || status_is({"fixed", "verified", "wont-fix", "duplicate"});
    case ItemType::Task:
      return done == TriState::Yes || status_is({"done", "dropped"});
  }
  return false;
}

namespace items {

std::optional<ItemOrderKey> item_order_key(const Item& item) {
  if (!item.id) return std::nullopt;
  auto id = ItemId::parse(*item.id);
  if (!id) return std::nullopt;
  // A missing date becomes "9999" so that, compared as text, it sorts after dates such as
  // "2024-05-01".
  return ItemOrderKey{item.created.value_or("9999"), std::move(*id)};
}

// Items with a key come first, by type, then numbered ids before unnumbered, then number, then
// created, then id text. The date thus matters only when the numbers are equal or both missing:
// number 9 precedes number 10 of the same type even if created later. Items without a key follow,
// by title. Equal items give false both ways, as std::sort requires.
bool item_order_by_key(const std::optional<ItemOrderKey>& ka, std::string_view a_title_lower,
                       const std::optional<ItemOrderKey>& kb, std::string_view b_title_lower) {
  if (ka && kb) {
    auto ta = static_cast<int>(static_cast<ItemType::Value>(ka->id.item_type));
    auto tb = static_cast<int>(static_cast<ItemType::Value>(kb->id.item_type));
    if (ta != tb) return ta < tb;
    bool na = ka->id.number.has_value(), nb = kb->id.number.has_value();
    if (na != nb) return na;
    if (na && *ka->id.number != *kb->id.number) return *ka->id.number < *kb->id.number;
    if (ka->created != kb->created) return ka->created < kb->created;
    return ka->id.text < kb->id.text;
  }
  if (ka || kb) return ka.has_value();
  return a_title_lower < b_title_lower;
}

bool item_order(const Item& a, const Item& b) {
  return item_order_by_key(item_order_key(a), unicode::to_lower_full(a.title), item_order_key(b),
                           unicode::to_lower_full(b.title));
}

}  // namespace items
