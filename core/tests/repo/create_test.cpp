/*
 * Checks how items are created, identified, converted into folders and renumbered, by running the
 * calls on a real temporary repository and comparing returned values, error texts and file bytes.
 * Repo fixes the id seed and today's date for as long as it lives, so paths and dates can be
 * predicted. Its create goes through in_fresh_thread, which restarts the seeded id sequence; tests
 * that call the create functions directly use the same wrapper where a draw should begin at the
 * start. Most refusals are checked twice over, once by the message and once by reading the files
 * back to see that they kept their bytes. The link tests need no repository and compare text with
 * text.
 */
#include "core/src/repo/create.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/src/repo/classify.h"
#include "core/src/repo/instructions.h"
#include "core/src/repo/setup.h"
#include "core/src/repo/templates.h"
#include "core/tests/support/test_support.h"

using testing_support::golden;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// Seeded draws count per thread from the start of the sequence, so a fresh thread
// gives the same ids whatever ran before it.
template <class F>
auto in_fresh_thread(F&& f) {
  // The result sits in an optional because its type may have no default value to start from. The
  // join comes before the read, so the result is complete and no longer shared, and the lambda may
  // capture locals by reference. An exception that leaves f ends the whole program, since it would
  // escape from a thread.
  std::optional<std::invoke_result_t<F>> out;
  std::thread([&] { out.emplace(f()); }).join();
  return std::move(*out);
}

// A temporary directory with an empty "repo" folder in it. Members are built in order of
// declaration, so scratch must stay above path, which is computed from it. The two environment
// values are set before a test's body runs: the seed makes ids repeatable, and the date is what
// later shows up as 2030-05-06 in created and updated fields. Paths given to the helpers are
// relative to the repository, not to the temporary directory.
struct Repo {
  TempDir scratch;
  std::filesystem::path path;
  ScopedEnv seed{"SCRIVANA_ID_SEED", "42"};
  ScopedEnv today{"TAVREL_TODAY", "2030-05-06"};
  Repo() : path(scratch.at("repo")) { scratch.mkdir("repo"); }
  RepoRoot root() const {
    auto r = scan::open_repo_root(path);
    EXPECT_TRUE(r);
    return **r;
  }
  std::filesystem::path at(std::string_view r) const { return scratch.at("repo/" + std::string(r)); }
  void write(std::string_view r, std::string_view bytes) const { scratch.write("repo/" + std::string(r), bytes); }
  std::string read(std::string_view r) const { return scratch.read("repo/" + std::string(r)); }
  bool exists(std::string_view r) const { return scratch.exists("repo/" + std::string(r)); }
  void mkdir(std::string_view r) const { scratch.mkdir("repo/" + std::string(r)); }
  // Opens the root on the caller's thread and draws the id on a new one. Two calls in the same
  // test therefore start from the same draw, and the second has to get past an id that the first
  // already wrote to disk. Code that wants the sequence to go on must call create_item itself.
  Result<CreatedItem> create(ItemType type, std::string_view title,
                             std::optional<std::string_view> selection = std::nullopt) const {
    RepoRoot r = root();
    return in_fresh_thread([&] { return create::create_item(r, type, title, selection); });
  }
};

// Counts files and folders at all depths below dir, but not dir itself, so an empty repository
// gives 0. A missing dir throws and fails the test instead of passing as 0.
std::size_t count_entries(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

TEST(CreateItem, BlankTitleTouchesNothing) {
  Repo repo;
  auto made = repo.create(ItemType::Bug, "   ");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text, "Give the item a title.");
  EXPECT_EQ(count_entries(repo.path), 0u);
}

// One creation per type: what goes in, the folder it must land in, and the name of the expected
// text below "create/" in the golden data.
struct TypeGolden {
  ItemType type;
  const char* title;
  const char* folder;
  const char* file;
};

class CreateGolden : public ::testing::TestWithParam<TypeGolden> {};

TEST_P(CreateGolden, SeededCreationInAnEmptyRepoIsRepeatable) {
  const TypeGolden& g = GetParam();
  Repo repo;
  auto made = repo.create(g.type, g.title);
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(made->note, std::optional<std::string>(std::string(create::SET_UP_NOTE)));
  const Item& item = made->item;
  ASSERT_TRUE(item.id);
  // The expected folder is built from the id that came back, so the id isn't spelled out here. The
  // golden file below compares the item's full text, and with it whatever the seeded run wrote
  // there.
  const std::string expected_dir = std::string(g.folder) + "/" + items::slugify(*item.id, g.title);
  EXPECT_EQ(item.path, expected_dir + "/README.md");
  EXPECT_EQ(item.item_dir, expected_dir);
  EXPECT_EQ(item.folder, g.folder);
  EXPECT_EQ(item.item_type, std::optional<ItemType>(g.type));
  EXPECT_EQ(repo.read(item.path), golden(std::string("create/") + g.file));
  EXPECT_TRUE(repo.exists("spec.md"));
  EXPECT_TRUE(repo.exists(std::string(g.folder) + "/AGENTS.md"));

  // The same seed in another empty repository gives the same id and bytes.
  Repo other;
  auto again = other.create(g.type, g.title);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->item.path, item.path);
  EXPECT_EQ(other.read(item.path), repo.read(item.path));
}

