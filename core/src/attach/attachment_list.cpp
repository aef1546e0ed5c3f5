/*
 * Turns file names into attachment kinds, and attachment lists into YAML and back. Both stored
 * lists are read through next_attachment_entry, which read_entries repeats until the sequence is
 * used up, so odd elements are dealt with in one place. Writing pairs attachment_entry_lines, the
 * text, with attachment_list_value, the value that text must parse back to; write_spec_attachments
 * and set_attachments use both, so a change to the written keys or their types has to be made in
 * both functions.
 */
#include "core/src/attach/attachment_list.h"

#include <array>
#include <utility>

#include "core/src/attach/repo_ext.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"

namespace {

struct KindRow {
  std::string_view word;
  std::string_view label;
};

// Indexed by the numeric value of AttachmentKind::Value, so the rows must keep the enum's order.
// Other has to stay last: kind_from_word stops one row short of the end.
constexpr std::array<KindRow, 10> KIND_ROWS = {{
    {"image", "Image"},
    {"word", "Word"},
    {"excel", "Excel"},
    {"powerpoint", "PowerPoint"},
    {"pdf", "PDF"},
    {"markdown", "Markdown"},
    {"archive", "Archive"},
    {"text", "Text"},
    {"log", "Log"},
    {"other", "Other"},
}};

struct ExtensionRow {
  AttachmentKind::Value kind;
  std::array<std::string_view, 12> extensions;  // unused slots are empty
};

// Entries are lower case because from_path lowers the name before comparing. The Image and Text
// rows fill all twelve slots, so another extension there needs a larger array in ExtensionRow.
constexpr std::array<ExtensionRow, 9> EXTENSIONS = {{
    {AttachmentKind::Image, {"png", "jpg", "jpeg", "gif", "svg", "bmp", "tif", "tiff", "ico", "webp", "heic", "heif"}},
    {AttachmentKind::Word, {"doc", "docx", "dot", "dotx", "rtf", "odt", "pages"}},
    {AttachmentKind::Excel, {"xls", "xlsx", "xlsm", "xlt", "xltx", "csv", "tsv", "ods", "numbers"}},
    {AttachmentKind::PowerPoint, {"ppt", "pptx", "pps", "ppsx", "pot", "potx", "odp", "key"}},
    {AttachmentKind::Pdf, {"pdf"}},
    {AttachmentKind::Markdown, {"md", "mdown", "markdown"}},
    {AttachmentKind::Archive, {"zip", "gz", "tgz", "tar", "rar", "7z", "xz", "bz2", "zst", "dmg"}},
    {AttachmentKind::Text, {"txt", "text", "json", "yaml", "yml", "toml", "xml", "ini", "cfg", "conf", "htm", "html"}},
    {AttachmentKind::Log, {"log", "out", "err", "ips", "dmp", "har", "trace", "crash", "jsonl", "stacktrace"}},
}};

// A stored kind word; anything but the nine named kinds is Other.
AttachmentKind kind_from_word(std::string_view stored) {
  std::string word = unicode::ascii_lower(unicode::trim(stored));
  for (std::size_t i = 0; i + 1 < KIND_ROWS.size(); ++i)
    if (word == KIND_ROWS[i].word) return AttachmentKind(static_cast<AttachmentKind::Value>(i));
  return AttachmentKind::Other;
}

// Steps through nested tags to the value they wrap. The result refers into `v`, so `v` must
// outlive it; a tag with nothing inside is returned as it is.
const yaml::Value& untagged(const yaml::Value& v) {
  const yaml::Value* p = &v;
  while (p->kind == yaml::Value::Kind::Tagged && !p->items.empty()) p = &p->items.front();
  return *p;
}

// `added` is written bare when it reads back as itself, which every date does; a
// hand-edited value that wouldn't is written as a quoted scalar instead.
std::string added_text(std::string_view added) {
  // An empty date needs the quotes: a bare `added:` is null in YAML, not the empty string that
  // attachment_list_value expects.
  return added.empty() ? std::string("\"\"") : yaml::quote_scalar(added);
}

}  // namespace

