/*
 * Attaches, removes, renames and describes the files that belong to a document, and keeps its
 * stored list in step with the disk. The calls that read or change a list resolve the document
 * with locate; those that add, remove or rename files also ask base_of for the folder they go
 * under. Files are changed first, then reconcile lists the folder, merges it with the stored list
 * and writes the result if it differs, so the disk decides which entries exist. Adding goes
 * through a temporary file and ends in record, which also builds the link text.
 */
#include "core/src/attach/attachment_store.h"

#include <cstdio>
#include <unordered_set>
#include <utility>

#include "core/src/attach/repo_ext.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/frontmatter.h"
#include "core/src/repo/items.h"
#include "core/src/repo/scan.h"

namespace repo_ext {
namespace {

using error::fail;
using error::fail_message;

constexpr std::string_view SINGLE_FILE_MESSAGE =
    "This item is a single Markdown file. Convert it to an item folder before adding attachments.";

// A document joined under the repository root, and whether it is the spec.
struct Document {
  std::filesystem::path path;
  bool is_spec = false;
};

Result<Document> locate(const std::filesystem::path& root, std::string_view document) {
  auto path = util::join_repo_path(root, document);
  if (!path) return fail(std::move(path.error()));
  const bool spec = scan::is_spec_file(root, *path);
  return Document{std::move(*path), spec};
}

// Decides where a document's files go: spec-assets for the spec, the item's own folder for its
// readme. Other documents are refused, so attaching doesn't create images/ beside a single-file
// item.
Result<AttachmentBase> base_of(const std::filesystem::path& root, const Document& doc) {
  if (doc.is_spec) return AttachmentBase{spec_assets_dir(doc.path), true};
  auto folder = scan::find_tavrel_folder_for(root, doc.path);
  if (!folder) return fail(std::move(folder.error()));
  auto folder_path = util::join_repo_path(root, folder->rel_path);
  if (!folder_path) return fail(std::move(folder_path.error()));
  if (items::is_folder_readme(doc.path, *folder_path)) return AttachmentBase{doc.path.parent_path(), false};
  return fail_message(std::string(SINGLE_FILE_MESSAGE));
}

// The folder whose images/ and attachments/ a document's list follows.
std::filesystem::path list_folder(const Document& doc) {
  // Must name the same folder as base_of does for a document it accepts: record looks up a path
  // relative to that base in the list reconciled here.
  return doc.is_spec ? spec_assets_dir(doc.path) : doc.path.parent_path();
}

// Has to stay the path that load_spec_attachments reads and write_spec_attachments writes;
// reconcile uses it to see whether the list file exists.
std::filesystem::path spec_list_file(const Document& doc) {
  std::filesystem::path path = spec_assets_dir(doc.path);
  util::append_path_name(path, "attachments.yaml");
  return path;
}

Error refused_edit(const std::filesystem::path& root, const Document& doc, std::string_view action,
                   frontmatter::EditFault fault) {
  return Error::message("Couldn't " + std::string(action) + " " + util::rel_slash_path(root, doc.path) + ": " +
                        std::string(frontmatter::edit_fault_reason(fault)) + ".");
}

// The stored list merged with the files on disk: stored entries whose files are gone, and
// repeated ones, are dropped; kept entries take the current size; new files come last.
AttachmentList merge(const AttachmentList& stored, const std::vector<std::string>& files,
                     const std::filesystem::path& folder, const std::string& today) {
  // With a.pdf and b.pdf stored, b.pdf deleted and c.png newly on disk, the result is a.pdf with
  // its date and description kept, then c.png dated today.
  AttachmentList out;
  out.reserve(stored.size() + files.size());
  std::unordered_set<std::string> named;
  for (const AttachmentEntry& e : stored) {
    // on_disk was judged when the list was read. Of repeated entries the first one on disk wins,
    // with its description.
    if (!e.on_disk || named.contains(e.file)) continue;
    AttachmentEntry kept = e;
    if (auto path = util::join_repo_path(folder, e.file))
      if (auto size = os::file_size(*path)) kept.size = *size;
    named.insert(kept.file);
    out.push_back(std::move(kept));
  }
  for (const std::string& file : files) {
    // Names are compared as exact strings, so a stored path has to be spelled as the listing
    // spells it to count as the same file.
    if (named.contains(file)) continue;
    AttachmentEntry e;
    e.file = file;
    e.kind = AttachmentKind::from_path(file);
    if (auto path = util::join_repo_path(folder, file))
      if (auto size = os::file_size(*path)) e.size = *size;
    e.added = today;
    e.on_disk = true;
    named.insert(file);
    out.push_back(std::move(e));
  }
  return out;
}

// Date and description aren't compared because merge copies them unchanged for a kept entry. A
// dropped, added or resized file shows up in the length, the names or the sizes.
bool same_list(const AttachmentList& a, const AttachmentList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].file != b[i].file || a[i].size != b[i].size || !(a[i].kind == b[i].kind)) return false;
  return true;
}

