/*
 * Finds the Tavrel folders of a repository, works out each one's kind from the items in it, and
 * locates the spec files outside them. One walk goes through plain folders to a small depth and
 * hands over to a second, deeper walk at each Tavrel folder; both append a parent's record before
 * those of its descendants. Items are counted either as each folder is classified or together once
 * the walk is over, when the kinds are filled in by record index. The spec search and the lookups
 * by path build on those same records.
 */
#include "core/src/repo/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/classify.h"
#include "core/src/repo/frontmatter.h"
#include "core/src/repo/parallel.h"

namespace scan {

// ---------------------------------------------------------------- the root

Result<std::shared_ptr<const RepoRoot>> open_repo_root(std::filesystem::path path) {
  // Tested before canonical so that a missing path or a plain file gives "not found", while a
  // failure to resolve an existing folder is reported as an I/O error.
  if (!os::is_dir(path)) return error::fail(Error::not_found(os::path_to_display_string(path) + " isn't a folder."));
  auto canonical = os::canonical(path);
  if (!canonical) return error::fail(util::io_error_at(path, canonical.error()));
  return std::make_shared<const RepoRoot>(RepoRoot{std::move(*canonical)});
}

// ---------------------------------------------------------------- walking

namespace {

struct NamedEntry {
  std::string key;  // the name as text, fully lower-cased
  std::string name;
  std::filesystem::path path;
};

std::string dir_entry_name_key(const std::filesystem::path& name) {
  return unicode::to_lower_full(os::path_to_display_string(name));
}

// The real sub-folders of a folder (links and junctions left out), in name-key order.
std::vector<NamedEntry> list_dir_entries(const std::filesystem::path& folder) {
  std::vector<NamedEntry> out;
  auto listed = os::list_dir(folder);
  // A folder that can't be listed counts as having no sub-folders, so the walk goes on with its
  // siblings.
  if (!listed) return out;
  for (const auto& e : *listed) {
    if (e.kind != os::EntryKind::Dir) continue;
    out.push_back(NamedEntry{dir_entry_name_key(e.name), os::path_to_display_string(e.name), folder / e.name});
  }
  // Names that differ only in case share a key and keep the order in which the system listed them.
  std::stable_sort(out.begin(), out.end(), [](const NamedEntry& a, const NamedEntry& b) { return a.key < b.key; });
  return out;
}

// How a walk counts a Tavrel folder's items: at once through `count`, or, with
// `deferred`, later for all folders together (the record's index and what its kind
// falls back on are kept until then).
struct DeferredCount {
  // An index rather than a pointer, because the record vector keeps growing during the walk and
  // may move its elements.
  std::size_t index;
  std::filesystem::path folder;
  bool marker_mixed;
  FolderKind fallback;
};
struct Counting {
  // Null or an empty function both mean count_folder_items.
  const CountFolderItems* count = nullptr;
  // When set, it wins over `count`: nothing is counted during the walk.
  std::vector<DeferredCount>* deferred = nullptr;
  classify::TavrelTestMemo* memo = nullptr;
};

// A marker that says mixed settles the kind whatever the counts are. Otherwise the first three
// counts go to from_counts; the fourth, files without a recognised type, is left out.
FolderKind kind_from(bool marker_mixed, FolderKind fallback, const FolderCounts& counts) {
  if (marker_mixed) return FolderKind::mixed;
  return FolderKind::from_counts(counts[0], counts[1], counts[2], fallback);
}

// One folder's record; for a Tavrel folder whose counting is deferred, what its kind
// falls back on.
struct Classified {
  TavrelFolder rec;
  bool marker_mixed = false;
  FolderKind fallback = FolderKind::mixed;
};

Classified classify_one(const std::filesystem::path& root, const std::filesystem::path& folder,
                        std::optional<std::string> parent, std::uint32_t depth, const Counting& counting);

void push_classified(Classified c, const std::filesystem::path& folder, const Counting& counting,
                     std::vector<TavrelFolder>& out) {
  // out.size() is taken before the push, so it is the index the record is about to get.
  if (c.rec.is_tavrel && counting.deferred)
    counting.deferred->push_back(DeferredCount{out.size(), folder, c.marker_mixed, c.fallback});
  out.push_back(std::move(c.rec));
}

// The records of sibling folders, in their order. They are independent, so they are
// made together unless a caller's counting function runs inside (it may not be safe
// to call from several threads).
std::vector<Classified> classify_all(const std::filesystem::path& root, const std::vector<const NamedEntry*>& subs,
                                     const std::optional<std::string>& parent, std::uint32_t depth,
                                     const Counting& counting) {
  // Sized up front so that each step assigns its own element and the vector doesn't grow while
  // threads write to it.
  std::vector<Classified> out(subs.size());
  bool own_counting = counting.deferred || !counting.count || !*counting.count;
  // With a caller's function the minimum is SIZE_MAX, which no sibling count reaches, so the calls
  // stay on this thread. Otherwise seven siblings run in turn and eight may be shared out.
  parallel::for_each_index(subs.size(), own_counting ? 8 : SIZE_MAX,
                           [&](std::size_t i) { out[i] = classify_one(root, subs[i]->path, parent, depth, counting); });
  return out;
}

void scan_walk_tavrel(const std::filesystem::path& root, const std::filesystem::path& folder, const std::string& parent,
                      std::uint32_t depth, const Counting& counting, std::vector<TavrelFolder>& out) {
  // The deepest record has depth 6, a path of seven parts such as a/b/c/d/e/f/g; its sub-folders
  // aren't listed.
  if (depth >= 7) return;
  std::vector<NamedEntry> subs = list_dir_entries(folder);
  // A Tavrel folder holds many item folders, each tested apart: the tests run together.
  std::vector<char> tavrel(subs.size(), 0);
  // Neighbouring elements are written from different threads, which works for char; vector<bool>
  // packs its elements into shared bytes and would race. Sub-folders that fail this test get no
  // record and aren't descended into.
  parallel::for_each_index(subs.size(), 32, [&](std::size_t i) {
    tavrel[i] = !util::is_skipped_dir(subs[i].name) && classify::looks_like_tavrel_folder(subs[i].path, counting.memo);
  });
  // Holds pointers into `subs`, which must therefore stay unchanged until the loop below ends.
  std::vector<const NamedEntry*> nested;
  for (std::size_t i = 0; i < subs.size(); ++i)
    if (tavrel[i]) nested.push_back(&subs[i]);
  std::vector<Classified> recs = classify_all(root, nested, parent, depth, counting);
  for (std::size_t i = 0; i < nested.size(); ++i) {
    push_classified(std::move(recs[i]), nested[i]->path, counting, out);
    // Copied because the recursive call appends to `out`, and a reference into it could dangle
    // once the vector reallocates.
    std::string rel = out.back().rel_path;
    scan_walk_tavrel(root, nested[i]->path, rel, depth + 1, counting, out);
  }
}

void scan_walk(const std::filesystem::path& root, const std::filesystem::path& folder,
               const std::optional<std::string>& parent, std::uint32_t depth, const Counting& counting,
               std::vector<TavrelFolder>& out) {
  std::vector<NamedEntry> listed = list_dir_entries(folder);
  std::vector<const NamedEntry*> subs;
  for (const auto& sub : listed)
    if (!util::is_skipped_dir(sub.name)) subs.push_back(&sub);
  // All siblings are classified before any is entered, but the records are appended one by one
  // with their subtrees between them, so the order is the same however the threads ran.
  std::vector<Classified> recs = classify_all(root, subs, parent, depth, counting);
  for (std::size_t i = 0; i < subs.size(); ++i) {
    push_classified(std::move(recs[i]), subs[i]->path, counting, out);
    std::string rel = out.back().rel_path;
    if (out.back().is_tavrel) {
      scan_walk_tavrel(root, subs[i]->path, rel, depth + 1, counting, out);
    } else if (depth < 2) {
      // Plain folders are entered at depths 0 and 1 only: a/b/c gets a record at depth 2, but if
      // it is plain, a/b/c/d isn't looked at. A Tavrel folder at depth 2 is still walked by the
      // branch above.
      scan_walk(root, subs[i]->path, rel, depth + 1, counting, out);
    }
  }
}

// Whether Markdown files directly in the folder, or item-folder READMEs one level down,
// carry an item id in their front matter.
bool has_item_content(const std::filesystem::path& folder) {
  auto listed = os::list_dir(folder);
  if (!listed) return false;
  std::vector<std::filesystem::path> candidates;
  std::size_t examined = 0;
  for (const auto& e : *listed) {
    // Looks at the first 200 entries in listing order, files and folders alike, to bound the cost
    // for huge folders.
    if (examined++ == 200) break;
    std::filesystem::path path = folder / e.name;
    if (os::is_dir(path, e)) {
      std::filesystem::path readme = path / "README.md";
      // A README one level down is a candidate although is_reserved_name isn't asked about it;
      // that test applies only to files directly in the folder.
      if (os::is_file(readme)) candidates.push_back(std::move(readme));
      continue;
    }
    std::string name = os::path_to_display_string(e.name);
    auto ext = util::split_file_name(name).extension;
    if (ext && ext->size() == 2 && unicode::ascii_iequals(*ext, "md") && !items::is_reserved_name(name))
      candidates.push_back(std::move(path));
  }
  std::size_t read = 0;
  for (const auto& file : candidates) {
    // At most 30 candidates are opened, and the first valid id ends the search.
    if (read++ == 30) break;
    // Reads only the start of the file, where front matter stands. A file that can't be read is
    // treated as empty text.
    std::string text = util::read_text_prefix(file, 4096).value_or(std::string());
    auto id = frontmatter::get_str(frontmatter::parse(text), "id");
    if (id && ItemId::parse(*id)) return true;
  }
  return false;
}

bool lies_inside(std::string_view rel, std::string_view folder) {
  // The slash test keeps "docs2/a" out of "docs", while "docs/a" passes because its character at
  // index 4 is "/". The size test comes first so that this index exists, and it also means a
  // folder isn't inside itself. An empty `folder` doesn't match ordinary relative paths, so
  // callers treat the root apart.
  return rel.size() > folder.size() && rel.starts_with(folder) && rel[folder.size()] == '/';
}

std::filesystem::path folder_path(const std::filesystem::path& root, std::string_view rel) {
  if (rel.empty()) return root;
  if (auto joined = util::join_repo_path(root, rel)) return *joined;
  // A listed folder the join refuses (on Windows "x." made through a \\?\ root): its
  // listed names, appended one by one so that none can replace the root.
  std::filesystem::path out = root;
  // For "a/x." the parts are [0, 1) and [2, 4); then start becomes 5, past the size of 4, and the
  // loop ends. At the last part find gives npos, which min cuts back to the size. Empty parts are
  // skipped.
  for (std::size_t start = 0; start <= rel.size();) {
    std::size_t end = std::min(rel.find('/', start), rel.size());
    if (end > start) util::append_path_name(out, rel.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

bool has_rules_block(const std::filesystem::path& folder) {
  auto bytes = os::read_file(folder / "AGENTS.md");
  // Only the opening mark is searched for. A missing or unreadable file, or one with invalid UTF-8
  // anywhere, counts as having no block.
  return bytes && unicode::is_valid_utf8(*bytes) && bytes->find("<!-- tavrel:begin") != std::string::npos;
}

namespace {

Classified classify_one(const std::filesystem::path& root, const std::filesystem::path& folder,
                        std::optional<std::string> parent, std::uint32_t depth, const Counting& counting) {
  Classified out;
  TavrelFolder& rec = out.rec;
  rec.name = os::path_to_utf8(folder.filename()).value_or(std::string());
  rec.rel_path = util::rel_slash_path(root, folder);
  rec.parent = std::move(parent);
  rec.depth = depth;
  instructions::FolderMarker marker = instructions::read_folder_kind(folder);
  std::optional<FolderKind> name_kind = FolderKind::from_name(rec.name);
  // The first reason that holds is kept: marker, then name, then content. The order also saves
  // work, since has_item_content may open up to 30 files and runs only when the other two have
  // failed.
  if (marker.present) {
    rec.reason = "marker";
  } else if (name_kind && classify::content_fits_tavrel_folder(folder)) {
    rec.reason = "name";
  } else if (has_item_content(folder)) {
    rec.reason = "content";
  }
  // Set before the early return below, so plain folders carry this flag too.
  rec.has_rules_block = has_rules_block(folder);
  rec.is_tavrel = !rec.reason.empty();
  if (!rec.is_tavrel) return out;
  out.marker_mixed = marker.kind == FolderKind::mixed;
  // A marker may be present without a kind; then the kind the name suggests is used, and mixed
  // when there is none.
  out.fallback = marker.kind ? *marker.kind : name_kind ? *name_kind : FolderKind(FolderKind::mixed);
  // The record leaves here with its kind and counts unset; scan_folders fills them in after the
  // walk.
  if (counting.deferred) return out;
  rec.counts = counting.count && *counting.count ? (*counting.count)(folder) : count_folder_items(folder);
  rec.kind = kind_from(out.marker_mixed, out.fallback, rec.counts);
  return out;
}

}  // namespace

TavrelFolder classify_dir(const std::filesystem::path& root, const std::filesystem::path& folder,
                          std::optional<std::string> parent, std::uint32_t depth) {
  // An empty Counting has no deferred list and no function, so the items are counted at once by
  // count_folder_items.
  return classify_one(root, folder, std::move(parent), depth, Counting{}).rec;
}

FolderCounts count_folder_items(const std::filesystem::path& folder) {
  FolderCounts counts{};
  // At most 300 files are looked at, so in larger folders the counts, and the kind drawn from
  // them, rest on a part of the files.
  for (const auto& file : items::scan_markdown_files(folder, 300)) {
    std::string text = util::read_text_prefix(file, 8192).value_or(std::string());
    // The folder's own kind can't be passed here, as it is worked out from these very counts.
    auto type = classify::item_type(frontmatter::parse(text), items::item_name(file), frontmatter::body(text),
                                    FolderKind::other);
    // The numeric value of the type picks the slot, so the ItemType values and the order in which
    // kind_from reads the counts must stay in step. Slot 3 takes files without a type.
    ++counts[type ? static_cast<std::size_t>(static_cast<ItemType::Value>(*type)) : 3];
  }
  return counts;
}

// ---------------------------------------------------------------- specs

namespace {

// A listed entry that is a spec file: named "spec.md" in any ASCII case, and a file.
bool is_spec_md_entry(const std::filesystem::path& folder, const os::DirEntry& e, const std::string& name) {
  if (name.size() != 7 || !unicode::ascii_iequals(name, "spec.md")) return false;
  return e.kind != os::EntryKind::Dir && os::is_file(folder / e.name);
}

}  // namespace

std::optional<std::filesystem::path> find_spec_md(const std::filesystem::path& folder) {
  auto listed = os::list_dir(folder);
  if (!listed) return std::nullopt;
  // A file system that tells case apart can hold both "spec.md" and "SPEC.md", so all matches are
  // collected before one is picked.
  std::vector<std::pair<bool, std::filesystem::path>> found;  // (exact spelling, path)
  for (const auto& e : *listed) {
    std::string name = os::path_to_display_string(e.name);
    if (!is_spec_md_entry(folder, e, name)) continue;
    found.emplace_back(name == "spec.md", folder / e.name);
  }
  // Puts the exact spelling first; without one, the first match in listing order wins.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first && !b.first; });
  if (found.empty()) return std::nullopt;
  return found.front().second;
}

std::string spec_display_name(const std::filesystem::path& root, std::string_view dir) {
  std::filesystem::path path = folder_path(root, dir);
  auto name = os::path_to_utf8(path.filename());
  // A drive or volume root has no name of its own; on Windows its last part reads as the
  // drive ("C:") or the "?" of the \\?\ prefix. Elsewhere those are ordinary names.
  if (!name || name->empty() || *name == "." || (os::WINDOWS_PATHS && (name->ends_with(':') || *name == "?")))
    return "Spec";
  return *name;
}

bool spec_has_tavrel_folder(std::string_view dir, const std::vector<TavrelFolder>& folders) {
  for (const auto& f : folders) {
    if (!f.is_tavrel) continue;
    // An empty `dir` is the repository root, which contains every folder, and lies_inside can't
    // answer for it.
    if (dir.empty() || lies_inside(f.rel_path, dir)) return true;
  }
  return false;
}

SpecDoc spec_entry(const std::filesystem::path& root, const std::filesystem::path& spec, std::string_view dir,
                   const std::vector<TavrelFolder>& folders) {
  std::string text = util::read_text_prefix(spec, 8192).value_or(std::string());
  SpecDoc doc;
  // The title is the first heading within the 8192 bytes read; without one the folder's name
  // stands in.
  doc.title = items::first_heading_title(frontmatter::body(text)).value_or(spec_display_name(root, dir));
  doc.rel_path = util::rel_slash_path(root, spec);
  doc.dir = std::string(dir);
  doc.has_tavrel_folder = spec_has_tavrel_folder(dir, folders);
  return doc;
}

bool spec_doc_order(const SpecDoc& a, const SpecDoc& b) {
  // The root's spec comes before the rest, which follow by lower-cased path: dirs "b", "" and "A"
  // come out as "", "A", "b".
  if (a.dir.empty() != b.dir.empty()) return a.dir.empty();
  return unicode::to_lower_full(a.rel_path) < unicode::to_lower_full(b.rel_path);
}

std::vector<TavrelFolder> scan_folders(const std::filesystem::path& root, const CountFolderItems& count) {
  std::vector<TavrelFolder> folders;
  scan_walk(root, root, std::nullopt, 0, Counting{&count, nullptr, nullptr}, folders);
  return folders;
}

std::vector<TavrelFolder> scan_folders(const std::filesystem::path& root, const CountAllFolderItems& count_all,
                                       classify::TavrelTestMemo* memo) {
  std::vector<TavrelFolder> folders;
  std::vector<DeferredCount> deferred;
  // Only collects the folders to count. Their records stay incomplete until the loop at the end,
  // so nothing may use the kinds before then.
  scan_walk(root, root, std::nullopt, 0, Counting{nullptr, &deferred, memo}, folders);
  std::vector<std::filesystem::path> paths;
  paths.reserve(deferred.size());
  for (const auto& d : deferred) paths.push_back(d.folder);
  std::vector<FolderCounts> counts;
  if (count_all) {
    // One call gets all the folders in walk order, and its answers are matched by position, so
    // they must come back in that same order.
    counts = count_all(paths);
  } else {
    for (const auto& p : paths) counts.push_back(count_folder_items(p));
  }
  counts.resize(deferred.size());  // a short answer counts the rest as empty
  for (std::size_t i = 0; i < deferred.size(); ++i) {
    TavrelFolder& rec = folders[deferred[i].index];
    rec.counts = counts[i];
    rec.kind = kind_from(deferred[i].marker_mixed, deferred[i].fallback, rec.counts);
  }
  return folders;
}

RepoScan scan_repo(const std::filesystem::path& root) {
  RepoScan scan;
  scan.root = os::path_to_display_string(root);
  scan.folders = scan_folders(root, {});

  // These views point into the strings of scan.folders, so that vector mustn't change while they
  // are in use.
  std::vector<std::string_view> tavrel;
  for (const auto& f : scan.folders)
    if (f.is_tavrel) tavrel.push_back(f.rel_path);
  // The empty view stands for the root, which has no record of its own but is searched for a spec
  // as well.
  std::vector<std::string_view> candidates{std::string_view()};
  for (const auto& f : scan.folders) {
    if (f.is_tavrel) continue;
    // A record under a Tavrel folder can itself be non-Tavrel, because looks_like_tavrel_folder
    // and classify_one decide separately; such a folder isn't searched for specs.
    bool inside =
        std::any_of(tavrel.begin(), tavrel.end(), [&](std::string_view t) { return lies_inside(f.rel_path, t); });
    if (!inside) candidates.push_back(f.rel_path);
  }
  for (std::string_view dir : candidates) {
    if (auto spec = find_spec_md(folder_path(root, dir)))
      scan.specs.push_back(spec_entry(root, *spec, dir, scan.folders));
  }
  std::stable_sort(scan.specs.begin(), scan.specs.end(), spec_doc_order);
  return scan;
}

std::vector<SpecDoc> list_specs(const std::filesystem::path& root) {
  return scan_repo(root).specs;
}

bool is_spec_file(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto name = os::path_to_utf8(path.filename());
  // The name is checked first because the test below scans the whole repository.
  if (!name || name->size() != 7 || !unicode::ascii_iequals(*name, "spec.md")) return false;
  std::string rel = util::rel_slash_path(root, path);
  for (const auto& f : scan_repo(root).folders)
    if (f.is_tavrel && lies_inside(rel, f.rel_path)) return false;
  return true;
}

// ---------------------------------------------------------------- single folders

Result<TavrelFolder> open_tavrel_folder(const std::filesystem::path& root, std::string_view folder) {
  auto path = util::join_repo_path(root, folder);
  if (!path) return error::fail(path.error());
  if (!os::is_dir(*path))
    return error::fail(Error::not_found(fmt::format("The folder \u201C{}\u201D doesn't exist.", folder)));
  // Parent and depth are derived from the text alone and agree with what the walk records: "a/b/c"
  // gives parent "a/b" and depth 2, "a" gives no parent and depth 0.
  std::optional<std::string> parent;
  std::string parent_text = os::path_to_display_string(os::path_from_utf8(folder).parent_path());
  if (!parent_text.empty()) parent = std::move(parent_text);
  auto depth = static_cast<std::uint32_t>(std::count(folder.begin(), folder.end(), '/'));
  // Succeeds for a plain folder too, so callers that need a Tavrel folder must look at is_tavrel.
  return classify_dir(root, *path, std::move(parent), depth);
}

namespace {

// Whether `path` lies strictly below `root`, compared part by part.
bool is_below(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    // Whole parts are compared, so /repo2/a isn't below /repo although the text begins alike.
    if (p == path.end() || *r != *p) return false;
  }
  // Something must be left over after the root's parts: /repo isn't below itself, and a trailing
  // separator, which shows up as an empty part, doesn't count.
  for (; p != path.end(); ++p)
    if (!p->empty()) return true;
  return false;
}

}  // namespace

Result<TavrelFolder> find_tavrel_folder_for(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::filesystem::path current = file.parent_path();
  auto name = os::path_to_utf8(file.filename());
  // A readme or index file stands for the folder it is in, so the search starts one level higher:
  // for tasks/x/README.md it begins at tasks, not at tasks/x.
  if (name && (unicode::ascii_iequals(*name, "readme.md") || unicode::ascii_iequals(*name, "index.md")))
    current = current.parent_path();
  // Climbs from the inside out, so the nearest Tavrel folder wins. The root itself isn't tested,
  // as is_below is false for it.
  while (!current.empty() && is_below(root, current)) {
    auto rec = open_tavrel_folder(root, util::rel_slash_path(root, current));
    // A folder that can't be opened ends the search with its error instead of letting a folder
    // further up claim the file.
    if (!rec) return error::fail(rec.error());
    if (rec->is_tavrel) return rec;
    std::filesystem::path up = current.parent_path();
    // At the top of a file system parent_path gives the same path back, so this stops the climb
    // from looping.
    if (up == current) break;
    current = std::move(up);
  }
  return error::fail(Error::not_found(util::rel_slash_path(root, file) + " isn't inside a tavrel folder."));
}

}  // namespace scan