AttachmentKind AttachmentKind::from_path(std::string_view name) {
  const std::string lower = unicode::ascii_lower(name);
  if (lower.size() > 6 && (lower.ends_with(".tar.gz") || lower.ends_with(".tar.bz2") || lower.ends_with(".tar.xz")))
    return Archive;
  std::string_view last = lower;
  // Folder parts go first, so a dot in a folder name can't pass for an extension: "v1.pdf/readme"
  // is judged as "readme" and is Other.
  if (std::size_t sep = last.find_last_of("/\\"); sep != std::string_view::npos) last.remove_prefix(sep + 1);
  const std::size_t dot = last.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".log" is Other, while "a.log" is Log.
  if (dot == std::string_view::npos || dot == 0) return Other;
  const std::string_view ext = last.substr(dot + 1);
  if (!unicode::is_valid_utf8(ext)) return Other;
  // A name ending in a dot has an empty extension. Without the check for empty slots, "report."
  // would match the first unused slot, in the Word row.
  for (const ExtensionRow& row : EXTENSIONS)
    for (std::string_view e : row.extensions)
      if (!e.empty() && e == ext) return row.kind;
  return Other;
}

std::string_view AttachmentKind::word() const noexcept {
  return KIND_ROWS[value < KIND_ROWS.size() ? value : Other].word;
}

std::string_view AttachmentKind::label() const noexcept {
  return KIND_ROWS[value < KIND_ROWS.size() ? value : Other].label;
}

