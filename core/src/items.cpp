/*
 * Turns the Markdown files of a folder into items: it finds the files, reads id, type, title,
 * status and checklist counts from front matter and body, and decides whether an item is done and
 * where it sorts. scan_markdown_files yields the sorted paths, and parse_item builds an Item from
 * one path and its text, leaning on ItemId, the classifier and the checklist reader. Ids come in a
 * numbered and a worded form, and parsing brings both to one spelling, so they can be compared as
 * text. generate_id draws new worded ids and records them in the caller's IdPool, whose set of
 * taken ids carries over between calls.
 */
#include "core/src/items.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/src/classify.h"
#include "core/src/os/os.h"
#include "core/src/repo_ext.h"
#include "core/src/util.h"

// ---------------------------------------------------------------- item types

std::optional<ItemType> ItemType::from_id_prefix(std::string_view text) {
  // The whole text must equal a prefix, in either case: "feat" matches, "feature" doesn't.
  for (ItemType t : ALL)
    if (util::ascii_iequals(text, t.id_prefix())) return t;
  return std::nullopt;
}

// Case and outer blanks are ignored, but the whole text must be one of the words: "Bug Report" is
// a Bug, "bugs" gives none.
std::optional<ItemType> ItemType::parse(std::string_view text) {
  std::string word = util::ascii_lower(util::trim(text));
  for (std::string_view w : {"feature", "feat", "spec", "plan", "story", "enhancement"})
    if (word == w) return ItemType(Feature);
  for (std::string_view w : {"bug", "issue", "crash", "defect", "bug report", "bug-report"})
    if (word == w) return ItemType(Bug);
  for (std::string_view w : {"task", "todo", "to-do", "chore"})
    if (word == w) return ItemType(Task);
  return std::nullopt;
}

std::string_view ItemType::word() const {
  switch (v_) {
    case Feature:
      return "feature";
    case Bug:
      return "bug";
    case Task:
      return "task";
  }
  // Reached only if v_ holds none of the listed values; the same goes for the last return of the
  // functions below.
  return "feature";
}

std::string_view ItemType::id_prefix() const {
  switch (v_) {
    case Feature:
      return "FEAT";
    case Bug:
      return "BUG";
    case Task:
      return "TASK";
  }
  return "FEAT";
}

std::string_view ItemType::folder_name() const {
  switch (v_) {
    case Feature:
      return "features";
    case Bug:
      return "bugs";
    case Task:
      return "tasks";
  }
  return "features";
}

// None of these words is in the lists Item::is_done checks, so an item given its default status
// doesn't count as done by status.
std::string_view ItemType::default_status() const {
  switch (v_) {
    case Feature:
      return "proposed";
    case Bug:
      return "open";
    case Task:
      return "todo";
  }
  return "proposed";
}

// ---------------------------------------------------------------- folder kinds

std::optional<FolderKind> FolderKind::from_name(std::string_view name) {
  // The tables are compared with the name after classify::normalize_words, so a new entry must be
  // spelled the way that function writes it, or it can't match. No word stands in two tables, so
  // the order of the loops doesn't matter.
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

// Judges a folder by what it holds: counts of 3, 0, 1 give mixed, 0, 2, 0 give bugs, and all zeros
// give the fallback.
FolderKind FolderKind::from_counts(std::uint32_t features_count, std::uint32_t bugs_count, std::uint32_t tasks_count,
                                   FolderKind fallback) {
  // Each comparison adds 0 or 1, so this is the number of types present, not of items.
  int present = (features_count > 0) + (bugs_count > 0) + (tasks_count > 0);
  if (present == 0) return fallback;
  if (present > 1) return FolderKind(mixed);
  if (features_count > 0) return FolderKind(features);
  if (bugs_count > 0) return FolderKind(bugs);
  return FolderKind(tasks);
}

std::string_view FolderKind::fmt() const {
  switch (v_) {
    case features:
      return "features";
    case bugs:
      return "bugs";
    case tasks:
      return "tasks";
    case mixed:
      return "mixed";
    case other:
      return "other";
  }
  return "other";
}

// ---------------------------------------------------------------- ids

namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Checks the shape only. The word need not be in ID_ADJECTIVES or ID_NOUNS, so ids with other
// words, or with words later taken off those lists, still parse.
bool is_id_word(std::string_view s) {
  if (s.size() < 2 || s.size() > 12) return false;
  return std::all_of(s.begin(), s.end(), is_ascii_letter);
}

// Takes digits only, and at most nine of them: 999999999 fits in 32 bits, while ten digits could
// wrap around. Both callers check this beforehand.
std::uint32_t decimal(std::string_view digits) {
  std::uint32_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<std::uint32_t>(c - '0');
  return n;
}

// Once max_parts - 1 pieces are cut, the remainder becomes the last piece with its dashes kept.
// With 4, "calm-otter-k7m2-fix-login" gives "calm", "otter", "k7m2" and "fix-login". Neighbouring
// dashes give empty pieces. The views point into the text behind s, which must outlive them.
std::vector<std::string_view> split_dashes(std::string_view s, std::size_t max_parts) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  for (;;) {
    if (parts.size() + 1 == max_parts) {
      parts.push_back(s.substr(pos));
      break;
    }
    std::size_t dash = s.find('-', pos);
    if (dash == std::string_view::npos) {
      parts.push_back(s.substr(pos));
      break;
    }
    parts.push_back(s.substr(pos, dash - pos));
    pos = dash + 1;
  }
  return parts;
}

}  // namespace