// The task's title holds a colon followed by a space, which YAML would take for a key and its
// value if it stood unquoted. It keeps such a title among the creation cases.
INSTANTIATE_TEST_SUITE_P(Types, CreateGolden,
                         ::testing::Values(TypeGolden{ItemType::Feature, "Login page", ".plans/features", "feature.md"},
                                           TypeGolden{ItemType::Bug, "Crash on save", ".plans/bugs", "bug.md"},
                                           TypeGolden{ItemType::Task, "Upgrade: CI", ".plans/tasks", "task.md"}));

// With spec.md present and docs/bugs marked as a bugs folder, set-up finds nothing to add.
// Creation still makes .plans/features for the new item, and this must not count as set-up: the
// note stays empty. The new folder is marked with its own kind.
TEST(CreateItem, SetUpThatWritesNothingGivesNoNote) {
  Repo repo;
  repo.write("spec.md", "# Mine\n");
  repo.write("docs/bugs/.tavrel.toml", "kind = \"bugs\"\n");
  auto made = repo.create(ItemType::Feature, "Search");
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(made->note, std::nullopt);
  EXPECT_EQ(made->item.folder, ".plans/features");
  EXPECT_EQ(repo.read("spec.md"), "# Mine\n");
  EXPECT_EQ(instructions::read_folder_kind(repo.at(".plans/features")).kind,
            std::optional<FolderKind>(FolderKind::features));
  // The plain .plans around it got no rules of its own.
  EXPECT_FALSE(repo.exists(".plans/.tavrel.toml"));
}

// The same layout as the test before, without spec.md. Writing that one file is enough for the
// note, while the marked docs/bugs keeps set-up from adding a .plans/bugs of its own.
TEST(CreateItem, SetUpThatWritesOnlyTheSpecStillNotes) {
  Repo repo;
  repo.write("docs/bugs/.tavrel.toml", "kind = \"bugs\"\n");
  auto made = repo.create(ItemType::Feature, "Search");
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(made->note, std::optional<std::string>(std::string(create::SET_UP_NOTE)));
  EXPECT_TRUE(repo.exists("spec.md"));
  EXPECT_EQ(made->item.folder, ".plans/features");
  EXPECT_FALSE(repo.exists(".plans/bugs"));
}

// The selected file lies in web, so its own web/.plans is chosen over one at the root. The missing
// tasks folder is made there and marked, and the root isn't set up at all: no note and no spec.md.
TEST(CreateItem, ComponentPlansFolderGetsAMissingTypeFolder) {
  Repo repo;
  repo.mkdir("web/.plans");
  repo.write("web/src/app.ts", "x");
  auto made = repo.create(ItemType::Task, "Bundle", "web/src/app.ts");
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(made->note, std::nullopt);
  EXPECT_EQ(made->item.folder, "web/.plans/tasks");
  EXPECT_EQ(instructions::read_folder_kind(repo.at("web/.plans/tasks")).kind,
            std::optional<FolderKind>(FolderKind::tasks));
  EXPECT_FALSE(repo.exists("spec.md"));
}

// The folder is named bugs but its rules say features, and the rules win over the name. The
// refusal must come before anything is written, which the count of entries shows.
TEST(CreateItem, FolderOfAnotherKindRefusesTheType) {
  Repo repo;
  repo.write("spec.md", "# s\n");
  repo.mkdir(".plans/bugs");
  ASSERT_TRUE(instructions::install_rules(repo.at(".plans/bugs"), FolderKind::features));
  auto made = repo.create(ItemType::Bug, "Crash");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text, "“.plans/bugs” is a features folder; it can't hold a bug.");
  EXPECT_EQ(count_entries(repo.at(".plans/bugs")), 3u);  // only the rules files
}

// The folder's name suggests features, yet its mixed rules let a bug in. Success alone is checked
// here, not the folder the bug ends up in.
TEST(CreateItem, MixedFolderTakesEveryType) {
  Repo repo;
  repo.write("spec.md", "# s\n");
  repo.mkdir(".plans/features");
  ASSERT_TRUE(instructions::install_rules(repo.at(".plans/features"), FolderKind::mixed));
  EXPECT_TRUE(repo.create(ItemType::Bug, "Crash"));
}

// The first item is already on disk when the second id is drawn. The two must differ even if the
// second draw begins with the first item's id, because a taken id is passed over.
TEST(CreateItem, SameTitleTwiceGivesTwoFolders) {
  Repo repo;
  auto a = repo.create(ItemType::Feature, "Same");
  ASSERT_TRUE(a);
  RepoRoot r = repo.root();
  // A second draw on the same thread continues the sequence.
  auto b = create::create_item(r, ItemType::Feature, "Same", std::nullopt);
  ASSERT_TRUE(b);
  EXPECT_NE(a->item.id, b->item.id);
  EXPECT_NE(a->item.path, b->item.path);
}

// The first repository serves to learn which folder name the seed leads to. In the second, that
// name is taken by a folder without a README, which holds no item and so doesn't make the id
// taken. The id therefore stays the same and the clash is settled in the name, with "-2" at the
// end.
TEST(CreateItem, TakenFolderNameGetsANumber) {
  Repo first;
  auto a = first.create(ItemType::Feature, "Same");
  ASSERT_TRUE(a);
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.mkdir(*a->item.item_dir);  // a plain folder with the name the seeded id gives
  auto b = repo.create(ItemType::Feature, "Same");
  ASSERT_TRUE(b) << b.error().text;
  EXPECT_EQ(b->item.id, a->item.id);
  EXPECT_EQ(b->item.item_dir, *a->item.item_dir + "-2");
}

