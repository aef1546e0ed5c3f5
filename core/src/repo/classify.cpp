/*
 * Decides from names, markers and text what kind of item a Markdown file holds and whether a
 * folder is one that holds such items. An item is judged by its most explicit evidence first, down
 * to keyword scores and finally the kind of its folder. A folder passes through its marker file,
 * or else through a known name together with fitting content. Item names and folder names go
 * through the same word normalization, so case and separators don't matter. Folder answers can be
 * kept in a memo guarded by a mutex, which spares repeated directory listings.
 */
#include "core/src/repo/classify.h"

#include <array>
#include <vector>

#include "core/src/base/util.h"
#include "core/src/os/os.h"

namespace classify {

bool is_markdown_name(std::string_view name) noexcept {
  auto ext = util::split_file_name(name).extension;
  return ext && (unicode::ascii_iequals(*ext, "md") || unicode::ascii_iequals(*ext, "markdown"));
}

// Runs of separators become one space, and none is left at either end, because a space is written
// only when another character follows: "_Bug--Reports_" gives "bug reports". The tables compared
// with the result must be lower case with single spaces.
std::string normalize_words(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool separated = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t c = unicode::next_char(text, pos);
    if (c == '-' || c == '.' || c == '_' || unicode::is_white_space(c)) {
      separated = true;
      continue;
    }
    if (separated && !out.empty()) out += ' ';
    separated = false;
    out += unicode::to_lower_full(text.substr(at, pos - at));
  }
  return out;
}

namespace {

struct Keywords {
  std::initializer_list<std::string_view> name;
  std::initializer_list<std::string_view> body;
};

// 3 points per keyword that begins a word of the name, 2 per phrase in the body.
int score(const std::vector<std::string_view>& words, std::string_view body, const Keywords& k) {
  int points = 0;
  // A keyword scores once however many words begin with it, and it matches prefixes: "crash" also
  // finds "crashes".
  for (std::string_view key : k.name) {
    for (std::string_view w : words) {
      if (w.starts_with(key)) {
        points += 3;
        break;
      }
    }
  }
  for (std::string_view phrase : k.body)
    if (body.find(phrase) != std::string_view::npos) points += 2;
  return points;
}

// Counts characters and not bytes, so the cut never splits a UTF-8 sequence. Lowering comes after
// the cut, which keeps the work small for long bodies.
std::string body_prefix(std::string_view body, std::size_t chars) {
  std::size_t pos = 0, n = 0;
  while (pos < body.size() && n < chars) {
    (void)unicode::next_char(body, pos);
    ++n;
  }
  return unicode::to_lower_full(body.substr(0, pos));
}

}  // namespace

// The first source that gives an answer wins: the type field, the id field, an id in the name,
// keywords, and last the folder's kind. A field that doesn't parse is passed over, not reported.
std::optional<ItemType> item_type(const frontmatter::FrontMatter& fm, std::string_view name, std::string_view body,
                                  FolderKind kind) {
  if (auto type_word = frontmatter::get_str(fm, "type")) {
    if (auto t = ItemType::parse(*type_word)) return t;
  }
  if (auto id_text = frontmatter::get_str(fm, "id")) {
    if (auto id = ItemId::parse(*id_text)) return id->item_type;
  }
  if (auto id = ItemId::from_name(name)) return id->item_type;

  std::string normalized = normalize_words(name);
  std::vector<std::string_view> words;
  for (std::size_t pos = 0; pos < normalized.size();) {
    std::size_t sp = normalized.find(' ', pos);
    if (sp == std::string::npos) sp = normalized.size();
    // The words are views into normalized, which must stay unchanged while they are used.
    words.emplace_back(std::string_view(normalized).substr(pos, sp - pos));
    pos = sp + 1;
  }
  std::string prefix = body_prefix(body, 4000);

  // The line break belongs to the phrase: it keeps a heading such as "## steps to reproduce",
  // which points to a bug, from counting for a task.
  static const Keywords TASK{{"task", "chore", "todo"}, {"## steps\n", "## done when"}};
  static const Keywords BUG{{"bug", "crash", "defect", "regression", "error", "issue", "broken", "fails"},
                            {"steps to reproduce", "expected result", "actual result", "expected behavior",
                             "actual behavior", "stack trace", "repro steps", "workaround"}};
  static const Keywords FEATURE{{"feature", "spec", "specs", "plan", "proposal", "roadmap", "version", "design", "rfc"},
                                {"acceptance criteria", "requirements", "user story", "as a user", "motivation",
                                 "out of scope", "## goals", "design notes"}};
  // Tasks are tested first, and one body phrase is enough, even when the bug score is higher.
  // Between the other two the higher score wins: the name "design spec for crash reports" gives
  // feature 6 and bug 3. A tie leaves the choice to the folder.
  if (score(words, prefix, TASK) >= 2) return ItemType(ItemType::Task);
  int bug = score(words, prefix, BUG);
  int feature = score(words, prefix, FEATURE);
  if (bug > feature && bug >= 2) return ItemType(ItemType::Bug);
  if (feature > bug && feature >= 2) return ItemType(ItemType::Feature);

  switch (kind) {
    case FolderKind::features:
      return ItemType(ItemType::Feature);
    case FolderKind::bugs:
      return ItemType(ItemType::Bug);
    case FolderKind::tasks:
      return ItemType(ItemType::Task);
    default:
      return std::nullopt;
  }
}

}  // namespace classify