// The strict reader: apart from outer blanks, the whole text must be an id. "bug-7" becomes
// "BUG-0007", and "feat-Calm-OTTER-k7m2" becomes "FEAT-calm-otter-K7M2".
std::optional<ItemId> ItemId::parse(std::string_view text) {
  std::string_view s = util::trim(text);
  std::size_t dash = s.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto type = ItemType::from_id_prefix(s.substr(0, dash));
  if (!type) return std::nullopt;
  std::string_view rest = s.substr(dash + 1);
  // all_of is true for an empty range, so without the empty check "BUG-" would read as number 0.
  if (!rest.empty() && rest.size() <= 9 && std::all_of(rest.begin(), rest.end(), is_ascii_digit))
    return format_numeric(*type, decimal(rest));
  // With no real cap on the parts, anything extra shows up in the count and the text is refused,
  // not cut short.
  auto parts = split_dashes(rest, SIZE_MAX);
  if (parts.size() != 3 || !is_id_word(parts[0]) || !is_id_word(parts[1]) || !items::is_id_code(parts[2]))
    return std::nullopt;
  return format_words(*type, parts[0], parts[1], parts[2]);
}

// The lenient counterpart of parse, for file and folder names, where more text or an extension may
// follow the id: "BUG-12-login.md" gives "BUG-0012". Nothing is trimmed, so the prefix must start
// the name.
std::optional<ItemId> ItemId::from_name(std::string_view name) {
  std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto type = ItemType::from_id_prefix(name.substr(0, dash));
  if (!type) return std::nullopt;
  std::string_view rest = name.substr(dash + 1);
  std::size_t digits = 0;
  while (digits < rest.size() && is_ascii_digit(rest[digits])) ++digits;
  // The digits must end at a separator or at the end of the name. "TASK-3d-view" is therefore not
  // number 3; it goes on to the worded form, which refuses it as well.
  if (digits >= 1 && digits <= 9 &&
      (digits == rest.size() || rest[digits] == '-' || rest[digits] == '.' || rest[digits] == ' ' ||
       rest[digits] == '_'))
    return format_numeric(*type, decimal(rest.substr(0, digits)));
  // Cuts at the first dot so that an extension can't stick to the code. Without a dot, find gives
  // npos and substr takes the whole rest.
  std::string_view stem = rest.substr(0, rest.find('.'));
  // The fourth part takes whatever follows the code, dashes included, and is ignored:
  // "FEAT-calm-otter-k7m2-dark-mode.md" gives the same id as "FEAT-calm-otter-k7m2.md".
  auto parts = split_dashes(stem, 4);
  if (parts.size() < 3 || !is_id_word(parts[0]) || !is_id_word(parts[1]) || !items::is_id_code(parts[2]))
    return std::nullopt;
  return format_words(*type, parts[0], parts[1], parts[2]);
}

// Pads to at least four digits and never cuts: 7 gives "0007", 12345 stays as it is. The number is
// kept beside the text because sorting needs it; as text, "BUG-10000" would come before
// "BUG-9999".
ItemId ItemId::format_numeric(ItemType type, std::uint32_t number) {
  return ItemId{fmt::format("{}-{:04}", type.id_prefix(), number), number, type};
}