// Replaces what lies between the begin and end markers and keeps the team's text on both sides.
// The block brings its own final newline, so the "\n" before "more team" in the expected text is
// the blank line that stood there before.
TEST(CreateItem, OutdatedRulesAreRefreshed) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write(".plans/bugs/AGENTS.md", "team\n<!-- tavrel:begin v4 -->\nold\n<!-- tavrel:end -->\n\nmore team\n");
  ASSERT_TRUE(repo.create(ItemType::Bug, "Crash"));
  EXPECT_EQ(repo.read(".plans/bugs/AGENTS.md"),
            "team\n" + instructions::rules_block(FolderKind::bugs) + "\nmore team\n");
}

// Set-up has already made .plans/tasks, so the folder has to go before a file can take its name.
// Creation must report the clash and not replace the file.
TEST(CreateItem, FileWhereTheTypeFolderShouldBe) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  std::filesystem::remove_all(repo.at(".plans/tasks"));
  repo.write(".plans/tasks", "file");
  auto made = repo.create(ItemType::Task, "Thing");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text, "A file named “.plans/tasks” already exists.");
  EXPECT_EQ(repo.read(".plans/tasks"), "file");
}

// An id in the front matter comes first and is brought to its full form, feat-7 to FEAT-0007.
// Where it can't be used, as with "banana", the file name is tried: TASK-3-x.md gives TASK-0003,
// and notes.md gives nothing and so no record. A record named by its file carries no date, even
// though TASK-3-x.md has one in its front matter. The order follows the names by byte, capitals
// first, which puts a.md last.
TEST(CollectItemIds, FrontMatterNameAndNone) {
  Repo repo;
  repo.mkdir(".plans/features");
  ASSERT_TRUE(instructions::install_rules(repo.at(".plans/features"), FolderKind::mixed));
  repo.write(".plans/features/a.md", "---\nid: feat-7\ncreated: 2024-01-02\n---\n");
  repo.write(".plans/features/BUG-12 crash.md", "no front matter\n");
  repo.write(".plans/features/notes.md", "---\nid: banana\ncreated: 2024-01-02\n---\n");
  repo.write(".plans/features/TASK-3-x.md", "---\nid: banana\ncreated: 2024-01-02\n---\n");
  auto records = create::collect_item_ids(repo.path);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].id, "BUG-0012");
  EXPECT_EQ(records[0].created, std::nullopt);
  EXPECT_EQ(records[1].id, "TASK-0003");
  EXPECT_EQ(records[1].created, std::nullopt);
  EXPECT_EQ(records[2].id, "FEAT-0007");
  EXPECT_EQ(records[2].created, std::optional<std::string>("2024-01-02"));
  EXPECT_EQ(records[2].path, repo.at(".plans/features/a.md"));

  // The pool is filled from the same files and holds the full forms, so a new id can be compared
  // with it without regard to how an item spells its own.
  IdPool pool = create::collect_folder_ids(repo.path);
  EXPECT_EQ(pool.taken, (std::unordered_set<std::string>{"BUG-0012", "TASK-0003", "FEAT-0007"}));
}

// The first call returns an id without storing it, in a repository that has no folders yet. Once
// the id is written into a.md, the second call starts at the same draw and has to move on. On one
// shared thread the second draw could differ by itself, and the test would prove nothing.
TEST(NewItemId, NeverReturnsATakenId) {
  Repo repo;
  auto first = in_fresh_thread([&] { return create::new_item_id(repo.path, ItemType::Task); });
  ASSERT_TRUE(first);
  repo.mkdir(".plans/tasks");
  ASSERT_TRUE(instructions::install_rules(repo.at(".plans/tasks"), FolderKind::tasks));
  repo.write(".plans/tasks/a.md", "---\nid: " + *first + "\n---\n");
  auto second = in_fresh_thread([&] { return create::new_item_id(repo.path, ItemType::Task); });
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_TRUE(second->starts_with("TASK-"));
}

// Ids that differ in case or in leading zeros are one id: BUG-2 joins BUG-0002, and the three
// spellings of the otter id make one group under its usual form. Within that group a.md has no
// date and comes first, then b.md from March, then c.md from May. The two bugs share a date, so
// their paths decide. TASK-0001 occurs once and gives no group.
TEST(FindDuplicateIds, GroupsInIdOrderOldestFirst) {
  Repo repo;
  repo.mkdir(".plans/m");
  ASSERT_TRUE(instructions::install_rules(repo.at(".plans/m"), FolderKind::mixed));
  repo.write(".plans/m/c.md", "---\nid: FEAT-brave-otter-7K2M\ncreated: 2024-05-01\n---\n");
  repo.write(".plans/m/a.md", "---\nid: feat-brave-otter-7k2m\n---\n");
  repo.write(".plans/m/b.md", "---\nid: FEAT-BRAVE-OTTER-7K2M\ncreated: 2024-03-10\n---\n");
  repo.write(".plans/m/only.md", "---\nid: TASK-0001\n---\n");
  repo.write(".plans/m/BUG-0002-x/README.md", "---\nid: BUG-2\ncreated: 2024-01-01\n---\n");
  repo.write(".plans/m/y.md", "---\nid: BUG-0002\ncreated: 2024-01-01\n---\n");
  auto dups = create::find_duplicate_ids(repo.root());
  ASSERT_EQ(dups.size(), 2u);
  EXPECT_EQ(dups[0], (DuplicateId{"BUG-0002", {".plans/m/BUG-0002-x/README.md", ".plans/m/y.md"}}));
  EXPECT_EQ(dups[1], (DuplicateId{"FEAT-brave-otter-7K2M", {".plans/m/a.md", ".plans/m/b.md", ".plans/m/c.md"}}));
}

