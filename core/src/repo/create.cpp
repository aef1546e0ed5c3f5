/*
 * Turns titles and single Markdown files into item folders and keeps the ids of items apart.
 * Creating, converting and renumbering all start from ids read anew from disk and gathered into a
 * pool for the id generator; nothing is cached between calls. The front matter of existing files
 * is edited in memory through an EditChain, whose fault is looked at before the file is written,
 * so a refused edit leaves the file as it was. The duplicate check groups the same id records, and
 * renumbering keeps the first of each group. After creation has written its file, trouble becomes
 * a note instead of an error.
 */
#include "core/src/repo/create.h"

#include <algorithm>
#include <map>

#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/classify.h"
#include "core/src/repo/frontmatter.h"
#include "core/src/repo/instructions.h"
#include "core/src/repo/load.h"
#include "core/src/repo/setup.h"
#include "core/src/repo/status.h"
#include "core/src/repo/templates.h"

namespace create {

namespace {

// Handed to the file scan once per folder, so it bounds a folder and not the whole repository.
constexpr std::size_t ITEM_FILE_LIMIT = 5000;
// The closing marker of the front matter must lie within this prefix. A longer block parses as no
// front matter at all, and the id is then taken from the file's name.
constexpr std::size_t ID_PREFIX_BYTES = 16384;

std::string in_quotes(std::string_view text) {
  std::string out = "“";
  out += text;
  out += "”";
  return out;
}

// "mixed" and "other" are settled first because they belong to no single type; what remains must
// be the type's own kind.
bool kind_takes(FolderKind kind, ItemType type) noexcept {
  if (kind == FolderKind::mixed) return true;
  if (kind == FolderKind::other) return false;
  return kind == FolderKind::of_type(type);
}

// The name without its last extension; a leading dot doesn't start one.
std::string without_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

}  // namespace

}  // namespace create

namespace {

// Whether a link target points at a file beside the document, so that it needs "../".
bool is_relative_target(std::string_view target) {
  // True for "a.md", "img/x.png" and "../b.md" (which becomes "../../b.md"). "#part" stays in the
  // same document and "/x" doesn't depend on the document's folder, so neither may change.
  return !(target.empty() || target.starts_with('#') || target.starts_with('/') || target.starts_with('<') ||
           target.find("://") != std::string_view::npos || target.starts_with("mailto:"));
}

// Where "../" goes for an inline link's target that starts at `at`: before the target, or
// inside the angle brackets of "<…>"; none when the target stays.
std::optional<std::size_t> inline_target_insert(std::string_view body, std::size_t at) {
  const std::size_t close = body.find(')', at);
  // Without a ")" the rest of the body stands in for the target. Only a start offset is returned,
  // so where the target ends matters to the test alone.
  std::string_view target = body.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at);
  if (target.starts_with('<')) {
    // "<…>" holds a target with spaces or parentheses; it ends at the first ">" on its line.
    const std::size_t gt = body.find_first_of(">\n", at + 1);
    // A line feed met before the ">" means the bracket isn't closed on its line, and the link is
    // left alone.
    if (gt == std::string_view::npos || body[gt] != '>') return std::nullopt;
    if (!is_relative_target(body.substr(at + 1, gt - at - 1))) return std::nullopt;
    // Past the "<", so that "](<a b.md>)" becomes "](<../a b.md>)".
    return at + 1;
  }
  if (!is_relative_target(target)) return std::nullopt;
  return at;
}

bool is_space_or_tab(char c) {
  return c == ' ' || c == '\t';
}

