/*
 * Checks the code that finds and creates a repository's tavrel folders and its spec.md, working on
 * real files in a scratch folder. Tests build a small tree through Repo, call functions of setup
 * or scan, then compare the returned value with what is on disk. Refusals are checked down to the
 * error text, together with the files they must leave alone. The first group runs the whole of
 * set_up_repo; the later ones take smaller steps, such as creating one folder, settling its kind,
 * finding the folder a file belongs to and choosing where a new item goes. The golden spec assumes
 * a repository folder called "shop".
 */
#include "core/src/repo/setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/src/repo/classify.h"
#include "core/src/repo/instructions.h"
#include "core/tests/support/test_support.h"

using testing_support::golden;
using testing_support::TempDir;

namespace {

// A repository root folder with a name of its own inside a scratch folder.
struct Repo {
  // Must stay declared before path: members are initialised in declaration order, and path is
  // computed from scratch.
  TempDir scratch;
  std::filesystem::path path;
  // The folder name matters to the results, because the title of a root spec.md is taken from it.
  // The constructor body creates the folder, so a test starts with an empty repository that
  // exists.
  explicit Repo(std::string_view name = "shop") : path(scratch.at(name)) { scratch.mkdir(name); }
  // The first dereference unwraps the result, the second the object it holds; the root is then
  // returned by value.
  RepoRoot root() const {
    auto r = scan::open_repo_root(path);
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    return **r;
  }
  // The prefix is fixed, so write, read, exists and mkdir reach the repository only when it was
  // built with the default name.
  std::string rel(std::string_view r) const { return "shop/" + std::string(r); }
  void write(std::string_view r, std::string_view bytes) const { scratch.write(rel(r), bytes); }
  std::string read(std::string_view r) const { return scratch.read(rel(r)); }
  bool exists(std::string_view r) const { return scratch.exists(rel(r)); }
  void mkdir(std::string_view r) const { scratch.mkdir(rel(r)); }
};

// Keeps the order of the report, so the comparisons below also pin the order in which folders are
// listed.
std::vector<std::string> rel_paths(const std::vector<TavrelFolder>& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders) out.push_back(f.rel_path);
  return out;
}

// Every file under a folder with its bytes, for before/after comparisons.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  // A sorted map makes two snapshots comparable, since directory iteration has no guaranteed
  // order.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string key = util::rel_slash_path(dir, e.path());
    if (e.is_regular_file()) {
      // Binary mode stops Windows from translating line endings, which would hide a changed byte.
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      out[key] = ss.str();
    } else {
      // Folders get a marker value, so that an added or removed empty folder also makes two
      // snapshots differ.
      out[key] = "<dir>";
    }
  }
  return out;
}

}  // namespace

TEST(SetUp, EmptyFolderGetsSpecPlansAndRulesByteForByte) {
  Repo repo;
  auto report = setup::set_up_repo(repo.root(), std::nullopt);
  // The streamed message is evaluated only when the assertion fails, so error() is not touched on
  // a successful result.
  ASSERT_TRUE(report) << report.error().text;
  EXPECT_EQ(repo.read("spec.md"), golden("setup/spec-shop.md"));
  EXPECT_EQ(rel_paths(report->folders),
            (std::vector<std::string>{".plans", ".plans/features", ".plans/bugs", ".plans/tasks"}));
  // The parent comes first in the list and is the mixed one; the three type folders follow it.
  EXPECT_EQ(report->folders[0].kind, FolderKind::mixed);
  ASSERT_TRUE(report->spec);
  EXPECT_EQ(report->spec->rel_path, "spec.md");
  EXPECT_EQ(report->spec->title, "shop");
  // True although the repository started empty: the folders made by the same call already count
  // for the spec.
  EXPECT_TRUE(report->spec->has_tavrel_folder);

  // The folder name and the kind differ only for the parent: ".plans" is "mixed", while a type
  // folder is named after its kind. The kind also picks the golden rules file, for example
  // "rules/AGENTS-bugs.md".
  for (auto [folder, kind] : {std::pair{".plans", "mixed"}, std::pair{".plans/features", "features"},
                              std::pair{".plans/bugs", "bugs"}, std::pair{".plans/tasks", "tasks"}}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(repo.read(std::string(folder) + "/.tavrel.toml"),
              "# This folder is managed by the Tavrel app. See AGENTS.md for the rules.\n"
              "# kind: features | bugs | tasks | mixed\n"
              "kind = \"" +
                  std::string(kind) + "\"\nformat = 6\n");
    EXPECT_EQ(repo.read(std::string(folder) + "/AGENTS.md"), golden("rules/AGENTS-" + std::string(kind) + ".md"));
    EXPECT_EQ(repo.read(std::string(folder) + "/CLAUDE.md"),
              "<!-- Written by the Tavrel app. Claude Code loads the tavrel rules from AGENTS.md. -->\n@AGENTS.md\n");
  }
}