// Both creations start at the same draw, and the prefix of the type is enough to keep BUG and TASK
// ids apart. The files that set-up adds must not be taken for items either.
TEST(FindDuplicateIds, NoneInACleanRepo) {
  Repo repo;
  ASSERT_TRUE(repo.create(ItemType::Bug, "One"));
  ASSERT_TRUE(repo.create(ItemType::Task, "Two"));
  EXPECT_TRUE(create::find_duplicate_ids(repo.root()).empty());
}

// Decides which copy is the older one and so keeps its id when duplicates are renumbered. No date
// sorts before any date, and dates are compared as text, so "2024" precedes "2024-01-01" even
// though its path sorts later. Comparing a record with itself gives false, as std::sort requires
// of an ordering.
TEST(IdRecordOrder, DateThenPath) {
  IdRecord a{"X", os::path_from_utf8(".plans/bugs/a.md"), std::string("2024-01-01")};
  IdRecord b{"X", os::path_from_utf8(".plans/bugs/b.md"), std::string("2024-01-01")};
  IdRecord none{"X", os::path_from_utf8(".plans/bugs/z.md"), std::nullopt};
  IdRecord shorter{"X", os::path_from_utf8(".plans/bugs/z.md"), std::string("2024")};
  EXPECT_TRUE(create::id_record_order(a, b));
  EXPECT_FALSE(create::id_record_order(b, a));
  EXPECT_FALSE(create::id_record_order(a, a));
  EXPECT_TRUE(create::id_record_order(none, a));
  EXPECT_TRUE(create::id_record_order(shorter, a));
}

// Markdown before and after its file moves one folder down. Where both texts are equal, the link
// has to stay as it is.
struct LinkCase {
  const char* body;
  const char* expected;
};

// Carries no state of its own. Several lists of cases are instantiated on it, so each needs a
// prefix of its own, or the test names would clash.
class DeepenLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DeepenLinks, OneLevelDown) {
  EXPECT_EQ(items::deepen_relative_links(GetParam().body), GetParam().expected);
}

// A relative target gains one "../", also when it climbs already: ../spec.md becomes
// ../../spec.md. Anchors, absolute paths, targets with a scheme and empty targets don't depend on
// the folder and stay. The scan doesn't look for code spans, so a link in backticks is changed
// too, and one without its closing bracket still counts. The last case stays because the text
// after its target isn't a title.
INSTANTIATE_TEST_SUITE_P(
    Links, DeepenLinks,
    ::testing::Values(LinkCase{"![shot](images/a.png)", "![shot](../images/a.png)"},
                      LinkCase{"[spec](../spec.md)", "[spec](../../spec.md)"},
                      LinkCase{"[top](#intro)", "[top](#intro)"}, LinkCase{"[x](/docs/a.md)", "[x](/docs/a.md)"},
                      LinkCase{"[x](<a b.md>)", "[x](<../a b.md>)"},
                      LinkCase{"[w](https://example.com/a)", "[w](https://example.com/a)"},
                      LinkCase{"[m](mailto:a@b.c)", "[m](mailto:a@b.c)"}, LinkCase{"[a]()", "[a]()"},
                      LinkCase{"[a](b", "[a](../b"}, LinkCase{"no links", "no links"},
                      LinkCase{"`[c](code.md)` and [d](d.md)\n", "`[c](../code.md)` and [d](../d.md)\n"},
                      LinkCase{"[a](x.md)[b](y.md)", "[a](../x.md)[b](../y.md)"},
                      LinkCase{"[ref]: other.md <https://x>", "[ref]: other.md <https://x>"}));

// With just a title to go on, the type comes from the bugs folder and the other fields get their
// starting values, added below the line that was there. Both dates are the fixed today. Links gain
// one level because the text now lies one folder deeper, and the old file must be gone.
TEST(ConvertToItemFolder, BugWithOnlyATitle) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write(".plans/bugs/crash.md", "---\ntitle: Crash\n---\nSee ![s](images/s.png) and [spec](../../spec.md).\n");
  auto item = in_fresh_thread([&] { return create::convert_to_item_folder(repo.path, ".plans/bugs/crash.md"); });
  ASSERT_TRUE(item) << item.error().text;
  ASSERT_TRUE(item->id);
  EXPECT_TRUE(item->id->starts_with("BUG-"));
  const std::string dir = ".plans/bugs/" + *item->id + "-crash";
  EXPECT_EQ(item->path, dir + "/README.md");
  EXPECT_FALSE(repo.exists(".plans/bugs/crash.md"));
  EXPECT_EQ(repo.read(dir + "/README.md"),
            "---\ntitle: Crash\nid: " + *item->id +
                "\ntype: bug\nstatus: open\nfix: none\nverified: no\napproved: no\ncreated: 2030-05-06\n"
                "updated: 2030-05-06\n---\nSee ![s](../images/s.png) and [spec](../../../spec.md).\n");
}