// Where "../" goes in a line that is a link reference definition ("[label]: target",
// up to three spaces in, the target bare or in angle brackets, then the end of the line
// or a title); none for any other line and for a target that stays. Footnotes ("[^1]: …")
// aren't links.
std::optional<std::size_t> definition_insert(std::string_view line) {
  // After three spaces the count stops, so a fourth one fails the "[" test: in Markdown such a
  // line is indented code.
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i == line.size() || line[i] != '[') return std::nullopt;
  ++i;
  if (i < line.size() && line[i] == '^') return std::nullopt;
  bool label_text = false;
  // Walks the label to its closing "]". A backslash skips the character after it, so "\]" doesn't
  // end the label; a bare "[" or the end of the line rules the line out. A label of white space
  // alone doesn't count.
  for (;; ++i) {
    if (i == line.size() || line[i] == '[') return std::nullopt;
    if (line[i] == ']') break;
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    if (!is_space_or_tab(line[i])) label_text = true;
  }
  // The colon must follow the bracket at once: "[a]: b.md" passes, "[a] : b.md" doesn't.
  if (!label_text || i + 1 >= line.size() || line[i + 1] != ':') return std::nullopt;
  i += 2;
  while (i < line.size() && is_space_or_tab(line[i])) ++i;
  // target_start and insert_at both move one past a "<"; i stays on the bracket, which the last
  // steps test again. end lies just after the target, the ">" included.
  std::size_t target_start = i;
  std::size_t insert_at = i;
  std::size_t end;
  if (i < line.size() && line[i] == '<') {
    const std::size_t gt = line.find_first_of("<>", i + 1);
    if (gt == std::string_view::npos || line[gt] != '>') return std::nullopt;
    target_start = i + 1;
    insert_at = i + 1;
    end = gt + 1;
  } else {
    end = i;
    while (end < line.size() && !is_space_or_tab(line[end]) && line[end] != '\r') ++end;
    // Also stops a line with nothing after the colon, so line[i] is in range further down.
    if (end == i) return std::nullopt;
  }
  // After the target: nothing but white space, or white space and a title.
  std::size_t k = end;
  while (k < line.size() && (is_space_or_tab(line[k]) || line[k] == '\r')) ++k;
  // k == end catches text stuck to the bracket, as in "<a.md>b". With white space between, `[a]:
  // b.md "T"` passes and "[a]: b.md c" doesn't.
  if (k < line.size() && (k == end || (line[k] != '"' && line[k] != '\'' && line[k] != '('))) return std::nullopt;
  const std::string_view target = line.substr(target_start, (line[i] == '<' ? end - 1 : end) - target_start);
  if (!is_relative_target(target)) return std::nullopt;
  return insert_at;
}

}  // namespace

namespace items {

// All offsets refer to the body as given and are applied in one copying pass, so an insertion
// never shifts a later one. "[a](b.md)" becomes "[a](../b.md)".
std::string deepen_relative_links(std::string_view body) {
  // Offsets in the body where "../" goes, in order: inline links and images first found
  // by "](" wherever it stands (code included), then the reference definitions by line.
  std::vector<std::size_t> inserts;
  // Going on right after each "](" finds nested links too: in "[![x](i.png)](b.md)" both targets
  // are met.
  for (std::size_t open = body.find("]("); open != std::string_view::npos; open = body.find("](", open + 2)) {
    if (auto at = inline_target_insert(body, open + 2)) inserts.push_back(*at);
  }
  for (std::size_t line = 0; line < body.size();) {
    const std::size_t nl = body.find('\n', line);
    const std::size_t stop = nl == std::string_view::npos ? body.size() : nl;
    if (auto at = definition_insert(body.substr(line, stop - line))) inserts.push_back(line + *at);
    // On a last line without a line feed this goes one past the size, which ends the loop.
    line = stop + 1;
  }
  // A definition above an inline link is found after it, so the offsets can be out of order. The
  // copying loop subtracts the end of the last piece from the next offset and needs them
  // ascending; an offset listed twice would get "../" twice.
  std::sort(inserts.begin(), inserts.end());
  inserts.erase(std::unique(inserts.begin(), inserts.end()), inserts.end());

  std::string out;
  out.reserve(body.size() + 3 * inserts.size());
  std::size_t copied = 0;
  for (std::size_t at : inserts) {
    out += body.substr(copied, at - copied);
    out += "../";
    copied = at;
  }
  out += body.substr(copied);
  return out;
}

}  // namespace items