TEST(SetUp, SecondRunChangesNothing) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  // Taken after the first run, so the comparison covers the second run alone, including the bytes
  // of files it might have rewritten.
  const auto before = snapshot(repo.path);
  auto again = setup::set_up_repo(repo.root(), std::nullopt);
  ASSERT_TRUE(again) << again.error().text;
  // The report of a repeated run is a success with nothing in it, not an error.
  EXPECT_TRUE(again->folders.empty());
  EXPECT_FALSE(again->spec);
  EXPECT_EQ(snapshot(repo.path), before);
}

TEST(SetUp, ComponentFolderWithSlashes) {
  Repo repo;
  repo.mkdir("web");
  // The slashes around the name are dropped: "/web/" gives the folder "web", and the reported
  // paths start with "web/", not "/web/".
  auto report = setup::set_up_repo(repo.root(), "/web/");
  ASSERT_TRUE(report) << report.error().text;
  const std::string spec = repo.read("web/spec.md");
  EXPECT_TRUE(
      spec.starts_with("# web\n\n<!-- One paragraph: what this component is, who it is for and why it "
                       "exists. -->\n"));
  // Pins the length of the text whose opening is compared above, as there is no golden file for a
  // component.
  EXPECT_EQ(std::count(spec.begin(), spec.end(), '\n'), 25);
  EXPECT_EQ(rel_paths(report->folders),
            (std::vector<std::string>{"web/.plans", "web/.plans/features", "web/.plans/bugs", "web/.plans/tasks"}));
  ASSERT_TRUE(report->spec);
  EXPECT_EQ(report->spec->dir, "web");
  // Setting up a component must not touch the repository root.
  EXPECT_FALSE(repo.exists("spec.md"));
}

TEST(SetUp, SpecAndTavrelFolderPresentWritesNothing) {
  Repo repo;
  repo.write("spec.md", "# Mine\n");
  // The marker file is what counts here: a folder two levels down, and not called .plans, is
  // enough to keep set_up_repo from creating .plans.
  repo.write("docs/bugs/.tavrel.toml", "kind = \"bugs\"\n");
  auto report = setup::set_up_repo(repo.root(), std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->folders.empty());
  EXPECT_FALSE(report->spec);
  EXPECT_FALSE(repo.exists(".plans"));
  EXPECT_EQ(repo.read("spec.md"), "# Mine\n");
}

TEST(SetUp, SpecPresentCreatesOnlyFolders) {
  Repo repo;
  repo.write("spec.md", "# Mine\n");
  auto report = setup::set_up_repo(repo.root(), std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->spec);
  // The .plans folder and its three type folders. The spec and the folders are decided separately,
  // so an existing spec.md doesn't stop them.
  EXPECT_EQ(report->folders.size(), 4u);
  EXPECT_EQ(repo.read("spec.md"), "# Mine\n");
}

TEST(SetUp, TavrelFolderPresentWritesOnlySpec) {
  Repo repo;
  repo.write("tracker/.tavrel.toml", "kind = \"mixed\"\n");
  auto report = setup::set_up_repo(repo.root(), std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->folders.empty());
  ASSERT_TRUE(report->spec);
  // The flag comes from the "tracker" folder that was there before, since this run creates none.
  EXPECT_TRUE(report->spec->has_tavrel_folder);
  EXPECT_TRUE(repo.exists("spec.md"));
  EXPECT_FALSE(repo.exists(".plans"));
}