// The status keeps its spelling while the fields that follow from it are filled in as for finished
// work: wont-fix and approved. These go right below status, and the remaining missing fields go to
// the end. The title comes from the heading and also names the folder. No fresh thread is needed,
// as the item has a usable id and none is drawn.
TEST(ConvertToItemFolder, DuplicateBugCountsAsDone) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write(".plans/bugs/d.md", "---\nid: BUG-0004\nstatus: Duplicate\n---\n# Dup\n");
  auto item = create::convert_to_item_folder(repo.path, ".plans/bugs/d.md");
  ASSERT_TRUE(item) << item.error().text;
  EXPECT_EQ(repo.read(".plans/bugs/BUG-0004-dup/README.md"),
            "---\nid: BUG-0004\nstatus: Duplicate\nfix: wont-fix\nverified: no\napproved: yes\ntype: bug\n"
            "title: Dup\ncreated: 2030-05-06\nupdated: 2030-05-06\n---\n# Dup\n");
}

// For a task the finished status gives done and approved, again placed right below status. The
// dates already present stay, so a conversion by itself doesn't count as an update.
TEST(ConvertToItemFolder, DoneTaskGetsDoneAndApproved) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write(".plans/tasks/t.md",
             "---\nid: TASK-0009\ntype: task\ntitle: T\nstatus: done\ncreated: 2020-01-01\nupdated: 2020-01-02\n---\n");
  auto item = create::convert_to_item_folder(repo.path, ".plans/tasks/t.md");
  ASSERT_TRUE(item) << item.error().text;
  EXPECT_EQ(repo.read(".plans/tasks/TASK-0009-t/README.md"),
            "---\nid: TASK-0009\ntype: task\ntitle: T\nstatus: done\ndone: yes\napproved: yes\ncreated: 2020-01-01\n"
            "updated: 2020-01-02\n---\n");
}

// An id whose prefix belongs to another type can't be kept, so a new one is drawn for the bug.
// That is why this conversion runs on a fresh thread.
TEST(ConvertToItemFolder, IdOfAnotherTypeIsReplaced) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write(".plans/bugs/x.md", "---\ntype: bug\nid: FEAT-0001\ntitle: X\n---\n");
  auto item = in_fresh_thread([&] { return create::convert_to_item_folder(repo.path, ".plans/bugs/x.md"); });
  ASSERT_TRUE(item) << item.error().text;
  ASSERT_TRUE(item->id);
  EXPECT_TRUE(item->id->starts_with("BUG-"));
  EXPECT_EQ(item->item_type, std::optional<ItemType>(ItemType::Bug));
}

// The file keeps feat-7 as its author wrote it, while the folder name uses the full form
// FEAT-0007. Empty fields aren't all treated alike: created is filled with today's date, but
// approved stays blank. The missing type is added after the last field, and the body isn't
// touched.
TEST(ConvertToItemFolder, NumericIdKeptAsWrittenFolderCanonical) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write(".plans/features/f.md",
             "---\nid: feat-7\ntitle: Login page\nstatus: planned\napproved:\ncreated: \nupdated: 2020-01-01\n"
             "implementation: none\n---\nbody\n");
  auto item = create::convert_to_item_folder(repo.path, ".plans/features/f.md");
  ASSERT_TRUE(item) << item.error().text;
  EXPECT_EQ(item->path, ".plans/features/FEAT-0007-login-page/README.md");
  EXPECT_EQ(repo.read(item->path),
            "---\nid: feat-7\ntitle: Login page\nstatus: planned\napproved:\ncreated: 2030-05-06\nupdated: 2020-01-01\n"
            "implementation: none\ntype: feature\n---\nbody\n");
}

// An item that already has its folder is returned as it is. Its missing fields aren't added and
// its link isn't deepened, so converting a second time can't push links down another level.
TEST(ConvertToItemFolder, ReadmeOfAnItemFolderWritesNothing) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  const std::string text = "---\nid: FEAT-0002\n---\n[a](b.md)\n";
  repo.write(".plans/features/FEAT-0002-x/README.md", text);
  auto item = create::convert_to_item_folder(repo.path, ".plans/features/FEAT-0002-x/README.md");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->path, ".plans/features/FEAT-0002-x/README.md");
  EXPECT_EQ(repo.read(".plans/features/FEAT-0002-x/README.md"), text);
}

// Neither the folder nor the text tells the type, and without one there is no prefix for an id and
// no set of fields to add. The call gives up before it writes.
TEST(ConvertToItemFolder, UnknownTypeInMixedFolderWritesNothing) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  const std::string text = "just some words\n";
  repo.write(".plans/thoughts.md", text);
  auto item = create::convert_to_item_folder(repo.path, ".plans/thoughts.md");
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().text, "Set the item's type (feature or bug) before converting it.");
  EXPECT_EQ(repo.read(".plans/thoughts.md"), text);
}