// ---------------------------------------------------------------- folder kinds by name

std::optional<FolderKind> FolderKind::from_name(std::string_view name) {
  static constexpr std::string_view FEATURES[] = {
      "plans",        "plan",         "features",       "feature",  "feature requests", "feature specs",
      "specs",        "spec",         "specifications", "roadmap",  "requirements",     "stories",
      "user stories", "enhancements", "ideas",          "proposals"};
  static constexpr std::string_view BUGS[] = {"bugs",       "bug",       "bug reports", "bugreports",
                                              "bug report", "issues",    "issue",       "defects",
                                              "problems",   "incidents", "crashes",     "crash reports"};
  static constexpr std::string_view TASKS[] = {"tasks", "task", "todo", "todos", "to do", "chores", "action items"};
  static constexpr std::string_view MIXED[] = {"backlog",    "tickets", "tavrel", "planning",
                                               "work items", "tracker", "triage"};
  // The whole name has to match an entry: "Bug_Reports" is found as "bug reports", while "old
  // bugs" is not.
  std::string words = classify::normalize_words(name);
  for (auto w : FEATURES)
    if (words == w) return FolderKind(features);
  for (auto w : BUGS)
    if (words == w) return FolderKind(bugs);
  for (auto w : TASKS)
    if (words == w) return FolderKind(tasks);
  for (auto w : MIXED)
    if (words == w) return FolderKind(mixed);
  return std::nullopt;
}

// ---------------------------------------------------------------- the marker