// The empty number is what marks an id as worded for item_order_by_key. The casing is fixed here,
// so two spellings of one id end up as equal text.
ItemId ItemId::format_words(ItemType type, std::string_view adjective, std::string_view noun, std::string_view code) {
  return ItemId{fmt::format("{}-{}-{}-{}", type.id_prefix(), util::ascii_lower(adjective), util::ascii_lower(noun),
                            util::ascii_upper(code)),
                std::nullopt, type};
}

IdPool::IdPool() : random(util::random_u64) {}
// With a source that repeats a fixed sequence, generate_id gives repeatable ids.
IdPool::IdPool(std::function<std::uint64_t()> source) : random(std::move(source)) {}

namespace items {

// Each entry must pass is_id_word, or ItemId::parse would refuse the ids made from it, and must be
// lower case, since generate_id uses it as it stands. Keep ADJECTIVE_COUNT equal to the number of
// words: a larger array would be filled up with empty views, giving ids that lack a word.
const std::array<std::string_view, ADJECTIVE_COUNT> ID_ADJECTIVES = {
    "able",   "amber",    "ample",  "azure",    "bold",    "brave",  "breezy", "bright",  "brisk",  "calm",
    "candid", "cheery",   "civic",  "clever",   "cosmic",  "cozy",   "crisp",  "curious", "dapper", "daring",
    "deft",   "eager",    "early",  "easy",     "elegant", "epic",   "fair",   "fancy",   "fast",   "fearless",
    "fond",   "frank",    "fresh",  "friendly", "frosty",  "gentle", "giddy",  "glad",    "golden", "grand",
    "green",  "happy",    "hardy",  "hearty",   "honest",  "humble", "jolly",  "jovial",  "keen",   "kind",
    "lively", "loyal",    "lucky",  "lunar",    "magic",   "mellow", "merry",  "mighty",  "misty",  "modest",
    "neat",   "nimble",   "noble",  "plucky",   "polite",  "proud",  "quick",  "quiet",   "rapid",  "ready",
    "regal",  "rosy",     "royal",  "rustic",   "silent",  "silver", "simple", "sleek",   "smart",  "snowy",
    "solar",  "sound",    "spry",   "steady",   "stellar", "sturdy", "sunny",  "super",   "sweet",  "swift",
    "tidy",   "tranquil", "trusty", "upbeat",   "vivid",   "warm",   "wise",   "witty",   "zesty"};

// The rules of ID_ADJECTIVES hold here too, with NOUN_COUNT as the size.
const std::array<std::string_view, NOUN_COUNT> ID_NOUNS = {
    "alpaca", "apple",  "badger",  "beaver",  "bison",   "cedar",   "cherry", "clover", "comet",    "condor",
    "coral",  "cougar", "coyote",  "crane",   "cricket", "dolphin", "dove",   "eagle",  "falcon",   "ferret",
    "finch",  "fox",    "gazelle", "gecko",   "ginkgo",  "heron",   "ibis",   "iguana", "jaguar",   "kestrel",
    "kiwi",   "koala",  "lemur",   "lily",    "lotus",   "lynx",    "magpie", "mango",  "maple",    "marlin",
    "meadow", "mink",   "moose",   "narwhal", "newt",    "ocelot",  "olive",  "orca",   "osprey",   "otter",
    "owl",    "panda",  "panther", "parrot",  "peach",   "pelican", "pepper", "pine",   "plum",     "puffin",
    "quail",  "rabbit", "raven",   "robin",   "salmon",  "sparrow", "spruce", "squid",  "starling", "stork",
    "swan",   "tapir",  "thistle", "tiger",   "toucan",  "trout",   "tulip",  "turtle", "walnut",   "walrus",
    "willow", "wombat", "wren",    "yak",     "zebra"};

// The required digit tells a code from an ordinary word: without it "FEAT-add-dark-mode" would
// read as a worded id with the code "MODE". Either case is accepted, and format_words raises it.
bool is_id_code(std::string_view text) noexcept {
  if (text.size() != 4) return false;
  bool digit = false;
  for (char c : text) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c)) return false;
    digit = digit || is_ascii_digit(c);
  }
  return digit;
}