// The key type appears twice, which YAML doesn't allow in one mapping. Its value isn't used even
// though both lines say bug, and the answer is the same as for an item without a type.
TEST(ConvertToItemFolder, UnreadableFrontMatterWritesNothing) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  const std::string text = "---\ntype: bug\ntype: bug\n---\nbody\n";
  repo.write(".plans/m.md", text);
  auto item = create::convert_to_item_folder(repo.path, ".plans/m.md");
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().text, "Set the item's type (feature or bug) before converting it.");
  EXPECT_EQ(repo.read(".plans/m.md"), text);
}

// The folder in the way holds an images folder and no README, yet its name is still taken. The
// item gets "-2" and doesn't move into a folder that may hold someone's files.
TEST(ConvertToItemFolder, TakenFolderNameGetsANumber) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write(".plans/bugs/c.md", "---\nid: BUG-0005\ntitle: Crash\n---\n");
  repo.mkdir(".plans/bugs/BUG-0005-crash/images");
  auto item = create::convert_to_item_folder(repo.path, ".plans/bugs/c.md");
  ASSERT_TRUE(item) << item.error().text;
  EXPECT_EQ(item->path, ".plans/bugs/BUG-0005-crash-2/README.md");
  EXPECT_FALSE(repo.exists(".plans/bugs/c.md"));
}

// The two refusals differ: the first path lies in the repository but below no marked folder, and
// the second leaves the repository, which has a message of its own.
TEST(ConvertToItemFolder, OutsideEveryTavrelFolder) {
  Repo repo;
  repo.write("notes/a.md", "x");
  auto item = create::convert_to_item_folder(repo.path, "notes/a.md");
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().text, "notes/a.md isn't inside a tavrel folder.");
  auto up = create::convert_to_item_folder(repo.path, "../a.md");
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().text, "“../a.md” isn't a path inside the repo");
}

// The oldest of the three keeps its id and its bytes, so two are renumbered. The copy's folder
// starts with the id in small letters and is still recognised: that part is swapped for the new
// id, and "-login-copy" stays.
TEST(Renumber, NewerCopiesGetNewIdsAndFoldersFollow) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write(".plans/features/FEAT-brave-otter-7K2M-login/README.md",
             "---\nid: FEAT-brave-otter-7K2M\ncreated: 2024-01-01\n---\n# Login\n");
  repo.write(".plans/features/feat-brave-otter-7k2m-login-copy/README.md",
             "---\r\nid: FEAT-brave-otter-7K2M\r\ncreated: 2024-02-01\r\nupdated: 2024-02-01\r\n---\r\n# Copy\r\n");
  repo.write(".plans/features/third.md", "---\nid: FEAT-brave-otter-7K2M\ncreated: 2024-03-01\n---\n# Third\n");
  auto report = in_fresh_thread([&] { return create::renumber_duplicates(repo.root()); });
  EXPECT_EQ(report.renumbered, 2u);
  EXPECT_TRUE(report.errors.empty());
  EXPECT_TRUE(create::find_duplicate_ids(repo.root()).empty());
  EXPECT_EQ(repo.read(".plans/features/FEAT-brave-otter-7K2M-login/README.md"),
            "---\nid: FEAT-brave-otter-7K2M\ncreated: 2024-01-01\n---\n# Login\n");
  EXPECT_FALSE(repo.exists(".plans/features/feat-brave-otter-7k2m-login-copy"));
  auto records = create::collect_item_ids(repo.path);
  ASSERT_EQ(records.size(), 3u);
  // The new id isn't known beforehand, so the moved item is found by building the path that its
  // own record would give. The flag makes the test fail if no record matches, as the comparison
  // inside the loop would then never run. In the expected text the two rewritten lines end in a
  // plain newline, and the untouched ones keep their carriage returns.
  bool moved = false;
  for (const IdRecord& r : records) {
    const std::string rel = util::rel_slash_path(repo.path, r.path);
    if (rel == ".plans/features/" + r.id + "-login-copy/README.md") {
      moved = true;
      EXPECT_EQ(repo.read(rel),
                "---\r\nid: " + r.id + "\ncreated: 2024-02-01\r\nupdated: 2030-05-06\n---\r\n# Copy\r\n");
    }
  }
  EXPECT_TRUE(moved);
  // A single-file copy keeps its path.
  const std::string third = repo.read(".plans/features/third.md");
  // This file had no updated field, so renumbering has to add one and not just change a value.
  EXPECT_EQ(third.find("id: FEAT-brave-otter-7K2M"), std::string::npos);
  EXPECT_NE(third.find("updated: 2030-05-06\n"), std::string::npos);
}