TEST(SetUp, FolderErrors) {
  Repo repo;
  auto nowhere = setup::set_up_repo(repo.root(), "nowhere");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind, Error::Kind::NotFound);
  EXPECT_EQ(nowhere.error().text, "The folder “nowhere” doesn't exist.");
  // A path that climbs out of the repository is refused by its form, with the input quoted as
  // given; whether "../x" exists plays no part in the message.
  auto up = setup::set_up_repo(repo.root(), "../x");
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().text, "“../x” isn't a path inside the repo");

  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write("spec.md", "# gone\n");
  std::filesystem::remove(repo.path / "spec.md");
  // The run above marked .plans/features as a tavrel folder. Asking for a setup inside it has to
  // fail without leaving a spec.md there.
  auto inside = setup::set_up_repo(repo.root(), ".plans/features");
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().kind, Error::Kind::Message);
  EXPECT_EQ(inside.error().text, "“.plans/features” is a tavrel folder. A spec.md belongs next to it, not inside it.");
  EXPECT_FALSE(repo.exists(".plans/features/spec.md"));
}

TEST(SetUp, FileInTheWayOfATypeFolderStopsAfterWhatWasWritten) {
  Repo repo;
  // Writing this file also creates .plans without a marker, so the run has to take over an
  // existing plain folder and then meets a file where the bugs folder belongs.
  repo.write(".plans/bugs", "not a folder");
  repo.write(".plans/keep.txt", "mine");
  auto report = setup::set_up_repo(repo.root(), std::nullopt);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().kind, Error::Kind::AlreadyExists);
  EXPECT_EQ(report.error().text, "A file named “.plans/bugs” already exists.");
  // Nothing is rolled back. The work goes spec.md, .plans, features, bugs, tasks, so what comes
  // before bugs is on disk and tasks is never reached.
  EXPECT_TRUE(repo.exists("spec.md"));
  EXPECT_TRUE(repo.exists(".plans/.tavrel.toml"));
  EXPECT_TRUE(repo.exists(".plans/features/AGENTS.md"));
  EXPECT_EQ(repo.read(".plans/keep.txt"), "mine");
  EXPECT_EQ(repo.read(".plans/bugs"), "not a folder");
  EXPECT_FALSE(repo.exists(".plans/tasks"));
}

TEST(SetUp, MarkedTypeFolderBelowTheScanIsListedInPlace) {
  Repo repo;
  // Three levels down the scan doesn't reach a/b/c/.plans/bugs, so Set Up meets it
  // only when it tries to create it.
  repo.write("a/b/c/.plans/bugs/.tavrel.toml", "kind = \"bugs\"\n");
  repo.write("a/b/c/.plans/bugs/notes.txt", "mine");
  auto report = setup::set_up_repo(repo.root(), "a/b/c");
  ASSERT_TRUE(report) << report.error().text;
  EXPECT_EQ(rel_paths(report->folders), (std::vector<std::string>{"a/b/c/.plans", "a/b/c/.plans/features",
                                                                  "a/b/c/.plans/bugs", "a/b/c/.plans/tasks"}));
  // Index 2 is the bugs folder that existed before. It is listed with the new ones, but its
  // marker, its notes and its lack of an AGENTS.md stay as they were.
  EXPECT_TRUE(report->folders[2].is_tavrel);
  EXPECT_EQ(repo.read("a/b/c/.plans/bugs/.tavrel.toml"), "kind = \"bugs\"\n");
  EXPECT_FALSE(repo.exists("a/b/c/.plans/bugs/AGENTS.md"));
  EXPECT_EQ(repo.read("a/b/c/.plans/bugs/notes.txt"), "mine");
  EXPECT_TRUE(report->spec && report->spec->has_tavrel_folder);
}

TEST(SetUp, SpecTemplateExactly) {
  // The same golden file is used for the spec.md of a root setup, which ties the template function
  // to what set_up_repo writes.
  EXPECT_EQ(setup::spec_template("shop", false), golden("setup/spec-shop.md"));
}