namespace create {

// Lists one record per item file that has an id. The front matter's id wins over the one in the
// name, a file that can't be read counts as empty text and so goes by its name, and a file with
// neither is passed over.
std::vector<IdRecord> collect_item_ids(const std::filesystem::path& root) {
  std::vector<IdRecord> records;
  for (const TavrelFolder& folder : scan::scan_repo(root).folders) {
    if (!folder.is_tavrel) continue;
    auto dir = util::join_repo_path(root, folder.rel_path);
    // A folder whose path can't be joined is skipped, so one odd folder doesn't stop the whole
    // listing.
    if (!dir) continue;
    for (const std::filesystem::path& file : items::scan_markdown_files(*dir, ITEM_FILE_LIMIT)) {
      const std::string text = util::read_text_prefix(file, ID_PREFIX_BYTES).value_or(std::string());
      const frontmatter::FrontMatter fm = frontmatter::parse(text);
      if (auto value = frontmatter::get_str(fm, "id")) {
        if (auto id = ItemId::parse(*value)) {
          records.push_back(IdRecord{id->text, file, frontmatter::get_str(fm, "created")});
          continue;
        }
      }
      // Reached when the front matter has no id or one that doesn't parse. The record carries no
      // date, even if the file has a "created" value.
      if (auto id = ItemId::from_name(items::item_name(file))) {
        records.push_back(IdRecord{id->text, file, std::nullopt});
      }
    }
  }
  return records;
}

// A snapshot of the ids on disk, upper-cased so that letter case can't make a taken id look free.
// It doesn't follow later changes, so build it just before drawing.
IdPool collect_folder_ids(const std::filesystem::path& root) {
  IdPool pool([] { return util::random_u64(); });
  for (const IdRecord& record : collect_item_ids(root)) pool.taken.insert(unicode::ascii_upper(record.id));
  return pool;
}

// The pool ends with the call and nothing is reserved on disk: the id counts as taken only once
// the caller has written it to a file.
Result<std::string> new_item_id(const std::filesystem::path& root, ItemType type) {
  IdPool pool = collect_folder_ids(root);
  return items::generate_id(pool, type);
}

// Compares the dates as text, which for year-month-day dates is their order in time. A record
// without a date sorts as "0000", so ahead of one dated 2025-01-02, and equal dates fall back to
// the path, which keeps the order the same from run to run.
bool id_record_order(const IdRecord& a, const IdRecord& b) {
  const std::string_view ka = a.created ? std::string_view(*a.created) : std::string_view("0000");
  const std::string_view kb = b.created ? std::string_view(*b.created) : std::string_view("0000");
  if (ka != kb) return ka < kb;
  return a.path < b.path;
}

// The map yields the groups in the order of their ids. Within a group the first path matters:
// renumber_duplicates leaves that copy its id.
std::vector<DuplicateId> find_duplicate_ids(const RepoRoot& repo) {
  std::map<std::string, std::vector<IdRecord>> groups;
  for (IdRecord& record : collect_item_ids(repo.path)) groups[record.id].push_back(std::move(record));
  std::vector<DuplicateId> out;
  for (auto& [id, records] : groups) {
    if (records.size() < 2) continue;
    std::stable_sort(records.begin(), records.end(), id_record_order);
    DuplicateId dup{id, {}};
    for (const IdRecord& r : records) dup.paths.push_back(util::rel_slash_path(repo.path, r.path));
    out.push_back(std::move(dup));
  }
  return out;
}

// Works from checks to writes: title, target folder, Set Up if needed, the folder's kind, then the
// id and the file. What Set Up or the folder step has written stays there when a later step fails.
Result<CreatedItem> create_item(const RepoRoot& repo, ItemType type, std::string_view title_arg,
                                std::optional<std::string_view> selection) {
  const std::filesystem::path& root = repo.path;
  const std::string title(unicode::trim(title_arg));
  if (title.empty()) return error::fail_message("Give the item a title.");

  std::optional<std::string> note;
  NewItemTarget target = setup::new_item_target(root, selection, type);
  if (target.defaulted) {
    auto report = setup::set_up_repo(repo, std::nullopt);
    if (!report) return error::fail(std::move(report.error()));
    // Only a Set Up that wrote something is worth a note.
    if (report->spec || !report->folders.empty()) note = std::string(SET_UP_NOTE);
    // The first answer was worked out before Set Up ran; it may have made the very folders the
    // choice depends on, so the target is asked for again.
    target = setup::new_item_target(root, selection, type);
  }

  auto target_dir = util::join_repo_path(root, target.target);
  if (!target_dir) return error::fail(std::move(target_dir.error()));
  if (!os::is_dir(*target_dir)) {
    auto made = setup::create_tavrel_folder(root, target.plans_folder, type.folder_name(), FolderKind::of_type(type));
    if (!made) return error::fail(std::move(made.error()));
  }

  auto folder = scan::open_tavrel_folder(root, target.target);
  if (!folder) return error::fail(std::move(folder.error()));
  if (!folder->is_tavrel) return error::fail_message(in_quotes(target.target) + " isn't a tavrel folder.");
  // Tested before an id is drawn and a folder made, so a refusal leaves no empty item folder
  // behind.
  if (!kind_takes(folder->kind, type)) {
    return error::fail_message(in_quotes(target.target) + " is a " + std::string(folder->kind.fmt()) +
                               " folder; it can't hold a " + std::string(type.word()) + ".");
  }

  auto drawn = new_item_id(root, type);
  if (!drawn) return error::fail(std::move(drawn.error()));
  const std::string& id = *drawn;
  auto dir = util::join_repo_path(root, target.target);
  if (!dir) return error::fail(std::move(dir.error()));
  const std::filesystem::path item_dir = util::unique_path(*dir, items::slugify(id, title));
  if (auto made = os::create_directories(item_dir); !made)
    return error::fail(util::io_error_at(item_dir, made.error()));

  const std::string text =
      items::new_item_front_matter(id, type, title, util::today()) + items::body_template(type, title);
  const std::filesystem::path readme = item_dir / "README.md";
  if (auto st = util::write_atomic(readme, text); !st) return error::fail(std::move(st.error()));

  // The item is on disk from here on: whatever goes wrong now is a note beside it, never
  // an error, or each retry would add another item.
  auto refreshed = scan::open_tavrel_folder(root, target.target);
  // A folder that can't be reopened is turned into a failed Status, so both kinds of trouble reach
  // the same note.
  Status rules = refreshed ? instructions::refresh_rules_if_outdated(root, *refreshed)
                           : Status(std::unexpected(std::move(refreshed.error())));
  if (!rules) {
    std::string rules_note = "The rules for agents in " + in_quotes(target.target) +
                             " weren't brought up to date: " + rules.error().text + ".";
    // Joined to the Set Up note when there is one, so neither message is lost.
    note = note ? *note + " " + rules_note : std::move(rules_note);
  }

  auto item = load::load_item(root, readme);
  // If the new file can't be loaded back, the item is parsed from the text just written, and the
  // caller still gets it.
  if (!item) return CreatedItem{items::parse_item(root, *dir, folder->kind, readme, text), std::move(note)};
  return CreatedItem{std::move(*item), std::move(note)};
}

namespace {

struct ProgressDefault {
  std::string_view key;
  std::string_view value;
};

// The values a type's progress keys start with. The views point at string literals, so they stay
// valid after the vector is gone. A bug with status "duplicate" gets fix "wont-fix"; with another
// status it gets "none".
std::vector<ProgressDefault> progress_defaults(ItemType type, std::string_view status) {
  switch (type) {
    case ItemType::Feature:
      return {{"implementation", "none"}};
    case ItemType::Bug:
      return {{"fix", status == "duplicate" ? "wont-fix" : "none"}, {"verified", "no"}};
    case ItemType::Task:
      break;
  }
  // A task leaves the switch and takes this pair.
  return {{"done", "no"}};
}

// Fills in what a converted item must carry; every test looks at the front
// matter as read from the file, never at the copy being completed. Each edit is
// read back, and the first that doesn't read back ends the completion.
Result<frontmatter::EditChain> complete_front_matter(const std::string& text, const frontmatter::FrontMatter& fm,
                                                     ItemType type, IdPool& pool, std::string_view name,
                                                     std::string_view body) {
  // After a failed edit the chain ignores the later ones and reports nothing by itself: the caller
  // must ask for fault() before using text().
  frontmatter::EditChain copy(text);
  bool keep_id = false;
  // An id is kept only if it parses and belongs to the item's type; a bug's id in a file
  // classified as a feature is replaced.
  if (auto value = frontmatter::get_str(fm, "id")) {
    if (auto id = ItemId::parse(*value); id && id->item_type == type) keep_id = true;
  }
  if (!keep_id) {
    auto id = items::generate_id(pool, type);
    if (!id) return error::fail(std::move(id.error()));
    copy.set_value("id", *id);
  }
  if (!frontmatter::get_str(fm, "type")) copy.set_value("type", type.word());
  if (!frontmatter::get_str(fm, "title")) {
    // The first heading comes before the file name, from which "login.md" would give "login".
    std::string title = items::first_heading_title(body).value_or(without_extension(name));
    copy.set_value("title", title);
  }
  std::string status;
  if (auto value = frontmatter::get_str(fm, "status")) {
    // Lower-cased only for the choices made below; the file's own spelling isn't rewritten.
    status = unicode::ascii_lower(*value);
  } else {
    status = std::string(type.default_status());
    copy.set_value("status", status);
  }

  // The fields that go with the status come first, and a progress default joins only under a key
  // they don't name, so no key is set twice.
  std::vector<std::pair<std::string, std::string>> pairs = items::status_side_fields(type, status);
  for (const ProgressDefault& d : progress_defaults(type, status)) {
    const bool named = std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == d.key; });
    if (!named) pairs.emplace_back(std::string(d.key), std::string(d.value));
  }
  for (const auto& [key, value] : pairs) {
    // Uses get, not get_str: a key that stands there without a value counts as present and is left
    // alone, whereas an empty type, title or status is filled in.
    if (!frontmatter::get(fm, key)) copy.set_value(key, value);
  }