// Gives a worded id that isn't in pool.taken yet and reserves it there, so the next call with the
// same pool can't give it again. Fails once the draws are used up.
Result<std::string> generate_id(IdPool& pool, ItemType type) {
  // A sound source finds a free id within a few draws while the pool holds fewer
  // than billions of ids; a source that keeps repeating itself must not hang the caller.
  constexpr std::uint64_t MAX_DRAWS = 1'000'000;
  std::uint64_t draws = 0;
  auto draw = [&] {
    ++draws;
    // Calling an empty std::function throws, so a pool without a source falls back to the default
    // one.
    return pool.random ? pool.random() : util::random_u64();
  };
  // The limit counts draws, not candidates, because the inner loop can go on drawing without
  // making a candidate. One candidate costs at least six draws: two for the words and four for the
  // code.
  while (draws < MAX_DRAWS) {
    std::string_view adjective = ID_ADJECTIVES[draw() % ADJECTIVE_COUNT];
    std::string_view noun = ID_NOUNS[draw() % NOUN_COUNT];
    // The '2's only set the length; the loop overwrites all four characters before they are read.
    std::string code(4, '2');
    // Draws again while the code has no digit. The second condition ends the loop even for a
    // source that gives nothing but letters.
    do {
      for (char& c : code) c = ID_CODE_ALPHABET[draw() % ID_CODE_ALPHABET.size()];
    } while (!is_id_code(code) && draws < MAX_DRAWS);
    // The loop may have stopped at the limit with a code that ItemId::parse would refuse, and such
    // an id must not be given out.
    if (!is_id_code(code)) break;
    std::string candidate = fmt::format("{}-{}-{}-{}", type.id_prefix(), adjective, noun, code);
    // insert tests and reserves in one step. The set holds upper-case texts, so ids a caller puts
    // into it must be upper case too, or they won't be seen as taken.
    if (pool.taken.insert(util::ascii_upper(candidate)).second) return candidate;
  }
  return fail_message(fmt::format(
      "Couldn't find a free {} id: the random numbers kept giving ids that are already taken.", type.word()));
}

}  // namespace items

std::vector<std::string> default_priorities() {
  return {"low", "medium", "high", "critical"};
}

// ---------------------------------------------------------------- item files