TEST(CreateTavrelFolder, RefusesBadNames) {
  Repo repo;
  // Covers blank names, separators, leading dots, a trailing dot and the Windows device names.
  // Device names are refused in upper or lower case and with an extension, as in "nul.txt",
  // whatever platform the test runs on.
  for (std::string name :
       {"", "  ", "a/b", "a\\b", ".git", "..", ".hidden", "CON", "nul.txt", "com7", "Lpt1.md", "notes."}) {
    auto made = setup::create_tavrel_folder(repo.path, std::nullopt, name, FolderKind::other);
    ASSERT_FALSE(made) << name;
    EXPECT_EQ(made.error().kind, Error::Kind::InvalidName);
    // The name is quoted untrimmed: two spaces come back as two spaces between the quotes.
    EXPECT_EQ(made.error().text, "“" + name + "” can't be used as a folder name.");
  }
  // Two directory iterators are equal at the end, so this says the repository is still empty.
  EXPECT_EQ(std::filesystem::directory_iterator(repo.path), std::filesystem::directory_iterator());
  // Near misses of the device names must pass: "console" only begins with CON, and COM10 has one
  // digit too many.
  ASSERT_TRUE(setup::create_tavrel_folder(repo.path, std::nullopt, "console", FolderKind::other));
  ASSERT_TRUE(setup::create_tavrel_folder(repo.path, std::nullopt, "COM10", FolderKind::other));
  // Surrounding spaces are trimmed before the folder is made, so " notes " becomes "notes" instead
  // of being refused.
  auto spaced = setup::create_tavrel_folder(repo.path, std::nullopt, " notes ", FolderKind::other);
  ASSERT_TRUE(spaced) << spaced.error().text;
  EXPECT_EQ(spaced->rel_path, "notes");
  EXPECT_TRUE(repo.exists("notes/.tavrel.toml"));
}

TEST(CreateTavrelFolder, KindFromItemsNameOrDefault) {
  Repo repo;
  repo.write("a/crash.md", "---\ntype: bug\n---\n");
  repo.write("a/keep.txt", "mine");
  // Passing other leaves the choice of kind to the function. The one item in the folder is a bug,
  // so the kind is bugs. The folder exists without a marker and is converted in place, with its
  // files untouched.
  auto bugs = setup::create_tavrel_folder(repo.path, std::nullopt, "a", FolderKind::other);
  ASSERT_TRUE(bugs) << bugs.error().text;
  EXPECT_EQ(bugs->kind, FolderKind::bugs);
  EXPECT_EQ(repo.read("a/keep.txt"), "mine");
  EXPECT_EQ(repo.read("a/crash.md"), "---\ntype: bug\n---\n");

  repo.write("b/crash.md", "---\ntype: bug\n---\n");
  repo.write("b/chore.md", "---\ntype: task\n---\n");
  // One bug and one task don't agree on a type, so the folder becomes mixed. The kind is read back
  // from disk to check what was written.
  auto mixed = setup::create_tavrel_folder(repo.path, std::nullopt, "b", FolderKind::other);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(instructions::read_folder_kind(repo.path / "b").kind, std::optional<FolderKind>(FolderKind::mixed));

  repo.mkdir("Bug Reports");
  // With no items to go by, the folder's name decides: "Bug Reports" gives bugs.
  ASSERT_TRUE(setup::create_tavrel_folder(repo.path, std::nullopt, "Bug Reports", FolderKind::other));
  EXPECT_EQ(instructions::read_folder_kind(repo.path / "Bug Reports").kind,
            std::optional<FolderKind>(FolderKind::bugs));

  // An empty parent means the repository root, like nullopt. Neither items nor the name "notes"
  // point to a type, which leaves the default, mixed.
  ASSERT_TRUE(setup::create_tavrel_folder(repo.path, "", "notes", FolderKind::other));
  EXPECT_EQ(instructions::read_folder_kind(repo.path / "notes").kind, std::optional<FolderKind>(FolderKind::mixed));

  // A kind asked for wins over the items.
  repo.write("c/crash.md", "---\ntype: bug\n---\n");
  ASSERT_TRUE(setup::create_tavrel_folder(repo.path, std::nullopt, "c", FolderKind::tasks));
  EXPECT_EQ(instructions::read_folder_kind(repo.path / "c").kind, std::optional<FolderKind>(FolderKind::tasks));
}

TEST(CreateTavrelFolder, ExistingMarkerOrFileIsRefused) {
  Repo repo;
  // The marker doesn't have to be readable: its presence alone makes the folder a tavrel folder,
  // and the refused call must not repair or replace it.
  repo.write("t/.tavrel.toml", "kind = nonsense\n");
  auto marked = setup::create_tavrel_folder(repo.path, std::nullopt, "t", FolderKind::tasks);
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().kind, Error::Kind::AlreadyExists);
  EXPECT_EQ(marked.error().text, "“t” is already a tavrel folder.");
  EXPECT_EQ(repo.read("t/.tavrel.toml"), "kind = nonsense\n");
  repo.write("x/f", "file");
  auto file = setup::create_tavrel_folder(repo.path, "x", "f", FolderKind::tasks);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text, "A file named “x/f” already exists.");
  // The parent and the name are joined before the path is checked, so the error quotes "../f" and
  // not just the parent.
  auto escape = setup::create_tavrel_folder(repo.path, "..", "f", FolderKind::tasks);
  ASSERT_FALSE(escape);
  EXPECT_EQ(escape.error().text, "“../f” isn't a path inside the repo");
}