  if (!frontmatter::get(fm, "approved")) {
    // Asked of the front matter as read and, failing that, of the completed copy, where fields
    // just filled in from the status can settle it.
    bool done = items::front_matter_is_done(type, fm, std::string_view(status));
    if (!done) done = items::front_matter_is_done(type, frontmatter::parse(copy.text()), std::string_view(status));
    copy.set_value("approved", done ? "yes" : "no");
  }
  // Taken once, so "created" and "updated" agree even if midnight passes in between.
  const std::string today = util::today();
  if (!frontmatter::get_str(fm, "created")) copy.set_value("created", today);
  if (!frontmatter::get_str(fm, "updated")) copy.set_value("updated", today);
  return copy;
}

}  // namespace

// Everything that can be refused for its content is settled in memory first; then come the new
// folder, its README.md and the removal of the old file. An item that already is a folder's README
// is just loaded, so converting it again changes nothing.
Result<Item> convert_to_item_folder(const std::filesystem::path& root, std::string_view rel_path) {
  auto file = util::join_repo_path(root, rel_path);
  if (!file) return error::fail(std::move(file.error()));
  auto folder = scan::find_tavrel_folder_for(root, *file);
  if (!folder) return error::fail(std::move(folder.error()));
  auto folder_path = util::join_repo_path(root, folder->rel_path);
  if (!folder_path) return error::fail(std::move(folder_path.error()));

  if (items::is_folder_readme(*file, *folder_path)) return load::load_item(root, *file);

  auto read = util::read_file_text(*file);
  if (!read) return error::fail(std::move(read.error()));
  const std::string& original = *read;
  IdPool pool = collect_folder_ids(root);
  const std::string name = items::item_name(*file);

  std::string text = original;
  const frontmatter::FrontMatter fm = frontmatter::parse(original);
  // With unreadable YAML, or when no type can be told, the text stays as it was, and the id test
  // further down decides whether the conversion goes on.
  if (!fm.yaml_error) {
    const std::string body(frontmatter::body(original));
    if (auto type = classify::item_type(fm, name, body, folder->kind)) {
      auto completed = complete_front_matter(original, fm, *type, pool, name, body);
      if (!completed) return error::fail(std::move(completed.error()));
      if (auto fault = completed->fault()) {
        return error::fail_message("Couldn't convert " + util::rel_slash_path(root, *file) + " into an item folder: " +
                                   std::string(frontmatter::edit_fault_reason(*fault)) + ".");
      }
      text = completed->text();
    }
  }

  Item item = items::parse_item(root, *folder_path, folder->kind, *file, text);
  if (!item.id) return error::fail_message("Set the item's type (feature or bug) before converting it.");

  // Measured in the completed text, since added lines have moved the body. Links are deepened from
  // here on only, so front matter values keep their text; without a block the offset is 0 and the
  // whole text is body.
  const std::size_t body_start =
      frontmatter::split(text).transform([](const auto& s) { return s.body_start; }).value_or(0);
  const std::string moved =
      text.substr(0, body_start) + items::deepen_relative_links(std::string_view(text).substr(body_start));

  // Made beside the old file, so the document sinks exactly one level, which is what the "../"
  // makes up for.
  const std::filesystem::path item_dir = util::unique_path(file->parent_path(), items::slugify(*item.id, item.title));
  if (auto made = os::create_directories(item_dir); !made)
    return error::fail(util::io_error_at(item_dir, made.error()));
  const std::filesystem::path readme = item_dir / "README.md";
  if (auto st = util::write_atomic(readme, moved); !st) return error::fail(std::move(st.error()));
  // Last on purpose: until the README is written, the old file is the only copy of the item.
  if (!os::remove_file(*file)) return error::fail(util::io_error_at(*file, os::last_error()));
  return load::load_item(root, readme);
}