Result<AttachmentList> reconcile(const std::filesystem::path& root, const Document& doc) {
  const std::filesystem::path folder = list_folder(doc);
  if (doc.is_spec) {
    const std::string today = util::today();
    const AttachmentList stored = load_spec_attachments(doc.path);
    AttachmentList list = merge(stored, list_attachment_files(folder), folder, today);
    // Files without a list file get one; a spec without files never gets a spec-assets folder.
    if (!same_list(list, stored) || (!list.empty() && !os::is_file(spec_list_file(doc)))) {
      if (auto wrote = write_spec_attachments(doc.path, list); !wrote) return fail(std::move(wrote.error()));
    }
    return list;
  }
  auto text = util::read_file_text(doc.path);
  if (!text) return fail(std::move(text.error()));
  const std::string today = util::today();
  const AttachmentList stored = frontmatter::attachment_entries(*text, folder);
  AttachmentList list = merge(stored, list_attachment_files(folder), folder, today);
  if (same_list(list, stored)) return list;
  if (list.empty() && !frontmatter::parse(*text).has_block) return list;
  // The edit is made on the text read above, and a refused edit returns before the document is
  // touched.
  auto edited = frontmatter::set_attachments(*text, list);
  if (!edited) return fail(refused_edit(root, doc, "update the attachment list of", edited.error()));
  if (*edited != *text) {
    if (auto wrote = util::write_atomic(doc.path, *edited); !wrote) return fail(std::move(wrote.error()));
  }
  return list;
}

// Reads without reconciling: entries whose files are gone are still in the list, with on_disk
// false, and nothing is written.
Result<AttachmentList> read_list(const Document& doc) {
  if (doc.is_spec) return load_spec_attachments(doc.path);
  auto text = util::read_file_text(doc.path);
  if (!text) return fail(std::move(text.error()));
  return frontmatter::attachment_entries(*text, list_folder(doc));
}

// The list is loaded, changed in memory and written back whole. The file must match a stored entry
// exactly; otherwise the call ends in not-found with nothing written. A description of nothing but
// blanks is trimmed to empty, which clears the stored one.
Status describe(const std::filesystem::path& root, const Document& doc, std::string_view file,
                std::string_view description) {
  const std::string trimmed(unicode::trim(description));
  auto set_in = [&](AttachmentList& list) {
    for (AttachmentEntry& e : list) {
      if (e.file == file) {
        e.description = trimmed;
        return true;
      }
    }
    return false;
  };
  if (doc.is_spec) {
    AttachmentList list = load_spec_attachments(doc.path);
    if (!set_in(list))
      return fail(Error::not_found("\u201C" + std::string(file) + "\u201D isn't an attachment of this spec"));
    return write_spec_attachments(doc.path, list);
  }
  auto text = util::read_file_text(doc.path);
  if (!text) return fail(std::move(text.error()));
  AttachmentList list = frontmatter::attachment_entries(*text, list_folder(doc));
  if (!set_in(list))
    return fail(Error::not_found("\u201C" + std::string(file) + "\u201D isn't an attachment of this item"));
  auto edited = frontmatter::set_attachments(*text, list);
  if (!edited) return fail(refused_edit(root, doc, "set the description in", edited.error()));
  return util::write_atomic(doc.path, *edited);
}

// A sanitized name that is also a plain name of its folder on this system: Windows opens
// devices such as COM5 or CONIN$ under any folder, so such a name gets "_" in front.
std::string plain_name_in(const std::filesystem::path& folder, std::string name) {
  if (!util::join_repo_path(folder, name)) name.insert(0, "_");
  return name;
}