namespace items {

namespace {

constexpr std::string_view README_NAMES[] = {"README.md", "readme.md", "Readme.md", "index.md", "INDEX.md"};

bool is_markdown_name(std::string_view name) {
  auto ext = util::split_file_name(name).extension;
  return ext && (util::ascii_iequals(*ext, "md") || util::ascii_iequals(*ext, "markdown"));
}

bool is_reserved_top_level(std::string_view lower) {
  for (std::string_view n :
       {"agents.md", "claude.md", "readme.md", "index.md", "changelog.md", "template.md", "_template.md"})
    if (lower == n) return true;
  return false;
}

// The entries of a folder in the byte order of their names as text.
std::vector<std::pair<std::string, os::DirEntry>> sorted_entries(const std::filesystem::path& dir, bool& ok) {
  std::vector<std::pair<std::string, os::DirEntry>> out;
  auto listed = os::list_dir(dir);
  // Tells a folder that couldn't be listed from an empty one, since both give an empty list.
  ok = listed.has_value();
  if (!listed) return out;
  out.reserve(listed->size());
  for (auto& e : *listed) out.emplace_back(util::path_to_display_string(e.name), std::move(e));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Collects files depth first. A subfolder with a README is a single item: the README is taken and
// nothing else in that folder is walked. One without a README only groups items and is walked in
// turn, at most two levels below the start. In a folder at that last level, subfolders still yield
// their READMEs, but loose files inside them aren't found.
void walk_markdown(const std::filesystem::path& dir, unsigned depth, std::size_t limit,
                   std::vector<std::filesystem::path>& out) {
  bool ok = false;
  auto entries = sorted_entries(dir, ok);
  for (auto& [name, entry] : entries) {
    // Checked before each entry, and an entry adds at most one path at its own level, so out never
    // grows past the limit. The outer calls see the full list as well and stop in turn.
    if (out.size() >= limit) return;
    std::filesystem::path path = dir / entry.name;
    if (entry.kind == os::EntryKind::Dir) {
      std::string lower = util::ascii_lower(name);
      // A nested tavrel folder is left out, or its items would also be listed under this one.
      if (util::is_skipped_dir(name) || lower == "images" || lower == "assets" || lower == "attachments" ||
          name.starts_with('_') || looks_like_tavrel_folder(path))
        continue;
      if (auto readme = find_folder_readme(path)) {
        out.push_back(std::move(*readme));
      } else if (depth < 2) {
        walk_markdown(path, depth + 1, limit, out);
      }
    } else if (entry.kind == os::EntryKind::File) {
      if (!is_markdown_name(name) || name.starts_with('.')) continue;
      std::string lower = util::ascii_lower(name);
      if (depth == 0 && is_reserved_top_level(lower)) continue;
      // Unlike the names above, these two are left out at every depth.
      if (lower == "agents.md" || lower == "claude.md") continue;
      out.push_back(std::move(path));
    }
  }
}

std::vector<std::string> path_parts(const std::filesystem::path& p) {
  std::vector<std::string> parts;
  for (const auto& part : p) parts.push_back(util::path_to_display_string(part));
  return parts;
}

}  // namespace

std::optional<std::filesystem::path> find_folder_readme(const std::filesystem::path& folder) {
  for (std::string_view name : README_NAMES) {
    std::filesystem::path p = folder / util::path_from_utf8(name);
    if (os::is_file(p)) return p;
  }
  return std::nullopt;
}

namespace {

// find_folder_readme can only give back a path that ends in one of its candidate
// names, so any other file is no folder's README and needs no look at the disk.
bool has_readme_name(const std::filesystem::path& file) {
  auto name = util::path_to_utf8(file.filename());
  if (!name) return false;
  for (std::string_view candidate : README_NAMES)
    if (*name == candidate) return true;
  return false;
}

}  // namespace

// A README stands for its folder only if find_folder_readme picks it; beside a README.md, an
// index.md is an ordinary file. A README directly in tavrel_folder describes that folder and no
// item. The paths are compared as written, so both must be spelled from the same base.
bool is_folder_readme(const std::filesystem::path& file, const std::filesystem::path& tavrel_folder) {
  if (!file.has_parent_path() || !has_readme_name(file)) return false;
  std::filesystem::path parent = file.parent_path();
  if (parent == tavrel_folder) return false;
  auto readme = find_folder_readme(parent);
  return readme && *readme == file;
}

// An item kept as a folder goes by the folder's name: "bugs/BUG-12-login/README.md" is named
// "BUG-12-login", which carries the id that "README.md" lacks. A name that can't be had as UTF-8
// comes back empty.
std::string item_name(const std::filesystem::path& file) {
  std::string name = util::path_to_utf8(file.filename()).value_or(std::string());
  if (!has_readme_name(file)) return name;
  std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : file;
  auto readme = find_folder_readme(parent);
  if (readme && *readme == file) {
    if (auto parent_name = util::path_to_utf8(parent.filename())) return *parent_name;
  }
  return name;
}

// The limit ends the walk itself, before the final sort, so it decides which files are found and
// not just how many of the sorted ones are kept.
std::vector<std::filesystem::path> scan_markdown_files(const std::filesystem::path& folder, std::size_t limit) {
  std::vector<std::filesystem::path> out;
  walk_markdown(folder, 0, limit, out);
  std::vector<std::pair<std::vector<std::string>, std::size_t>> keys;
  keys.reserve(out.size());
  // Sorting by parts keeps a folder's files together: "a/z.md" comes before "a-b/c.md", while as
  // plain text '-' would sort before '/'.
  for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(path_parts(out[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::filesystem::path> sorted;
  sorted.reserve(out.size());
  // Each index occurs once in keys, so no path is moved from twice.
  for (auto& k : keys) sorted.push_back(std::move(out[k.second]));
  return sorted;
}

// The caller supplies the file's text. The disk is consulted only for the surroundings: whether
// the file is its folder's README and, if no list is given, which attachments lie beside it.
Item parse_item(const std::filesystem::path& root, const std::filesystem::path& tavrel_folder, FolderKind kind,
                const std::filesystem::path& file, std::string_view text) {
  frontmatter::FrontMatter fm = frontmatter::parse(text);
  std::string_view body = frontmatter::body(text);
  Item item;
  std::string name = item_name(file);
  bool folder_readme = is_folder_readme(file, tavrel_folder);
  if (folder_readme) item.item_dir = util::rel_slash_path(root, file.parent_path());
  // The title is the front matter's, else the first heading, else the name. As name comes from
  // item_name, a folder README falls back to its folder's name and not to "README".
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
  // A list in the front matter decides even when it is empty. Only without one are the files
  // beside a folder README counted; a loose file has no folder of its own to look in.
  if (attachments && attachments->is_seq()) {
    item.attachments = static_cast<std::uint32_t>(attachments->items.size());
  } else if (folder_readme) {
    item.attachments = static_cast<std::uint32_t>(list_attachment_files(file.parent_path()).size());
  }
  if (auto id_text = frontmatter::get_str(fm, "id")) {
    // Stores the normalized spelling, not the text as written. An id that doesn't parse leaves
    // item.id unset, and item_order then sorts the item among those without an id.
    if (auto id = ItemId::parse(*id_text)) item.id = std::move(id->text);
  }
  item.path = util::rel_slash_path(root, file);
  item.folder = util::rel_slash_path(root, tavrel_folder);
  item.item_type = classify::item_type(fm, name, body, kind);
  // Lower-cased because Item::is_done compares exactly with lower-case words; a status of "Done"
  // must count as "done".
  auto lowered = [&](std::string_view key) -> std::optional<std::string> {
    auto v = frontmatter::get_str(fm, key);
    if (v) return util::ascii_lower(*v);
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

// Gives the task boxes in the order of the body, leaving out those inside code fences. The text is
// kept as it follows the bracket, leading blank included: "- [x] Ship it" gives {true, " Ship
// it"}.
std::vector<ChecklistEntry> parse_checklist(std::string_view body) {
  std::vector<ChecklistEntry> out;
  std::string fence;  // the open fence's marker; empty when none is open
  std::size_t pos = 0;
  // With <= the text after the last line end is still read, even if empty; pos then passes
  // body.size() and the loop ends.
  while (pos <= body.size()) {
    std::size_t nl = body.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? body.size() : nl;
    std::string_view line = util::trim_start(body.substr(pos, end - pos));
    pos = end + 1;
    if (line.starts_with("```") || line.starts_with("~~~")) {
      std::size_t run = 0;
      while (run < line.size() && (line[run] == '`' || line[run] == '~')) ++run;
      std::string_view marker = line.substr(0, run);
      if (fence.empty()) {
        fence = std::string(marker);
        continue;
      }
      // A fence closes only on a marker that begins with the opening one, so it must be at least
      // as long: "```" inside a "````" block is content, and the boxes around it stay hidden.
      if (marker.size() >= fence.size() && marker.starts_with(fence)) {
        fence.clear();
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
      // Numbered items need digits, then '.' or ')', then a blank. In "12. [ ] x" d is 2 and the
      // box starts at 4. The size test comes first to keep line[d + 1] in range.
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
    // A box without text isn't counted, neither as open nor in the total.
    if (util::trim(text).empty()) continue;
    out.push_back(ChecklistEntry{checked, std::string(text)});
  }
  return out;
}

CheckboxCounts checkbox_counts(std::string_view body) {
  CheckboxCounts c;
  for (const auto& e : parse_checklist(body)) {
    ++c.total;
    if (e.checked) ++c.checked;
  }
  return c;
}

// An unchecked box with "dropped:" in its text, in any case, isn't open work. checkbox_counts
// still has it in the total: "- [ ] Dropped: old API" adds 1 there and 0 here.
std::uint32_t count_open_boxes(std::string_view body) {
  std::uint32_t n = 0;
  for (const auto& e : parse_checklist(body))
    if (!e.checked && util::ascii_lower(e.text).find("dropped:") == std::string::npos) ++n;
  return n;
}

// The YAML reader leaves a bare yes as text, so the words are matched here beside real booleans.
// Numbers, null and other words give Unset and not No: "done: 1" is Unset.
TriState yes_no(const yaml::Value* value) {
  if (!value) return TriState::Unset;
  if (value->kind == yaml::Value::Kind::Bool) return value->boolean ? TriState::Yes : TriState::No;
  if (value->kind != yaml::Value::Kind::String) return TriState::Unset;
  std::string word = util::ascii_lower(util::trim(value->text));
  if (word == "y" || word == "yes" || word == "true") return TriState::Yes;
  if (word == "n" || word == "no" || word == "false") return TriState::No;
  return TriState::Unset;
}

// Takes level-one headings that start in the first column; "## x" fails the test for "# ". A
// closing run of '#' is dropped, so "# Login #" gives "Login".
std::optional<std::string> first_heading_title(std::string_view body) {
  std::size_t pos = 0;
  while (pos <= body.size()) {
    std::size_t nl = body.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? body.size() : nl;
    std::string_view line = body.substr(pos, end - pos);
    pos = end + 1;
    if (!line.starts_with("# ")) continue;
    std::string_view t = util::trim(line.substr(2));
    while (!t.empty() && t.back() == '#') t.remove_suffix(1);
    t = util::trim(t);
    // The first level-one heading decides: if it is empty there is no title, and later ones aren't
    // tried.
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  return std::nullopt;
}

// Applies the done rules of Item::is_done to bare front matter, without building an Item, so a
// change to the word lists belongs in both. The status is compared exactly and must come in lower
// case.
bool front_matter_is_done(ItemType type, const frontmatter::FrontMatter& fm, std::optional<std::string_view> status) {
  auto is = [&](std::initializer_list<std::string_view> words) {
    if (!status) return false;
    for (auto w : words)
      if (*status == w) return true;
    return false;
  };
  switch (type) {
    case ItemType::Feature:
      // An empty optional never equals a string, so a missing key needs no check of its own.
      return frontmatter::get_str(fm, "implementation") == "done" || is({"done", "dropped"});
    case ItemType::Bug: {
      auto fix = frontmatter::get_str(fm, "fix");
      return fix == "fixed" || fix == "wont-fix" || is({"fixed", "verified", "wont-fix", "duplicate"});
    }
    case ItemType::Task:
      break;
  }
  // Only tasks get here; the other types return inside the switch and don't look at the done key.
  return yes_no(frontmatter::get(fm, "done")) == TriState::Yes || is({"done", "dropped"});
}

}  // namespace items

// An item without a type is never done, whatever its status. Otherwise either the type's own field
// or the status is enough: a bug with fix "fixed" is done even while its status still says "open".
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

std::optional<ItemOrderKey> item_order_key(const Item& item) {
  if (!item.id) return std::nullopt;
  auto id = ItemId::parse(*item.id);
  if (!id) return std::nullopt;
  // Dates are compared as text, so "9999" puts an item without one after those whose date begins
  // with a smaller four-digit year.
  return ItemOrderKey{item.created.value_or("9999"), std::move(*id)};
}

// Sorts by type, then numbered before worded ids, then number, created and id text: FEAT-0002,
// FEAT-0010, FEAT-calm-otter-K7M2. Both titles must already be lower-cased in the same way. Equal
// items give false in both directions, as the standard sorts require.
bool item_order_by_key(const std::optional<ItemOrderKey>& ka, std::string_view a_title_lower,
                       const std::optional<ItemOrderKey>& kb, std::string_view b_title_lower) {
  if (ka && kb) {
    auto ta = static_cast<int>(static_cast<ItemType::Value>(ka->id.item_type));
    auto tb = static_cast<int>(static_cast<ItemType::Value>(kb->id.item_type));
    if (ta != tb) return ta < tb;
    bool na = ka->id.number.has_value(), nb = kb->id.number.has_value();
    // This must come before the numbers are read: past it both ids have a number or neither has,
    // so testing na alone is enough.
    if (na != nb) return na;
    if (na && *ka->id.number != *kb->id.number) return *ka->id.number < *kb->id.number;
    if (ka->created != kb->created) return ka->created < kb->created;
    return ka->id.text < kb->id.text;
  }
  // With a key on one side only, that side goes first, so items without a usable id end up last,
  // ordered by title.
  if (ka || kb) return ka.has_value();
  return a_title_lower < b_title_lower;
}

// Works out both keys and lower-cased titles anew at each comparison. To sort a long list, compute
// them once per item and call item_order_by_key, which gives the same order.
bool item_order(const Item& a, const Item& b) {
  return item_order_by_key(item_order_key(a), util::to_lower_full(a.title), item_order_key(b),
                           util::to_lower_full(b.title));
}