// Use the returned item from here on, as the folder, and with it rel_path, may have a new name.
// The type must be known because ids are drawn by type.
Result<Item> renumber_item(const std::filesystem::path& root, std::string_view rel_path) {
  auto path = util::join_repo_path(root, rel_path);
  if (!path) return error::fail(std::move(path.error()));
  auto item = load::load_item(root, *path);
  if (!item) return error::fail(std::move(item.error()));
  if (!item->item_type) return error::fail_message("The item's type isn't known, so it can't get an id.");

  auto drawn = new_item_id(root, *item->item_type);
  if (!drawn) return error::fail(std::move(drawn.error()));
  const std::string& new_id = *drawn;
  auto text = util::read_file_text(*path);
  if (!text) return error::fail(std::move(text.error()));
  frontmatter::EditChain edits(std::move(*text));
  edits.set_value("id", new_id);
  edits.set_value("updated", util::today());
  if (auto fault = edits.fault()) {
    return error::fail_message("Couldn't give " + util::rel_slash_path(root, *path) +
                               " a new id: " + std::string(frontmatter::edit_fault_reason(*fault)) + ".");
  }
  // The file is written before its folder is renamed, so if the renaming fails the error comes
  // back with the new id already in the file.
  if (auto st = util::write_atomic(*path, edits.text()); !st) return error::fail(std::move(st.error()));

  // An item folder named after its old id follows the new one.
  if (item->item_dir) {
    const std::filesystem::path dir = path->parent_path();
    const std::string dir_name = os::path_to_utf8(dir.filename()).value_or(std::string());
    std::optional<std::string> old_id = item->id;
    // An item without an id of its own is matched by the id at the head of its folder's name.
    if (!old_id) {
      if (auto from_name = ItemId::from_name(dir_name)) old_id = from_name->text;
    }
    // Letter case is ignored. With the id OLD replaced by NEW, "old-login" becomes "NEW-login"; a
    // folder whose name doesn't start with the old id keeps it. The size test also keeps the later
    // substr within the name.
    if (old_id && dir_name.size() >= old_id->size() &&
        unicode::ascii_upper(dir_name.substr(0, old_id->size())) == unicode::ascii_upper(*old_id)) {
      const std::string new_name = new_id + dir_name.substr(old_id->size());
      const std::filesystem::path new_dir = util::unique_path(dir.parent_path(), new_name);
      if (auto moved = os::rename_replace(dir, new_dir); !moved)
        return error::fail(util::io_error_at(dir, moved.error()));
      // The old path went with the renaming, so the file is loaded from the new folder.
      return load::load_item(root, new_dir / path->filename());
    }
  }
  return load::load_item(root, *path);
}

// Starts at index 1 to spare the oldest copy: three copies of an id mean two new ids. Each
// renumber_item scans the disk again and so sees the ids given just before. A failure drops the
// rest of that id's copies and goes on with the next id.
RenumberReport renumber_duplicates(const RepoRoot& repo) {
  RenumberReport report;
  for (const DuplicateId& dup : find_duplicate_ids(repo)) {
    for (std::size_t i = 1; i < dup.paths.size(); ++i) {
      auto done = renumber_item(repo.path, dup.paths[i]);
      if (!done) {
        report.errors.push_back(std::move(done.error()));
        break;
      }
      ++report.renumbered;
    }
  }
  return report;
}

}  // namespace create