// The folder a new file of this name goes to, created when missing.
Result<std::filesystem::path> kind_folder(const std::filesystem::path& attachment_root, std::string_view name) {
  // The kind is taken from the name, and just Image goes to images/; the other nine kinds share
  // attachments/.
  std::filesystem::path folder = attachment_root;
  util::append_path_name(folder, AttachmentKind::from_path(name) == AttachmentKind::Image ? "images" : "attachments");
  if (auto made = os::create_directories(folder); !made) return fail(util::io_error_at(folder, made.error()));
  return folder;
}

// ".{name}.tavrel-tmp" beside the target: the listing and the watcher skip such names.
std::filesystem::path temp_beside(const std::filesystem::path& target) {
  // Staying in the target's folder keeps the later rename on one file system, where it can replace
  // the name in one step. For "a.pdf" the result is ".a.pdf.tavrel-tmp"; a name that can't be
  // turned into UTF-8 uses "file" instead.
  std::filesystem::path tmp = target.parent_path();
  util::append_path_name(tmp, "." + os::path_to_utf8(target.filename()).value_or("file") + ".tavrel-tmp");
  return tmp;
}

// Last step of adding a file: the bytes must already be in place, because reconcile finds them by
// listing the folder. The returned entry is taken from that list, so its size and date are the
// stored ones.
Result<AttachedFile> record(const std::filesystem::path& root, const Document& doc, const AttachmentBase& base,
                            std::string_view file) {
  auto abs = util::join_repo_path(base.root, file);
  if (!abs) return fail(std::move(abs.error()));
  auto list = reconcile(root, doc);
  if (!list) return fail(std::move(list.error()));
  AttachedFile out;
  bool found = false;
  for (const AttachmentEntry& e : *list) {
    if (e.file == file) {
      out.entry = e;
      found = true;
      break;
    }
  }
  // An entry made here is for the caller alone and isn't stored; it is used when the reconciled
  // list doesn't name the file.
  if (!found) {
    out.entry.file = std::string(file);
    out.entry.kind = AttachmentKind::from_path(file);
    out.entry.size = os::file_size(*abs).value_or(0);
    out.entry.added = util::today();
    out.entry.on_disk = true;
  }
  out.link = attachment_link_path(base.is_spec, file);
  std::string_view name = file;
  if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // The Markdown target has its spaces encoded while out.link keeps them. An item's
  // "attachments/my plan.pdf" becomes "[my plan.pdf](attachments/my%20plan.pdf)"; an image link
  // has no alt text.
  const std::string target = encode_spaces(out.link);
  out.markdown =
      out.entry.kind == AttachmentKind::Image ? "![](" + target + ")" : "[" + std::string(name) + "](" + target + ")";
  out.abs_path = os::path_to_display_string(*abs);
  return out;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // The shift makes days count from 0000-03-01, so a leap day falls at the end of a counted year.
  // Day 0 becomes 719468.
  z += 719468;
  // An era is 400 years or 146097 days. Taking 146096 off a negative value first makes the
  // division round down, so doe stays in 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Year of the era, 0 to 399, with the leap days taken out before dividing. For day 0, era is 4
  // and doe is 135080, which gives 369 and the March-based year 1969.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. Day 0 has doy 306, so mp is 10, d is 1 and m is 1.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year, which turns 1969 into 1970 in that
  // example.
  if (m <= 2) ++y;
}

// Rewrites links in string values, map keys included, down through items and entries.
// rewrite_document_links uses the result as what the edited front matter should parse to.
yaml::Value with_links_rewritten(yaml::Value v, std::string_view old_target, std::string_view new_target) {
  if (v.kind == yaml::Value::Kind::String) v.text = rewrite_link_targets(v.text, old_target, new_target);
  for (yaml::Value& item : v.items) item = with_links_rewritten(std::move(item), old_target, new_target);
  for (yaml::Entry& e : v.entries) {
    e.key = with_links_rewritten(std::move(e.key), old_target, new_target);
    e.value = with_links_rewritten(std::move(e.value), old_target, new_target);
  }
  return v;
}