TEST(CreateTavrelFolder, FolderThatCantBeCreatedIsAnIoError) {
  Repo repo;
  repo.write("blocker", "a file where a parent folder should be");
  // The file stands where a parent is needed, not at the target itself. That makes it an Io error,
  // where a file at the target gives AlreadyExists.
  auto made = setup::create_tavrel_folder(repo.path, "blocker/deeper", "bugs", FolderKind::bugs);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, Error::Kind::Io);
  EXPECT_EQ(repo.read("blocker"), "a file where a parent folder should be");
}

TEST(CreateTavrelFolder, OverlongNameIsAnIoErrorAndCreatesNothing) {
  Repo repo;
  // 300 letters break no naming rule, but exceed the 255 that common file systems allow for one
  // name, so the refusal comes from the system.
  const std::string name(300, 'n');
  auto made = setup::create_tavrel_folder(repo.path, std::nullopt, name, FolderKind::bugs);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, Error::Kind::Io);
  // Only the start of the message is fixed; what follows the path is the platform's own wording.
  EXPECT_TRUE(made.error().text.starts_with(os::path_to_display_string(repo.path / name) + ": "));
  EXPECT_EQ(std::filesystem::directory_iterator(repo.path), std::filesystem::directory_iterator());
}

TEST(OpenTavrelFolder, ParentAndDepth) {
  Repo repo;
  repo.mkdir("docs/api/.plans");
  auto deep = scan::open_tavrel_folder(repo.path, "docs/api/.plans");
  ASSERT_TRUE(deep);
  // The depth counts the folders above: "docs/api/.plans" has two, docs and api. At the root the
  // parent is nullopt, not an empty string.
  EXPECT_EQ(deep->parent, std::optional<std::string>("docs/api"));
  EXPECT_EQ(deep->depth, 2u);
  repo.mkdir(".plans");
  auto top = scan::open_tavrel_folder(repo.path, ".plans");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->parent, std::nullopt);
  EXPECT_EQ(top->depth, 0u);
  auto missing = scan::open_tavrel_folder(repo.path, "nope/");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "The folder “nope/” doesn't exist.");
}

TEST(ResolveFolderKind, AskedCountsOrNone) {
  // Items counted in the last place say nothing about a kind, so seven of them still give no
  // answer.
  EXPECT_EQ(setup::resolve_folder_kind(std::nullopt, {0, 0, 0, 7}), std::nullopt);
  EXPECT_EQ(setup::resolve_folder_kind(std::nullopt, {2, 0, 0, 0}), std::optional<FolderKind>(FolderKind::features));
  // One non-zero typed count gives its kind and two give mixed. An asked kind skips the counting,
  // so tasks wins over {5, 5, 0, 0}.
  EXPECT_EQ(setup::resolve_folder_kind(std::nullopt, {2, 1, 0, 0}), std::optional<FolderKind>(FolderKind::mixed));
  EXPECT_EQ(setup::resolve_folder_kind(FolderKind::tasks, {5, 5, 0, 0}), std::optional<FolderKind>(FolderKind::tasks));
}

TEST(FindTavrelFolderFor, WalksUpFromTheFile) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write(".plans/features/FEAT-brave-otter-7K2M-login/README.md", "---\nid: FEAT-brave-otter-7K2M\n---\n");
  repo.write(".plans/features/FEAT-1.md", "x");
  repo.write(".plans/features/INDEX.MD", "x");
  repo.write("notes/ideas.md", "x");
  // The item's own folder has no marker, so the walk passes it and stops at .plans/features.
  auto in_folder =
      scan::find_tavrel_folder_for(repo.path, repo.path / ".plans/features/FEAT-brave-otter-7K2M-login/README.md");
  ASSERT_TRUE(in_folder);
  EXPECT_EQ(in_folder->rel_path, ".plans/features");
  auto single = scan::find_tavrel_folder_for(repo.path, repo.path / ".plans/features/FEAT-1.md");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->rel_path, ".plans/features");
  // An index file isn't taken as part of the folder it lies in: the answer is .plans, while
  // FEAT-1.md beside it gives .plans/features. The match ignores case.
  auto index = scan::find_tavrel_folder_for(repo.path, repo.path / ".plans/features/INDEX.MD");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->rel_path, ".plans");
  auto loose = scan::find_tavrel_folder_for(repo.path, repo.path / "notes/ideas.md");
  ASSERT_FALSE(loose);
  EXPECT_EQ(loose.error().kind, Error::Kind::NotFound);
  EXPECT_EQ(loose.error().text, "notes/ideas.md isn't inside a tavrel folder.");
}