namespace repo_ext {

std::optional<AttachmentEntry> next_attachment_entry(const std::vector<yaml::Value>& items, std::size_t& next,
                                                     const std::filesystem::path& root) {
  while (next < items.size()) {
    // `next` moves on before the element is judged, so a skipped element isn't met again and the
    // caller resumes just past the returned one.
    const yaml::Value& element = untagged(items[next++]);
    if (!element.is_map()) continue;
    auto file = frontmatter::map_string(element, "file");
    if (!file) continue;
    AttachmentEntry entry;
    entry.file = std::move(*file);
    // A stored kind wins over the name: `kind: log` on "a.pdf" stays Log. The name decides when
    // the key gives no string.
    if (auto kind = frontmatter::map_string(element, "kind"))
      entry.kind = kind_from_word(*kind);
    else
      entry.kind = AttachmentKind::from_path(entry.file);
    // A missing, negative or non-integer size leaves the default 0.
    if (const yaml::Value* size = element.find("size");
        size && size->kind == yaml::Value::Kind::Int && size->integer >= 0)
      entry.size = static_cast<std::uint64_t>(size->integer);
    entry.added = frontmatter::map_string(element, "added").value_or(std::string());
    entry.description = frontmatter::map_string(element, "description").value_or(std::string());
    // A path the join refuses keeps its entry but counts as not on disk, which later makes merge
    // drop it.
    auto path = util::join_repo_path(root, entry.file);
    entry.on_disk = path && os::is_file(*path);
    return entry;
  }
  return std::nullopt;
}

namespace {

AttachmentList read_entries(const std::vector<yaml::Value>& items, const std::filesystem::path& root) {
  AttachmentList list;
  std::size_t next = 0;
  while (auto entry = next_attachment_entry(items, next, root)) list.push_back(std::move(*entry));
  return list;
}

std::filesystem::path spec_list_path(const std::filesystem::path& spec) {
  std::filesystem::path path = spec_assets_dir(spec);
  util::append_path_name(path, "attachments.yaml");
  return path;
}

}  // namespace

AttachmentList load_spec_attachments(const std::filesystem::path& spec) {
  auto text = util::read_file_text(spec_list_path(spec));
  if (!text) return {};
  auto doc = yaml::parse(*text);
  if (!doc) return {};
  const std::filesystem::path root = spec_assets_dir(spec);
  // Two shapes are accepted: a bare sequence at the top, or a map with the sequence under
  // `attachments`, which is the one spec_list_text writes.
  if (doc->is_seq()) return read_entries(doc->items, root);
  const yaml::Value& top = untagged(*doc);
  if (!top.is_map()) return {};
  const yaml::Value* list = top.find("attachments");
  if (!list || !list->is_seq()) return {};
  return read_entries(list->items, root);
}

std::vector<std::string> attachment_entry_lines(const AttachmentList& list) {
  std::vector<std::string> lines;
  lines.reserve(list.size() * 5);
  for (const AttachmentEntry& e : list) {
    lines.push_back("  - file: " + frontmatter::yaml_scalar(e.file));
    lines.push_back("    kind: " + std::string(e.kind.word()));
    lines.push_back("    size: " + std::to_string(e.size));
    lines.push_back("    added: " + added_text(e.added));
    lines.push_back("    description: " + frontmatter::yaml_scalar(e.description));
  }
  return lines;
}

// Size is an integer and the other four values are strings, matching how attachment_entry_lines
// writes them. on_disk is left out, as it isn't stored.
yaml::Value attachment_list_value(const AttachmentList& list) {
  yaml::Value seq;
  seq.kind = yaml::Value::Kind::Seq;
  seq.items.reserve(list.size());
  auto entry = [](std::string key, yaml::Value value) {
    return yaml::Entry{yaml::Value::from_string(std::move(key)), std::move(value)};
  };
  for (const AttachmentEntry& e : list) {
    yaml::Value map;
    map.kind = yaml::Value::Kind::Map;
    map.entries.push_back(entry("file", yaml::Value::from_string(e.file)));
    map.entries.push_back(entry("kind", yaml::Value::from_string(std::string(e.kind.word()))));
    map.entries.push_back(entry("size", yaml::Value::from_int(static_cast<std::int64_t>(e.size))));
    map.entries.push_back(entry("added", yaml::Value::from_string(e.added)));
    map.entries.push_back(entry("description", yaml::Value::from_string(e.description)));
    seq.items.push_back(std::move(map));
  }
  return seq;
}

std::string spec_list_text(const AttachmentList& list) {
  std::string text(SPEC_LIST_HEADER);
  text += '\n';
  // An empty list is spelled `[]`, since a key with nothing after it would read back as null and
  // fail the check in write_spec_attachments.
  if (list.empty()) return text + "attachments: []\n";
  text += "attachments:\n";
  for (const std::string& line : attachment_entry_lines(list)) {
    text += line;
    text += '\n';
  }
  return text;
}

Status write_spec_attachments(const std::filesystem::path& spec, const AttachmentList& list) {
  const std::filesystem::path path = spec_list_path(spec);
  std::string text = spec_list_text(list);
  // The list must read back as the entries it was made from before it replaces the old one.
  auto back = yaml::parse(text);
  // `read` points into `back`, and stays null when the text fails to parse or holds more than the
  // one key. In that case, or when the list differs, the old file is left as it was.
  const yaml::Value* read = back && back->is_map() && back->entries.size() == 1 ? back->find("attachments") : nullptr;
  if (!read || !(*read == attachment_list_value(list)))
    return error::fail_message("Couldn't write " + os::path_to_display_string(path) +
                               ": the list doesn't read back as written.");
  return util::write_atomic(path, text);
}

}  // namespace repo_ext

namespace frontmatter {

AttachmentList attachment_entries(std::string_view text, const std::filesystem::path& root) {
  const FrontMatter fm = parse(text);
  const yaml::Value* list = get(fm, "attachments");
  if (!list || !list->is_seq()) return {};
  return repo_ext::read_entries(list->items, root);
}

std::expected<std::string, EditFault> set_attachments(std::string_view text, const AttachmentList& list) {
  std::string key_text = "attachments:";
  if (list.empty()) {
    key_text += " []";
  } else {
    for (const std::string& line : repo_ext::attachment_entry_lines(list)) {
      // The newline goes in front of each line, so the text for one entry is six lines and has no
      // line end after the last.
      key_text += '\n';
      key_text += line;
    }
  }
  return set_line_checked(text, "attachments", key_text, repo_ext::attachment_list_value(list));
}

}  // namespace frontmatter