// The document's links rewritten. Links inside the front matter (in a description, say)
// are rewritten only when the front matter then reads as before with just those texts
// changed: a new name with " #" in it, say, would cut a plain value short there.
std::string rewrite_document_links(std::string_view text, std::string_view old_target, std::string_view new_target) {
  auto span = frontmatter::split(text);
  if (!span) return rewrite_link_targets(text, old_target, new_target);
  const std::string_view head = text.substr(0, span->body_start);
  std::string out = rewrite_link_targets(head, old_target, new_target);
  // Both versions are parsed, and the new one must equal the old with its strings rewritten. If it
  // doesn't, the front matter stays as it was while the body is still rewritten below.
  if (out != head) {
    const frontmatter::FrontMatter before = frontmatter::parse(head);
    const frontmatter::FrontMatter after = frontmatter::parse(out);
    yaml::Value expected;
    expected.kind = yaml::Value::Kind::Map;
    expected.entries = before.map;
    expected = with_links_rewritten(std::move(expected), old_target, new_target);
    if (before.yaml_error || after.yaml_error || !(after.map == expected.entries)) out = std::string(head);
  }
  out += rewrite_link_targets(text.substr(span->body_start), old_target, new_target);
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty `from` would match at the same position forever.
  if (from.empty()) return;
  std::string out;
  std::size_t pos = 0;
  // The search resumes after each hit in the original text, so a replacement that itself contains
  // `from` isn't replaced again.
  for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  if (pos == 0) return;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

}  // namespace

// ---------------------------------------------------------------- the store

Result<AttachmentBase> attachment_base(const std::filesystem::path& root, std::string_view document) {
  auto doc = locate(root, document);
  if (!doc) return fail(std::move(doc.error()));
  return base_of(root, *doc);
}

bool is_spec_document(const std::filesystem::path& root, std::string_view document) {
  auto path = util::join_repo_path(root, document);
  return path && scan::is_spec_file(root, *path);
}

// Doesn't look whether the file exists; it just turns a stored path into a display path under the
// document's base.
Result<std::string> attachment_file_path(const std::filesystem::path& root, std::string_view document,
                                         std::string_view file) {
  auto base = attachment_base(root, document);
  if (!base) return fail(std::move(base.error()));
  auto path = util::join_repo_path(base->root, file);
  if (!path) return fail(std::move(path.error()));
  return os::path_to_display_string(*path);
}

Result<AttachmentList> read_attachment_list(const std::filesystem::path& root, std::string_view document) {
  auto doc = locate(root, document);
  if (!doc) return fail(std::move(doc.error()));
  return read_list(*doc);
}

Result<AttachmentList> reconcile_attachments(const std::filesystem::path& root, std::string_view document) {
  auto doc = locate(root, document);
  if (!doc) return fail(std::move(doc.error()));
  return reconcile(root, *doc);
}

Status set_attachment_description(const std::filesystem::path& root, std::string_view document, std::string_view file,
                                  std::string_view description) {
  auto doc = locate(root, document);
  if (!doc) return fail(std::move(doc.error()));
  return describe(root, *doc, file, description);
}

// ---------------------------------------------------------------- adding, removing, renaming

Result<AttachedFile> attach_file(const std::filesystem::path& root, std::string_view document,
                                 const std::filesystem::path& source) {
  // The document and the source are checked before a folder is made, so a refusal of either leaves
  // nothing behind.
  auto doc = locate(root, document);
  if (!doc) return fail(std::move(doc.error()));
  auto base = base_of(root, *doc);
  if (!base) return fail(std::move(base.error()));
  if (!os::is_file(source)) return fail(Error::not_found(os::path_to_display_string(source) + " isn't a file"));
  std::string source_name = os::path_to_utf8(source.filename()).value_or(std::string());
  if (source_name.empty()) source_name = "file";
  const std::string name = util::sanitize_file_name(source_name);
  auto folder = kind_folder(base->root, name);
  if (!folder) return fail(std::move(folder.error()));
  // The target must be a free name, which unique_path picks, because rename_replace below replaces
  // what it finds there.
  const std::filesystem::path target = util::unique_path(*folder, plain_name_in(*folder, name));
  // The copy lands under a temporary name and is renamed into place only once it is whole.
  const std::filesystem::path tmp = temp_beside(target);
  // A failed copy may have left part of a file, so the temporary is removed before the error is
  // returned.
  if (auto copied = os::copy_file(source, tmp, true); !copied) {
    os::remove_file(tmp);
    return fail(
        Error{Error::Kind::Io, "Copying " + os::path_to_display_string(source) + ": " + os::describe(copied.error())});
  }
  if (auto moved = os::rename_replace(tmp, target); !moved) {
    os::remove_file(tmp);
    return fail(util::io_error_at(target, moved.error()));
  }
  return record(root, *doc, *base, util::rel_slash_path(base->root, target));
}