// Each of the two pairs gives up one id, which makes the count 2. One of the untyped bugs still
// gets a new id, and in the task pair the copy without a date counts as the older one. The README
// in .plans/x has no id in its text or its folder name and plays no part.
TEST(Renumber, EveryIdIsHandledAndUntypedItemsAreRefused) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  // Two untyped copies named by their folder's id alone, then a typed pair.
  repo.write(".plans/x/README.md", "plain\n");
  repo.write(".plans/BUG-0001-a/README.md", "---\ncreated: 2024-01-01\ntype: nothing\n---\nwords\n");
  repo.write(".plans/BUG-0001-b/README.md", "---\ncreated: 2024-02-01\n---\nwords\n");
  repo.write(".plans/tasks/one.md", "---\nid: TASK-0001\n---\n");
  repo.write(".plans/tasks/two.md", "---\nid: TASK-0001\ncreated: 2025-01-01\n---\n");
  auto report = in_fresh_thread([&] { return create::renumber_duplicates(repo.root()); });
  EXPECT_EQ(report.renumbered, 2u);
  EXPECT_TRUE(report.errors.empty());

  // Called directly, renumber_item reports a refusal to its caller and doesn't gather it in a
  // report. The second item has neither a type nor an id to take a prefix from, so no new id can
  // be formed.
  auto outside = create::renumber_item(repo.path, "../x.md");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text, "“../x.md” isn't a path inside the repo");
  repo.write(".plans/m/thoughts.md", "nothing to tell\n");
  auto untyped = create::renumber_item(repo.path, ".plans/m/thoughts.md");
  ASSERT_FALSE(untyped);
  EXPECT_EQ(untyped.error().text, "The item's type isn't known, so it can't get an id.");
  EXPECT_EQ(repo.read(".plans/m/thoughts.md"), "nothing to tell\n");
}

// ---------------------------------------------------------------- rules trouble after the item is written

struct RulesTrouble {
  const char* name;
  const char* file;  // in .plans/bugs, with outdated rules beside it
  std::string bytes;
  // The length of this list sets how many items are created one after the other. An entry without
  // a value means that creation must give no note that time; otherwise it holds the end of the
  // expected note.
  std::vector<std::optional<std::string>> notes;  // one per attempt
};

class CreateWithRulesTrouble : public ::testing::TestWithParam<RulesTrouble> {};

// The outdated AGENTS.md is written first and the troublesome file after it. Where the case is
// AGENTS.md itself, the second write replaces the first. Trouble with the rules must not cost the
// user the item, so creation succeeds and the trouble goes into the note.
TEST_P(CreateWithRulesTrouble, ItemIsCreatedAndTheFileLeftAlone) {
  const RulesTrouble& c = GetParam();
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write(".plans/bugs/AGENTS.md", "<!-- tavrel:begin v5 -->\nold\n<!-- tavrel:end -->\n");
  repo.write(std::string(".plans/bugs/") + c.file, c.bytes);
  for (std::size_t attempt = 1; attempt <= c.notes.size(); ++attempt) {
    auto made = repo.create(ItemType::Bug, "Crash");
    ASSERT_TRUE(made) << c.name << ", attempt " << attempt << ": " << made.error().text;
    const std::optional<std::string>& note = c.notes[attempt - 1];
    // The note names the file by its full path, which differs between systems; its start and end don't.
    if (note) {
      ASSERT_TRUE(made->note) << c.name << ", attempt " << attempt;
      EXPECT_TRUE(made->note->starts_with("The rules for agents in “.plans/bugs” weren't brought up to date: "))
          << *made->note;
      EXPECT_TRUE(made->note->ends_with(*note)) << *made->note;
    } else {
      EXPECT_EQ(made->note, std::nullopt) << c.name << ", attempt " << attempt;
    }
    EXPECT_EQ(made->item.title, "Crash");
    EXPECT_TRUE(repo.exists(made->item.path));
    EXPECT_EQ(repo.read(std::string(".plans/bugs/") + c.file), c.bytes) << c.name;
    // All attempts use the same title and start at the same draw. Counting the folders shows that
    // each attempt added one and that none reused or replaced an earlier one.
    std::size_t item_folders = 0;
    for (const auto& e : std::filesystem::directory_iterator(repo.at(".plans/bugs")))
      if (e.is_directory()) ++item_folders;
    EXPECT_EQ(item_folders, attempt) << c.name;
  }
}

// The byte E9 opens a sequence of three bytes in UTF-8, and here a space or a newline follows it,
// so the text can't be decoded.
INSTANTIATE_TEST_SUITE_P(Files, CreateWithRulesTrouble,
                         ::testing::Values(
                             // Never readable, so every creation tries again and notes it again.
                             RulesTrouble{"AGENTS.md not UTF-8",
                                          "AGENTS.md",
                                          "caf\xE9 notes\n",
                                          {"AGENTS.md: stream did not contain valid UTF-8.",
                                           "AGENTS.md: stream did not contain valid UTF-8."}},
                             // AGENTS.md is brought up to date the first time; the rules are current after that.
                             RulesTrouble{"CLAUDE.md not UTF-8",
                                          "CLAUDE.md",
                                          "caf\xE9\n",
                                          {"CLAUDE.md: stream did not contain valid UTF-8.", std::nullopt}}));