namespace instructions {

namespace {

std::optional<FolderKind> marker_kind_word(std::string_view word) {
  for (std::string_view w : {"features", "feature", "plans"})
    if (word == w) return FolderKind(FolderKind::features);
  for (std::string_view w : {"bugs", "bug", "issues", "issue"})
    if (word == w) return FolderKind(FolderKind::bugs);
  for (std::string_view w : {"tasks", "task", "todo", "chores"})
    if (word == w) return FolderKind(FolderKind::tasks);
  for (std::string_view w : {"mixed", "both"})
    if (word == w) return FolderKind(FolderKind::mixed);
  return std::nullopt;
}

}  // namespace

// A marker file without a usable kind still counts as present, only with no kind. Lines with an
// unknown kind are passed over, so the first recognized one decides.
FolderMarker read_folder_kind(const std::filesystem::path& folder) {
  auto text = util::read_file_text(folder / ".tavrel.toml");
  if (!text) return FolderMarker{};
  std::string_view s = *text;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t nl = s.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? s.size() : nl;
    std::string_view line = s.substr(pos, end - pos);
    pos = end + 1;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (unicode::trim(line.substr(0, eq)) != "kind") continue;
    std::string_view value = unicode::trim(line.substr(eq + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    while (!value.empty() && value.front() == '\'') value.remove_prefix(1);
    while (!value.empty() && value.back() == '\'') value.remove_suffix(1);
    if (auto kind = marker_kind_word(unicode::ascii_lower(unicode::trim(value)))) return FolderMarker{true, kind};
  }
  return FolderMarker{true, std::nullopt};
}

}  // namespace instructions

namespace classify {

// ---------------------------------------------------------------- the strict test

namespace {

bool is_source_extension(std::string_view ext) {
  // The count must equal the number of entries. A larger one would fill up with empty views, and
  // those match an empty extension.
  static constexpr std::array<std::string_view, 31> SOURCE = {
      "swift", "rs",  "c",   "h",   "cc",     "cpp",  "hpp",   "m",   "mm", "py", "js",
      "mjs",   "cjs", "ts",  "tsx", "jsx",    "go",   "java",  "kt",  "cs", "rb", "php",
      "sh",    "zsh", "ps1", "vue", "svelte", "dart", "scala", "lua", "sql"};
  std::string lower = unicode::ascii_lower(ext);
  for (auto s : SOURCE)
    if (lower == s) return true;
  return false;
}

}  // namespace

// One source file at the top level rules the folder out, and a folder with nothing but dot entries
// passes. Otherwise Markdown has to turn up within reach. A folder that can't be listed doesn't
// pass.
bool content_fits_tavrel_folder(const std::filesystem::path& folder) {
  auto listed = os::list_dir(folder);
  if (!listed) return false;
  bool any = false;
  for (const auto& e : *listed) {
    std::string name = os::path_to_display_string(e.name);
    if (name.starts_with('.')) continue;
    any = true;
    auto ext = util::split_file_name(name).extension;
    // The extension is tested first, so the file check runs only for names that look like source.
    // A folder with such a name doesn't count against the parent.
    if (ext && is_source_extension(*ext) && os::is_file(folder / e.name, e)) return false;
  }
  if (!any) return true;
  return has_markdown_within(folder, 0);
}

bool has_markdown_within(const std::filesystem::path& folder, unsigned level) {
  auto listed = os::list_dir(folder);
  if (!listed) return false;
  std::vector<std::filesystem::path> subfolders;
  for (const auto& e : *listed) {
    std::string name = os::path_to_display_string(e.name);
    if (name.starts_with('.')) continue;
    std::filesystem::path path = folder / e.name;
    // Subfolders are only collected here, so Markdown directly in this folder is found before any
    // descent.
    if (os::is_dir(path, e)) {
      if (!util::is_skipped_dir(name)) subfolders.push_back(std::move(path));
      continue;
    }
    if (is_markdown_name(name)) return true;
  }
  // Started at level 0, the search covers the folder and two levels below it. With 50 subfolders
  // tried per folder, that is at most 1 + 50 + 2500 listings.
  if (level > 1) return false;
  std::size_t tested = 0;
  for (const auto& sub : subfolders) {
    if (tested++ == 50) break;
    if (has_markdown_within(sub, level + 1)) return true;
  }
  return false;
}

bool TavrelTestMemo::looks_like_tavrel_folder(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(folder.native());
    if (it != answers_.end()) return it->second;
  }
  // Asked outside the lock: two threads may ask about one folder at once, and both get
  // the disk's answer.
  bool answer = classify::looks_like_tavrel_folder(folder);
  // If another thread stored its answer in the meantime, emplace() keeps that entry, and this call
  // still returns its own result.
  std::lock_guard lock(mutex_);
  answers_.emplace(folder.native(), answer);
  return answer;
}

bool looks_like_tavrel_folder(const std::filesystem::path& folder, TavrelTestMemo* memo) {
  return memo ? memo->looks_like_tavrel_folder(folder) : looks_like_tavrel_folder(folder);
}

bool looks_like_tavrel_folder(const std::filesystem::path& folder) {
  // A marker settles the matter before the name, README and content tests, which run from cheap to
  // costly.
  if (instructions::read_folder_kind(folder).present) return true;
  // A path that ends in a separator has an empty filename(), which matches no known name, so such
  // a path passes only through a marker.
  std::string name = os::path_to_utf8(folder.filename()).value_or(std::string());
  if (!FolderKind::from_name(name)) return false;
  if (os::is_file(folder / "README.md")) return false;
  return content_fits_tavrel_folder(folder);
}

}  // namespace classify
