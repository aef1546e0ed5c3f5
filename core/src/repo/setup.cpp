/*
 * Fits a repository root or a component folder with a spec and its work-item folders, and works
 * out where a new item belongs. set_up_repo writes a missing spec.md first, then makes .plans and
 * the type folders below it through create_tavrel_folder, which installs the rules and reads the
 * folder back as the scan sees it. new_item_target only reads: it climbs from a selection towards
 * the root and asks find_plans_folder at each step. No state is kept between calls, so the answers
 * come from the disk each time, and a failure part way leaves earlier writes in place.
 */
#include "core/src/repo/setup.h"

#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/classify.h"
#include "core/src/repo/instructions.h"

namespace setup {

namespace {

// Gives a view into the caller's text, so that text must outlive the result. "/core/app//" becomes
// "core/app", and a text of slashes alone becomes empty, which the callers take as the root.
std::string_view strip_slashes(std::string_view text) noexcept {
  while (text.starts_with('/')) text.remove_prefix(1);
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// The root joined with a "/" text without the checks of join_repo_path. Each part is
// appended on its own: a canonical Windows root (\\?\) takes no "/" separators.
std::filesystem::path plain_join(const std::filesystem::path& root, std::string_view rel) {
  std::filesystem::path out = root;
  std::size_t start = 0;
  // The bound includes rel.size() so that the last part is handled like the others: it ends at the
  // text's end and moves start one past it. An empty text adds nothing and gives the root.
  while (start <= rel.size()) {
    std::size_t end = rel.find_first_of(os::WINDOWS_PATHS ? "/\\" : "/", start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view part = rel.substr(start, end - start);
    // Only a probe, but it must stay inside the root too (the system cuts a path at a NUL).
    if (part == ".." || part.find('\0') != std::string_view::npos) return {};
    // Empty parts are skipped, so "a//b" joins as two names.
    if (end > start) util::append_path_name(out, part);
    start = end + 1;
  }
  return out;
}

// Device names ("CON", "com1.txt") and names ending in "." can be created through a
// canonical \\?\ root, but Explorer, git and most tools can't open them afterwards.
// Refused everywhere, since repositories move between systems.
bool is_unusable_on_windows(std::string_view name) {
  if (name.ends_with('.')) return true;
  // Only the text before the first dot counts, so "com1.tar.gz" is judged as "COM1". Without a dot
  // the whole name is the stem.
  const std::string stem = unicode::ascii_upper(name.substr(0, name.find('.')));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // Exactly one digit from 1 to 9 may follow: "LPT1" is refused, while "COM0" and "COM10" pass.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

std::string in_quotes(std::string_view text) {
  std::string out = "“";
  out += text;
  out += "”";
  return out;
}

// The part of a "/" text before its last separator; none when there is no parent.
std::optional<std::string> parent_text(std::string_view text) {
  const std::size_t slash = text.find_last_of(os::WINDOWS_PATHS ? "/\\" : "/");
  // A separator at position 0 counts as no parent, so repeated calls end: "a/b/c" gives "a/b",
  // then "a", then none.
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  return std::string(text.substr(0, slash));
}

std::string last_name(std::string_view text) {
  const std::size_t slash = text.find_last_of(os::WINDOWS_PATHS ? "/\\" : "/");
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

}  // namespace

std::string spec_template(std::string_view title, bool in_component) {
  std::string out = "# ";
  out += title;
  out += "\n\n<!-- One paragraph: what ";
  out += in_component ? "this component" : "this product";
  out +=
      " is, who it is for and why it exists. -->\n\n"
      "## Purpose\n\n"
      "<!-- The problem, the solution, the goals and the non-goals. -->\n\n"
      "## Users\n\n"
      "<!-- Who uses it and what they need from it. -->\n\n"
      "## Requirements\n\n"
      "<!-- The main capabilities. Detailed, testable requirements go in feature items. -->\n\n"
      "## Architecture\n\n"
      "<!-- Main parts, technologies, data and how they fit together. Name folders and files. -->\n\n"
      "## Milestones\n\n"
      "<!-- The order of work, as checklists. Each milestone links the items that deliver it. -->\n\n"
      "<!-- Work items live in .plans/ (features FEAT-…, bugs BUG-…, tasks TASK-…). This spec is the big picture "
      "they fit into. -->\n";
  return out;
}

Result<SetUpReport> set_up_repo(const RepoRoot& repo, std::optional<std::string_view> folder_arg) {
  const std::filesystem::path& root = repo.path;
  // An absent argument, "" and "/" all end up as the empty text, which means the root from here
  // on.
  const std::string folder(strip_slashes(folder_arg.value_or("")));
  std::filesystem::path dir = root;
  if (!folder.empty()) {
    auto joined = util::join_repo_path(root, folder);
    if (!joined) return error::fail(std::move(joined.error()));
    dir = std::move(*joined);
  }
  // Set Up works in a folder that exists; a mistyped component name is an error and creates
  // nothing.
  if (!os::is_dir(dir)) return error::fail(Error::not_found("The folder " + in_quotes(folder) + " doesn't exist."));

  SetUpReport report;
  if (!scan::find_spec_md(dir)) {
    RepoScan scan = scan::scan_repo(root);
    for (const TavrelFolder& f : scan.folders) {
      // The "/" added to the prefix keeps the match on whole names: "core/.plans/bugs" lies inside
      // "core/.plans", but "core/.plans-old" doesn't.
      if (f.is_tavrel && !folder.empty() && (folder == f.rel_path || folder.starts_with(f.rel_path + "/"))) {
        return error::fail_message(in_quotes(folder) +
                                   " is a tavrel folder. A spec.md belongs next to it, not inside it.");
      }
    }
    // The scan above can take a while, so the spec is looked for once more just before the write.
    // One that turned up in between is reported, not replaced.
    if (auto appeared = scan::find_spec_md(dir)) {
      return error::fail(Error::already_exists(in_quotes(util::rel_slash_path(root, *appeared)) + " already exists."));
    }
    const std::filesystem::path spec_path = dir / "spec.md";
    const std::string title = scan::spec_display_name(root, folder);
    if (auto st = util::write_atomic(spec_path, spec_template(title, !folder.empty())); !st) {
      return error::fail(std::move(st.error()));
    }
    // This record rests on the scan made before any folder was created; its has_tavrel_folder is
    // brought up to date at the end.
    report.spec = scan::spec_entry(root, spec_path, folder, scan.folders);
  }

  RepoScan scan = scan::scan_repo(root);
  // A folder that has its Tavrel folder already gets no new ones, so running Set Up again is
  // harmless. The report then has an empty folder list, and a spec only if one was just written.
  if (scan::spec_has_tavrel_folder(folder, scan.folders)) return report;

  std::optional<std::string_view> parent;
  if (!folder.empty()) parent = folder;
  auto plans = create_tavrel_folder(root, parent, ".plans", FolderKind::mixed);
  if (!plans) return error::fail(std::move(plans.error()));
  // Copied before the record is moved into the report, since the loop below still builds paths
  // from it.
  const std::string plans_rel = plans->rel_path;
  report.folders.push_back(std::move(*plans));

  constexpr std::array<std::pair<std::string_view, FolderKind>, 3> TYPE_FOLDERS = {
      {{"features", FolderKind::features}, {"bugs", FolderKind::bugs}, {"tasks", FolderKind::tasks}}};
  for (const auto& [name, kind] : TYPE_FOLDERS) {
    auto made = create_tavrel_folder(root, plans_rel, name, kind);
    if (!made) {
      if (made.error().kind != Error::Kind::AlreadyExists) return error::fail(std::move(made.error()));
      // A type folder that already is a Tavrel folder counts as in place.
      const std::string rel = plans_rel + "/" + std::string(name);
      auto path = util::join_repo_path(root, rel);
      if (!path) return error::fail(std::move(path.error()));
      // create_tavrel_folder answers AlreadyExists both for a folder with a kind and for a plain
      // file of that name. Only the folder may count as in place; the file keeps its error.
      if (!os::is_dir(*path)) return error::fail(std::move(made.error()));
      made = scan::open_tavrel_folder(root, rel);
      if (!made) return error::fail(std::move(made.error()));
    }
    report.folders.push_back(std::move(*made));
  }
  if (report.spec && !report.folders.empty()) report.spec->has_tavrel_folder = true;
  return report;
}

// Makes a new folder or takes over an existing one that has no kind yet, keeping its files. The
// name is checked before the disk is touched, and the rules go in last, once the kind is settled.
Result<TavrelFolder> create_tavrel_folder(const std::filesystem::path& root, std::optional<std::string_view> parent,
                                          std::string_view name_arg, FolderKind kind) {
  const std::string_view name = unicode::trim(name_arg);
  // The name must be a single level, so separators are refused. The leading dot rule also shuts
  // out "." and "..", with ".plans" as the one exception.
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos ||
      (name.starts_with('.') && name != ".plans") || is_unusable_on_windows(name)) {
    return error::fail(Error::invalid_name(in_quotes(name_arg) + " can't be used as a folder name."));
  }
  std::string rel;
  if (parent && !parent->empty()) {
    rel = std::string(*parent) + "/" + std::string(name);
  } else {
    rel = std::string(name);
  }
  auto path = util::join_repo_path(root, rel);
  if (!path) return error::fail(std::move(path.error()));

  if (os::is_dir(*path)) {
    if (instructions::read_folder_kind(*path).present) {
      return error::fail(Error::already_exists(in_quotes(rel) + " is already a tavrel folder."));
    }
  } else if (os::exists(*path)) {
    return error::fail(Error::already_exists("A file named " + in_quotes(rel) + " already exists."));
  } else if (auto made = os::create_directories(*path); !made) {
    return error::fail(util::io_error_at(*path, made.error()));
  }

  std::optional<FolderKind> asked;
  // FolderKind::other stands for "no kind asked for" and leaves the choice to the steps below.
  if (kind != FolderKind::other) asked = kind;
  // The order decides: the kind asked for, then the items already inside, then the folder's name,
  // then mixed. A folder named "bugs" that holds three tasks is therefore judged by its tasks, not
  // by its name.
  std::optional<FolderKind> resolved = resolve_folder_kind(asked, scan::count_folder_items(*path));
  if (!resolved) resolved = FolderKind::from_name(name);
  if (!resolved) resolved = FolderKind::mixed;

  if (auto st = instructions::install_rules(*path, *resolved); !st) return error::fail(std::move(st.error()));
  return scan::open_tavrel_folder(root, rel);
}

std::optional<FolderKind> resolve_folder_kind(std::optional<FolderKind> asked,
                                              const std::array<std::uint32_t, 4>& counts) noexcept {
  if (asked) return asked;
  // Untyped items, counts[3], don't help to pick a kind: {0, 0, 0, 5} gives none, just like an
  // empty folder.
  if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0) return std::nullopt;
  return FolderKind::from_counts(counts[0], counts[1], counts[2], FolderKind::mixed);
}

std::optional<PlansFolder> find_plans_folder(const std::filesystem::path& root, std::string_view folder,
                                             const std::vector<TavrelFolder>& tavrel_folders) {
  const std::string prefix = folder.empty() ? std::string() : std::string(folder) + "/";
  const std::string dot = prefix + ".plans";
  // `.plans` is accepted as soon as the folder exists, and it wins over "plans".
  if (os::is_dir(plain_join(root, dot))) return PlansFolder{dot, false};
  const std::string legacy = prefix + "plans";
  if (os::is_dir(plain_join(root, legacy))) {
    // "plans" is a common folder name, so it must also be in the given list. is_tavrel isn't
    // tested here; the caller has to pass a list of Tavrel folders only.
    for (const TavrelFolder& f : tavrel_folders) {
      if (f.rel_path == legacy) return PlansFolder{legacy, true};
    }
  }
  return std::nullopt;
}

NewItemTarget new_item_target(const std::filesystem::path& root, std::optional<std::string_view> selection_arg,
                              ItemType type) {
  std::vector<TavrelFolder> kept;
  for (TavrelFolder& f : scan::scan_repo(root).folders) {
    if (f.is_tavrel) kept.push_back(std::move(f));
  }

  std::optional<PlansFolder> found;
  const std::string_view selection = strip_slashes(selection_arg.value_or(""));
  if (!selection.empty()) {
    std::optional<std::string> current;
    // A selected folder is itself the first place to look. A file, or a path that doesn't exist,
    // starts at its parent.
    if (os::is_dir(plain_join(root, selection))) {
      current = std::string(selection);
    } else {
      current = parent_text(selection);
    }
    while (current && !current->empty()) {
      // A `.plans` folder isn't searched for another one inside it. From "core/.plans/bugs/x.md"
      // the walk tries "core/.plans/bugs", passes over "core/.plans" and finds "core/.plans" from
      // "core".
      if (last_name(*current) != ".plans") {
        // The selection may hold backslashes on Windows, while the list's rel_path values are
        // compared as "/" text.
        const std::string normalised = util::rel_slash_path({}, os::path_from_utf8(*current));
        found = find_plans_folder(root, normalised, kept);
        if (found) break;
      }
      current = parent_text(*current);
    }
  }

  NewItemTarget out;
  // The walk stops before the empty path, so the root gets its turn here, also when nothing was
  // selected.
  if (!found) found = find_plans_folder(root, "", kept);
  if (found) {
    out.plans_folder = found->rel_path;
    out.legacy = found->legacy;
  } else {
    out.plans_folder = ".plans";
    // The target is then only a proposal: nothing is created here, and the flag tells the caller
    // that no plans folder was found.
    out.defaulted = true;
  }
  out.target = out.plans_folder + "/" + std::string(type.folder_name());
  out.target_missing = !os::is_dir(plain_join(root, out.target));
  return out;
}

bool uses_legacy_plans_folder(const std::filesystem::path& root) {
  // Without a selection only the root is looked at. The item type affects just the target, so any
  // type would give the same answer.
  return new_item_target(root, std::nullopt, ItemType::Feature).legacy;
}

}  // namespace setup