// Targets in angle brackets may hold spaces and parentheses, and the "../" goes inside the
// bracket. A definition may be indented by three spaces, have a tab after its colon and carry a
// title in any of three quoting styles, all of which stay as written. In the last case the escaped
// bracket doesn't end the label, and "[e]: f.md" is left alone because it doesn't start its line.
INSTANTIATE_TEST_SUITE_P(
    AngleAndReference, DeepenLinks,
    ::testing::Values(LinkCase{"[notes](<my notes.md>)", "[notes](<../my notes.md>)"},
                      LinkCase{"![a](<images/a (1).png>)", "![a](<../images/a (1).png>)"},
                      LinkCase{"[l]: crash.log\n", "[l]: ../crash.log\n"},
                      LinkCase{
                          "[l]: crash.log \"Crash log\"\r\n[m]:\t<my notes.md> 'Notes'\n   [n]: a.md (t)\n",
                          "[l]: ../crash.log \"Crash log\"\r\n[m]:\t<../my notes.md> 'Notes'\n   [n]: ../a.md (t)\n"},
                      LinkCase{"text\n[Spec]: ../spec.md", "text\n[Spec]: ../../spec.md"},
                      LinkCase{"[a\\]b]: x.md\n[c](<d.md>)[e]: f.md", "[a\\]b]: ../x.md\n[c](<../d.md>)[e]: f.md"}));

// Targets that aren't relative, and lines that only look like definitions, stay.
INSTANTIATE_TEST_SUITE_P(
    Kept, DeepenLinks,
    ::testing::Values(LinkCase{"[x](<#top>) [y](</abs.md>) [z](<https://x.y>) [m](<mailto:a@b.c>) [e](<>)",
                               "[x](<#top>) [y](</abs.md>) [z](<https://x.y>) [m](<mailto:a@b.c>) [e](<>)"},
                      LinkCase{"[a]: #top\n[b]: /abs.md\n[c]: https://x.y\n[d]: mailto:a@b.c\n[e]: <https://x.y>\n",
                               "[a]: #top\n[b]: /abs.md\n[c]: https://x.y\n[d]: mailto:a@b.c\n[e]: <https://x.y>\n"},
                      LinkCase{"[^1]: note.md\n", "[^1]: note.md\n"},
                      LinkCase{"    [l]: code.md\n", "    [l]: code.md\n"},
                      LinkCase{"say [l]: x.md\n", "say [l]: x.md\n"},
                      LinkCase{"[l]: a.md trailing words\n", "[l]: a.md trailing words\n"},
                      LinkCase{"[]: a.md\n[ ]: b.md\n[l]:\n", "[]: a.md\n[ ]: b.md\n[l]:\n"},
                      LinkCase{"[x](<a.md\n>)", "[x](<a.md\n>)"}));

// All fields are present, so the links are the one thing that changes. The use [log][l] holds no
// path and stays; its definition at the end is what gets the extra level.
TEST(ConvertToItemFolder, EveryKindOfRelativeLinkMovesDown) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  repo.write(".plans/bugs/crash.md",
             "---\nid: BUG-0031\ntype: bug\ntitle: Crash\nstatus: open\nfix: none\nverified: no\napproved: no\n"
             "created: 2030-01-01\nupdated: 2030-01-01\n---\n"
             "See [notes](<my notes.md>), [log][l] and ![shot](images/a.png).\n\n[l]: crash.log\n");
  auto item = create::convert_to_item_folder(repo.path, ".plans/bugs/crash.md");
  ASSERT_TRUE(item) << item.error().text;
  EXPECT_EQ(repo.read(".plans/bugs/BUG-0031-crash/README.md"),
            "---\nid: BUG-0031\ntype: bug\ntitle: Crash\nstatus: open\nfix: none\nverified: no\napproved: no\n"
            "created: 2030-01-01\nupdated: 2030-01-01\n---\n"
            "See [notes](<../my notes.md>), [log][l] and ![shot](../images/a.png).\n\n[l]: ../crash.log\n");
}

// Braces make this a valid mapping on one line, but a field added on a line of its own below it
// would make the block unreadable. The refusal comes before the new folder is made: the three
// rules files and crash.md are all that is there.
TEST(ConvertToItemFolder, FrontMatterThatWouldBreakIsRefused) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  const std::string text = "---\n{title: Crash, type: bug}\n---\nbody\n";
  repo.write(".plans/bugs/crash.md", text);
  auto item = create::convert_to_item_folder(repo.path, ".plans/bugs/crash.md");
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().text,
            "Couldn't convert .plans/bugs/crash.md into an item folder: its front matter is written in a form this "
            "program can't edit safely.");
  EXPECT_EQ(repo.read(".plans/bugs/crash.md"), text);
  EXPECT_EQ(count_entries(repo.at(".plans/bugs")), 4u);  // the rules files and crash.md
}

// YAML reads the quoted key as id, so b.md is a copy of a.md and, being newer, the one to change.
// The failure is gathered in the report and not counted as renumbered, and the file keeps its old
// id.
TEST(Renumber, FrontMatterThatWouldBreakIsRefused) {
  Repo repo;
  ASSERT_TRUE(setup::set_up_repo(repo.root(), std::nullopt));
  const std::string text = "---\n\"id\": BUG-0001\ncreated: 2024-02-01\n---\n";
  repo.write(".plans/bugs/a.md", "---\nid: BUG-0001\ncreated: 2024-01-01\n---\n");
  repo.write(".plans/bugs/b.md", text);
  auto report = in_fresh_thread([&] { return create::renumber_duplicates(repo.root()); });
  EXPECT_EQ(report.renumbered, 0u);
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.errors[0].text,
            "Couldn't give .plans/bugs/b.md a new id: its front matter is written in a form this program can't "
            "edit safely.");
  EXPECT_EQ(repo.read(".plans/bugs/b.md"), text);
}