std::string pasted_image_name(std::int64_t unix_seconds, std::optional<std::int64_t> offset_seconds) {
  std::int64_t secs = unix_seconds;
  // An offset of 26 hours or more either way is ignored, as is a missing one; the name then shows
  // UTC.
  if (offset_seconds && *offset_seconds > -26 * 3600 && *offset_seconds < 26 * 3600) secs += *offset_seconds;
  // Rounds down for times before 1970 so that in_day stays in 0 to 86399: second -1 gives day -1
  // and in_day 86399, which is 23:59:59 on 1969-12-31.
  std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  std::int64_t in_day = secs - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  // The name has room for a four-digit year; outside that range a fixed name is used, and
  // unique_path tells repeats apart.
  if (y < 0 || y > 9999) return "pasted-image.png";
  char buf[64];
  // Second 0 with an offset of 3600 gives "pasted-19700101-010000.png".
  std::snprintf(buf, sizeof buf, "pasted-%04d%02u%02u-%02d%02d%02d.png", static_cast<int>(y), m, d,
                static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
  return buf;
}

Result<AttachedFile> save_pasted_image(const std::filesystem::path& root, std::string_view document,
                                       std::string_view png) {
  const std::int64_t nanos = os::now_unix_nanos();
  // Rounds down like pasted_image_name: -1 nanoseconds is second -1, not 0.
  const std::int64_t secs = nanos >= 0 ? nanos / 1'000'000'000 : -((-nanos + 999'999'999) / 1'000'000'000);
  return save_pasted_image_at(root, document, png, secs);
}

Result<AttachedFile> save_pasted_image_at(const std::filesystem::path& root, std::string_view document,
                                          std::string_view png, std::int64_t unix_seconds) {
  const std::string name =
      util::sanitize_file_name(pasted_image_name(unix_seconds, os::local_offset_seconds(unix_seconds)));
  auto doc = locate(root, document);
  if (!doc) return fail(std::move(doc.error()));
  auto base = base_of(root, *doc);
  if (!base) return fail(std::move(base.error()));
  auto folder = kind_folder(base->root, name);
  if (!folder) return fail(std::move(folder.error()));
  // Pastes within one second get the same name from the clock, so unique_path has to separate
  // them.
  const std::filesystem::path target = util::unique_path(*folder, plain_name_in(*folder, name));
  const std::filesystem::path tmp = temp_beside(target);
  if (auto wrote = os::write_file(tmp, png, true); !wrote) {
    os::remove_file(tmp);
    return fail(util::io_error_at(tmp, wrote.error()));
  }
  if (auto moved = os::rename_replace(tmp, target); !moved) {
    // Nothing else would ever remove it: the name is made anew for every paste.
    os::remove_file(tmp);
    return fail(util::io_error_at(target, moved.error()));
  }
  return record(root, *doc, *base, util::rel_slash_path(base->root, target));
}

// For a file that is already under the document's base; nothing is copied, and the path is given
// relative to that base.
Result<AttachedFile> record_attachment(const std::filesystem::path& root, std::string_view document,
                                       std::string_view file) {
  auto doc = locate(root, document);
  if (!doc) return fail(std::move(doc.error()));
  auto base = base_of(root, *doc);
  if (!base) return fail(std::move(base.error()));
  return record(root, *doc, *base, file);
}

Result<AttachmentList> remove_attachment(const std::filesystem::path& root, std::string_view document,
                                         std::string_view file) {
  auto doc = locate(root, document);
  if (!doc) return fail(std::move(doc.error()));
  auto base = base_of(root, *doc);
  if (!base) return fail(std::move(base.error()));
  auto path = util::join_repo_path(base->root, file);
  if (!path) return fail(std::move(path.error()));
  // The first part that names something, as the join read it.
  std::string_view first;
  // Skips empty and "." parts, so "./images/a.png" yields "images". Either slash counts as a
  // separator.
  for (std::size_t i = 0; i <= file.size();) {
    std::size_t j = file.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = file.size();
    std::string_view part = file.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    first = part;
    break;
  }
  // Keeps deletion to the two attachment folders: an item's base also holds its readme, which is
  // refused here.
  if (first != "images" && first != "attachments")
    return fail_message("\u201C" + std::string(file) + "\u201D isn't in images/ or attachments/");
  // A file that is already gone isn't an error: the reconcile below then drops its entry.
  if (os::exists(*path)) {
    if (auto removed = os::delete_file(*path); !removed) return fail(util::io_error_at(*path, removed.error()));
  }
  return reconcile(root, *doc);
}