TEST(NewItemTarget, DefaultedWithoutPlansFolder) {
  Repo repo;
  // As the cases below show, the first flag is true when no plans folder was found, the second
  // when the type folder doesn't exist yet, and the third when the plans folder is the legacy
  // "plans".
  EXPECT_EQ(setup::new_item_target(repo.path, std::nullopt, ItemType::Feature),
            (NewItemTarget{".plans/features", ".plans", true, true, false}));
}

TEST(NewItemTarget, NearestPlansFolderWins) {
  Repo repo;
  repo.mkdir(".plans/bugs");
  repo.mkdir("web/.plans");
  repo.write("web/src/app.ts", "x");
  repo.mkdir("docs");
  // The walk starts at the selected file and goes up from web/src to web, where .plans exists.
  // That beats the one at the root, although only the root one has a bugs folder already.
  EXPECT_EQ(setup::new_item_target(repo.path, "web/src/app.ts", ItemType::Bug),
            (NewItemTarget{"web/.plans/bugs", "web/.plans", false, true, false}));
  // The docs folder has no .plans, so the search falls back to the root, whose bugs folder exists:
  // the second flag is false.
  EXPECT_EQ(setup::new_item_target(repo.path, "docs", ItemType::Bug),
            (NewItemTarget{".plans/bugs", ".plans", false, false, false}));
  EXPECT_EQ(setup::new_item_target(repo.path, "/", ItemType::Task),
            (NewItemTarget{".plans/tasks", ".plans", false, true, false}));
}

TEST(NewItemTarget, SelectionInsidePlansIsFoundFromItsParent) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  // Selecting a type folder must lead back to the .plans that holds it, not to a second .plans
  // nested inside.
  EXPECT_EQ(setup::new_item_target(repo.path, ".plans/features", ItemType::Feature),
            (NewItemTarget{".plans/features", ".plans", false, false, false}));
}

TEST(NewItemTarget, LegacyPlansFolderOnlyWhenTavrel) {
  Repo repo;
  // A source file keeps "plans" from counting as a Tavrel folder by its name.
  repo.write("plans/main.rs", "fn main() {}\n");
  EXPECT_TRUE(setup::new_item_target(repo.path, std::nullopt, ItemType::Task).defaulted);
  EXPECT_FALSE(setup::uses_legacy_plans_folder(repo.path));
  // With the marker the same folder counts, and new tasks go to plans/tasks with the legacy flag
  // set.
  repo.write("plans/.tavrel.toml", "kind = \"mixed\"\n");
  EXPECT_EQ(setup::new_item_target(repo.path, std::nullopt, ItemType::Task),
            (NewItemTarget{"plans/tasks", "plans", false, true, true}));
  EXPECT_TRUE(setup::uses_legacy_plans_folder(repo.path));
  // An empty .plans is enough to end the legacy state, even though plans still has its marker.
  repo.mkdir(".plans");
  EXPECT_FALSE(setup::uses_legacy_plans_folder(repo.path));
}

TEST(FindPlansFolder, DotPlansBeatsLegacy) {
  Repo repo;
  repo.mkdir("c/plans");
  TavrelFolder legacy;
  // Only the path is filled in, so the lookup has to match the folder by rel_path.
  legacy.rel_path = "c/plans";
  EXPECT_EQ(setup::find_plans_folder(repo.path, "c", {legacy}), (PlansFolder{"c/plans", true}));
  // The folder c/plans is on disk, but counts only when the caller's list names it. The .plans
  // folder needs no such entry, as the last check shows.
  EXPECT_EQ(setup::find_plans_folder(repo.path, "c", {}), std::nullopt);
  repo.mkdir("c/.plans");
  EXPECT_EQ(setup::find_plans_folder(repo.path, "c", {legacy}), (PlansFolder{"c/.plans", false}));
}