// The order matters: the description is saved, the file moved, the links rewritten, the list
// reconciled and the description put back. Returns the path actually used, which can differ from
// the requested name after sanitizing or a clash. A failure after the move returns the error with
// the file already under its new name.
Result<std::string> rename_attachment(const std::filesystem::path& root, std::string_view document,
                                      std::string_view file, std::string_view new_name) {
  auto doc = locate(root, document);
  if (!doc) return fail(std::move(doc.error()));
  auto base = base_of(root, *doc);
  if (!base) return fail(std::move(base.error()));
  auto old_path = util::join_repo_path(base->root, file);
  if (!old_path) return fail(std::move(old_path.error()));
  if (!os::is_file(*old_path)) return fail(Error::not_found("\u201C" + std::string(file) + "\u201D doesn't exist."));
  // The file stays in its folder even if the new name has another kind: images/a.png renamed to
  // a.pdf becomes images/a.pdf.
  const std::filesystem::path folder = old_path->parent_path();
  const std::filesystem::path target =
      util::unique_path(folder, plain_name_in(folder, util::sanitize_file_name(unicode::trim(new_name))));
  const std::string new_file = util::rel_slash_path(base->root, target);

  // Read before the move because reconcile drops the old name and makes a fresh entry for the new
  // one, with today's date and no description.
  auto stored = read_list(*doc);
  if (!stored) return fail(std::move(stored.error()));
  std::string description;
  for (const AttachmentEntry& e : *stored) {
    if (e.file == file) {
      description = e.description;
      break;
    }
  }

  if (auto moved = os::rename_replace(*old_path, target); !moved)
    return fail(util::io_error_at(*old_path, moved.error()));

  // The rewritten text is saved before reconcile reads the document again; the other way round,
  // this older text would overwrite the new list.
  auto text = util::read_file_text(doc->path);
  if (!text) return fail(std::move(text.error()));
  const std::string rewritten = rewrite_document_links(*text, attachment_link_path(base->is_spec, file),
                                                       attachment_link_path(base->is_spec, new_file));
  if (rewritten != *text) {
    if (auto wrote = util::write_atomic(doc->path, rewritten); !wrote) return fail(std::move(wrote.error()));
  }

  auto list = reconcile(root, *doc);
  if (!list) return fail(std::move(list.error()));
  // By now reconcile has had the chance to list the new name, which describe needs to find. An
  // empty description needs no second write.
  if (!description.empty()) {
    if (auto described = describe(root, *doc, new_file, description); !described)
      return fail(std::move(described.error()));
  }
  return new_file;
}

// ---------------------------------------------------------------- links

std::string attachment_link_path(bool is_spec, std::string_view file) {
  // Links are relative to the document: the spec sits beside spec-assets, so its links carry that
  // folder, as in "spec-assets/images/a.png", while an item's files lie under its own folder.
  return is_spec ? "spec-assets/" + std::string(file) : std::string(file);
}

std::string encode_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

// Matches a target just where "](" stands before it and ")" or a space after it, the space being
// for a link with a title. A longer path that starts the same is left alone: "images/a.png"
// doesn't touch "images/a.png.bak".
std::string rewrite_link_targets(std::string_view text, std::string_view old_target, std::string_view new_target) {
  std::string out(text);
  const std::string old_s(old_target);
  // A target without spaces reads the same plain and encoded; the new one is written in
  // the form that stays a link, with its spaces encoded. A target the document wrote with
  // plain spaces keeps that form.
  const std::string plain_new =
      old_s.find(' ') == std::string::npos ? encode_spaces(new_target) : std::string(new_target);
  replace_all(out, "](" + old_s + ")", "](" + plain_new + ")");
  replace_all(out, "](" + old_s + " ", "](" + plain_new + " ");
  const std::string encoded_old = encode_spaces(old_target);
  // The document may hold the target encoded. Renaming "images/my a.png" to "images/b c.png" turns
  // "images/my%20a.png" into "images/b%20c.png"; when the old name has no spaces, the first pass
  // has already covered it.
  if (encoded_old != old_s) {
    const std::string encoded_new = encode_spaces(new_target);
    replace_all(out, "](" + encoded_old + ")", "](" + encoded_new + ")");
    replace_all(out, "](" + encoded_old + " ", "](" + encoded_new + " ");
  }
  return out;
}

}  // namespace repo_ext
