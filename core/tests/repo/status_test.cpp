/*
 * Checks how an item's status and approval are changed in the front matter of its Markdown file.
 * The first tests cover the status lists and the extra fields that a status implies, without
 * touching a disk. The others write an item into a scratch repository, call set_item_status or
 * set_item_approval, and compare the whole file byte for byte, so an edit that disturbs a
 * neighbouring line shows up. The Repo fixture pins today's date to 2031-02-03, which is why that
 * date appears in the expected files. At the end, a table of awkward front matter separates the
 * forms that must be refused from those that can be edited.
 */
#include "core/src/repo/status.h"

#include <gtest/gtest.h>

#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/instructions.h"
#include "core/tests/support/test_support.h"

using testing_support::access_denied;
using testing_support::depth_below;
using testing_support::ScopedEnv;
using testing_support::ScopedFaults;
using testing_support::TempDir;

TEST(StatusLists, OrderAndRank) {
  // The begin and end come from two separate calls, so item_statuses must refer to the same
  // storage both times. The order of the list is part of the check.
  EXPECT_EQ(std::vector<std::string_view>(status::item_statuses(ItemType::Feature).begin(),
                                          status::item_statuses(ItemType::Feature).end()),
            (std::vector<std::string_view>{"proposed", "planned", "in-progress", "partial", "done", "dropped"}));
  EXPECT_EQ(status::item_statuses(ItemType::Bug).size(), 7u);
  EXPECT_EQ(status::item_statuses(ItemType::Task).size(), 4u);
  // The first status in a list has to be the default status of that type, so the two definitions
  // must be changed together.
  EXPECT_EQ(status::item_statuses(ItemType::Feature).front(), ItemType(ItemType::Feature).default_status());
  EXPECT_EQ(status::item_statuses(ItemType::Bug).front(), ItemType(ItemType::Bug).default_status());
  EXPECT_EQ(status::item_statuses(ItemType::Task).front(), ItemType(ItemType::Task).default_status());

  // The rank is the position in the list, counted from 0: the six feature statuses give 0 for
  // "proposed" and 5 for "dropped".
  EXPECT_EQ(status::status_rank(ItemType::Feature, "proposed"), 0u);
  EXPECT_EQ(status::status_rank(ItemType::Feature, "dropped"), 5u);
  EXPECT_EQ(status::status_rank(ItemType::Bug, "duplicate"), 6u);
  EXPECT_EQ(status::status_rank(ItemType::Task, "dropped"), 3u);
  // The lookup is exact. Upper case and spaces are not cleaned up here, whereas set_item_status
  // accepts "  Done " for a feature.
  EXPECT_EQ(status::status_rank(ItemType::Task, "Done"), std::nullopt);
  EXPECT_EQ(status::status_rank(ItemType::Task, " done"), std::nullopt);
  // A status that belongs to another type has no rank: "open" is for bugs only.
  EXPECT_EQ(status::status_rank(ItemType::Feature, "open"), std::nullopt);
}

// One row of the table: a type, a status and the front matter fields that the status sets along
// with it. The fields are compared as a vector, so their order counts too.
struct SideCase {
  ItemType type;
  const char* status;
  // Empty when the status leaves the side fields as they are, or isn't known for the type.
  std::vector<std::pair<std::string, std::string>> fields;
};

// Adds nothing to the base class; it exists to give the parameterised test its own suite and row
// type.
class SideFields : public ::testing::TestWithParam<SideCase> {};

TEST_P(SideFields, ImpliedByStatus) {
  EXPECT_EQ(items::status_side_fields(GetParam().type, GetParam().status), GetParam().fields) << GetParam().status;
}

using P = std::vector<std::pair<std::string, std::string>>;
// A feature "in-progress" and a bug "duplicate" imply nothing, so what the file says stays. A
// bug's "verified" sets two fields, fix to fixed and verified to yes, and going to "fixed" sets
// verified back to no. The last rows show that "Done" and "shipped" match no status and give an
// empty list instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Table, SideFields,
    ::testing::Values(SideCase{ItemType::Feature, "proposed", P{{"implementation", "none"}}},
                      SideCase{ItemType::Feature, "planned", P{{"implementation", "none"}}},
                      SideCase{ItemType::Feature, "in-progress", P{}},
                      SideCase{ItemType::Feature, "partial", P{{"implementation", "partial"}}},
                      SideCase{ItemType::Feature, "done", P{{"implementation", "done"}}},
                      SideCase{ItemType::Feature, "dropped", P{{"implementation", "none"}}},
                      SideCase{ItemType::Bug, "open", P{{"fix", "none"}, {"verified", "no"}}},
                      SideCase{ItemType::Bug, "confirmed", P{{"fix", "none"}, {"verified", "no"}}},
                      SideCase{ItemType::Bug, "in-progress", P{{"fix", "in-progress"}, {"verified", "no"}}},
                      SideCase{ItemType::Bug, "fixed", P{{"fix", "fixed"}, {"verified", "no"}}},
                      SideCase{ItemType::Bug, "verified", P{{"fix", "fixed"}, {"verified", "yes"}}},
                      SideCase{ItemType::Bug, "wont-fix", P{{"fix", "wont-fix"}, {"verified", "no"}}},
                      SideCase{ItemType::Bug, "duplicate", P{}}, SideCase{ItemType::Task, "todo", P{{"done", "no"}}},
                      SideCase{ItemType::Task, "in-progress", P{{"done", "no"}}},
                      SideCase{ItemType::Task, "done", P{{"done", "yes"}}},
                      SideCase{ItemType::Task, "dropped", P{{"done", "no"}}}, SideCase{ItemType::Task, "Done", P{}},
                      SideCase{ItemType::Feature, "shipped", P{}}));

namespace {

// A repository with one marked Tavrel folder of each kind.
struct Repo {
  TempDir dir;
  // Lasts as long as the Repo, so dates written by the calls under test are the same on any day
  // the tests run.
  ScopedEnv today{"TAVREL_TODAY", "2031-02-03"};
  // Each folder is made first and then gets its rules with the matching kind. Without this step
  // the items below would be refused as not being inside a tavrel folder.
  Repo() {
    for (auto [name, kind] : {std::pair{"features", FolderKind::features}, std::pair{"bugs", FolderKind::bugs},
                              std::pair{"tasks", FolderKind::tasks}, std::pair{"mixed", FolderKind::mixed}}) {
      dir.mkdir(std::string(".plans/") + name);
      EXPECT_TRUE(instructions::install_rules(dir.at(std::string(".plans/") + name), kind));
    }
  }
};

}  // namespace

TEST(SetItemStatus, FeatureDoneWritesImplementationAndUpdated) {
  Repo repo;
  repo.dir.write(".plans/features/FEAT-0001.md",
                 "---\nid: FEAT-0001\ntitle: Login\nstatus: planned # keep?\nimplementation: none\n"
                 "updated: 2020-01-01\n---\n# Login\n");
  // The argument is trimmed and lower-cased before use, so "  Done " is written as "done". The
  // status also implies implementation: done, and the date is refreshed, while the comment after
  // the old status stays on its line.
  auto item = status::set_item_status(repo.dir.path(), ".plans/features/FEAT-0001.md", "  Done ");
  ASSERT_TRUE(item) << item.error().text;
  EXPECT_EQ(repo.dir.read(".plans/features/FEAT-0001.md"),
            "---\nid: FEAT-0001\ntitle: Login\nstatus: done # keep?\nimplementation: done\nupdated: 2031-02-03\n---\n# "
            "Login\n");
  // The returned item must already show the new state, so a caller doesn't have to read the file
  // again.
  EXPECT_TRUE(item->is_done());
  EXPECT_EQ(item->status, "done");
  EXPECT_EQ(item->updated, "2031-02-03");
}

TEST(SetItemStatus, BugVerifiedAndBackToOpen) {
  Repo repo;
  repo.dir.write(".plans/bugs/BUG-0002.md", "---\nid: BUG-0002\nstatus: fixed\nfix: fixed\n---\n");
  // The file has no verified or updated line yet. Both are added at the end of the front matter,
  // the implied field before the date.
  ASSERT_TRUE(status::set_item_status(repo.dir.path(), ".plans/bugs/BUG-0002.md", "verified"));
  EXPECT_EQ(repo.dir.read(".plans/bugs/BUG-0002.md"),
            "---\nid: BUG-0002\nstatus: verified\nfix: fixed\nverified: yes\nupdated: 2031-02-03\n---\n");
  // Going back takes the side fields back as well: fix returns to none and verified to no. The
  // lines now exist, so they are changed where they stand.
  auto item = status::set_item_status(repo.dir.path(), ".plans/bugs/BUG-0002.md", "open");
  ASSERT_TRUE(item);
  EXPECT_EQ(repo.dir.read(".plans/bugs/BUG-0002.md"),
            "---\nid: BUG-0002\nstatus: open\nfix: none\nverified: no\nupdated: 2031-02-03\n---\n");
  EXPECT_EQ(item->verified, TriState::No);
}

TEST(SetItemStatus, FeatureInProgressKeepsImplementation) {
  Repo repo;
  // The date is already today's, so the status line is the only one that may differ afterwards.
  // The body is a single letter without a newline, which must not gain one.
  const std::string text = "---\nid: FEAT-0003\nstatus: partial\nimplementation: partial\nupdated: 2031-02-03\n---\nx";
  repo.dir.write(".plans/features/FEAT-0003.md", text);
  // This status implies no side field for a feature, so the implementation stays "partial" instead
  // of being reset.
  ASSERT_TRUE(status::set_item_status(repo.dir.path(), ".plans/features/FEAT-0003.md", "in-progress"));
  EXPECT_EQ(repo.dir.read(".plans/features/FEAT-0003.md"),
            "---\nid: FEAT-0003\nstatus: in-progress\nimplementation: partial\nupdated: 2031-02-03\n---\nx");
}

TEST(SetItemStatus, CrlfFileKeepsEveryOtherByte) {
  Repo repo;
  // The first three bytes are a UTF-8 byte-order mark. A hex escape in C++ takes in as many hex
  // digits as follow it, so the text after one must not start with a digit or a letter from a to
  // f.
  repo.dir.write(".plans/tasks/TASK-0004.md",
                 "\xEF\xBB\xBF---\r\nid: TASK-0004\r\nstatus: todo\r\n# a comment\r\ndone: no\r\n"
                 "notes: |\r\n  kept\r\n---\r\nBody\r\n- [ ] step\r\n");
  ASSERT_TRUE(status::set_item_status(repo.dir.path(), ".plans/tasks/TASK-0004.md", "done"));
  // Lines that are rewritten or added end in a plain newline even in a CRLF file; here these are
  // status, done and updated. The others keep their carriage return. The date goes below the
  // indented text of notes, at column 0, so that it doesn't become part of that value.
  EXPECT_EQ(repo.dir.read(".plans/tasks/TASK-0004.md"),
            "\xEF\xBB\xBF---\r\nid: TASK-0004\r\nstatus: done\n# a comment\r\ndone: yes\n"
            "notes: |\r\n  kept\r\nupdated: 2031-02-03\n---\r\nBody\r\n- [ ] step\r\n");
}

TEST(SetItemStatus, UnknownStatusIsRefusedAndFileUnchanged) {
  Repo repo;
  const std::string text = "---\nid: TASK-0005\nstatus: todo\n---\n";
  repo.dir.write(".plans/tasks/TASK-0005.md", text);
  // The error quotes the cleaned-up form, "blocked" for "Blocked", and offers the statuses in list
  // order. The check comes before any write, so the file keeps its bytes.
  auto item = status::set_item_status(repo.dir.path(), ".plans/tasks/TASK-0005.md", "Blocked");
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().text, "“blocked” isn't a task status. Use one of: todo, in-progress, done, dropped.");
  EXPECT_EQ(repo.dir.read(".plans/tasks/TASK-0005.md"), text);

  repo.dir.write(".plans/features/FEAT-0005.md", "---\nid: FEAT-0005\n---\n");
  // The front matter has no type field, yet the message speaks of a feature: the type has to come
  // from the id or the folder.
  item = status::set_item_status(repo.dir.path(), ".plans/features/FEAT-0005.md", "shipped");
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().text,
            "“shipped” isn't a feature status. Use one of: proposed, planned, in-progress, partial, done, dropped.");
}

TEST(SetItemStatus, ItemOfUnknownTypeTakesAnyStatus) {
  Repo repo;
  repo.dir.write(".plans/mixed/notes.md", "---\ntitle: Notes\n---\nplain words\n");
  // A note without id or type in a mixed folder has no status list to be checked against. The
  // status is taken as it is, and since it implies no side fields, only status and updated are
  // added.
  auto item = status::set_item_status(repo.dir.path(), ".plans/mixed/notes.md", "blocked");
  ASSERT_TRUE(item) << item.error().text;
  EXPECT_EQ(repo.dir.read(".plans/mixed/notes.md"),
            "---\ntitle: Notes\nstatus: blocked\nupdated: 2031-02-03\n---\nplain words\n");
}

TEST(SetItemStatus, ErrorsOfPathAndReading) {
  Repo repo;
  auto outside = status::set_item_status(repo.dir.path(), "../x.md", "done");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text, "“../x.md” isn't a path inside the repo");
  repo.dir.write("notes/x.md", "---\nstatus: todo\n---\n");
  // The path is inside the repository and the file exists, but it has no tavrel folder around it,
  // so it isn't an item and must stay unchanged.
  auto loose = status::set_item_status(repo.dir.path(), "notes/x.md", "done");
  ASSERT_FALSE(loose);
  EXPECT_EQ(loose.error().text, "notes/x.md isn't inside a tavrel folder.");
  EXPECT_EQ(repo.dir.read("notes/x.md"), "---\nstatus: todo\n---\n");
  auto missing = status::set_item_status(repo.dir.path(), ".plans/tasks/none.md", "done");
  ASSERT_FALSE(missing);
  // A missing file in a valid place is reported as a failed read, not as NotFound.
  EXPECT_EQ(missing.error().kind, Error::Kind::Io);
  // The byte E9 is an accented e in Latin-1. In UTF-8 it opens a three-byte sequence, and the
  // newline after it can't continue one, so the text is invalid.
  repo.dir.write(".plans/tasks/latin1.md", "---\nstatus: todo\ntitle: caf\xE9\n---\n");
  auto latin1 = status::set_item_status(repo.dir.path(), ".plans/tasks/latin1.md", "done");
  ASSERT_FALSE(latin1);
  EXPECT_NE(latin1.error().text.find("stream did not contain valid UTF-8"), std::string::npos);
}

// A folder that refuses new files (POSIX: a read-only folder) stops the temporary file;
// a target that refuses to be replaced (Windows: a read-only file) stops the rename.
// Either way the item stays as it was, no temporary file is left, and the error is
// the platform's.
TEST(SetItemStatus, ReadOnlyFileOrFolderLeavesTheFile) {
  // Runs the same scenario twice with a fresh repository, once per refused operation, so that one
  // round can't leave files behind for the other.
  for (os::FaultOp refused : {os::FaultOp::Open, os::FaultOp::Rename}) {
    SCOPED_TRACE(refused == os::FaultOp::Open ? "the folder refuses new files" : "the file refuses to be replaced");
    Repo repo;
    const std::string text = "---\nid: TASK-0006\nstatus: todo\n---\n";
    const auto file = repo.dir.write(".plans/tasks/TASK-0006.md", text);
    // The injected fault and the search for leftovers both look at this folder.
    const auto folder = file.parent_path();
    {
      // The fault lasts only for this inner block, so the checks after it read the folder
      // normally.
      ScopedFaults faults([&](os::FaultOp op, const std::filesystem::path& path) -> std::optional<os::SysError> {
        // Depth 1 means directly inside the tasks folder. Operations elsewhere in the repository
        // go through, so the call gets as far as writing.
        if (op == refused && depth_below(path, folder) == 1u) return access_denied();
        return std::nullopt;
      });
      auto item = status::set_item_status(repo.dir.path(), ".plans/tasks/TASK-0006.md", "done");
      ASSERT_FALSE(item);
      EXPECT_EQ(item.error().kind, Error::Kind::Io);
      // Access denied is error 5 on Windows and 13 on POSIX. Only the end of the message is
      // compared, because the wording before it differs between systems.
      const std::string code = os::WINDOWS_PATHS ? "(os error 5)" : "(os error 13)";
      EXPECT_TRUE(item.error().text.ends_with(code)) << item.error().text;
    }
    EXPECT_EQ(repo.dir.read(".plans/tasks/TASK-0006.md"), text);
    auto listed = os::list_dir(folder);
    ASSERT_TRUE(listed);
    // The full name of the temporary file isn't assumed; the suffix is enough to recognise one.
    for (const auto& entry : *listed)
      EXPECT_FALSE(os::path_to_display_string(entry.name).ends_with(".tavrel-tmp")) << "a temporary file was left";
  }
}

TEST(SetItemApproval, ByIdsNumericAndWords) {
  Repo repo;
  // The file names carry no id on purpose, so the items can be found only through the id in their
  // front matter.
  repo.dir.write(".plans/features/a.md", "---\nid: FEAT-0007\nstatus: planned\n---\n");
  repo.dir.write(".plans/features/b.md", "---\nid: FEAT-brave-otter-7K2M\nstatus: proposed\nfix: x\n---\n");
  // Ids match without regard to case, and numeric ones by value, so "feat-7" finds FEAT-0007. The
  // returned items follow the order of the targets.
  auto items = status::set_item_approval(repo.dir.path(), {"feat-7", "feat-brave-otter-7k2m"}, true);
  ASSERT_TRUE(items) << items.error().text;
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].path, ".plans/features/a.md");
  EXPECT_EQ((*items)[1].path, ".plans/features/b.md");
  EXPECT_EQ(repo.dir.read(".plans/features/a.md"),
            "---\nid: FEAT-0007\nstatus: planned\napproved: yes\napproved-on: 2031-02-03\nupdated: 2031-02-03\n---\n");
  // The unrelated fix line stays. The approval lines come after it, and the status is not changed
  // by approving.
  EXPECT_EQ(repo.dir.read(".plans/features/b.md"),
            "---\nid: FEAT-brave-otter-7K2M\nstatus: proposed\nfix: x\napproved: yes\napproved-on: 2031-02-03\n"
            "updated: 2031-02-03\n---\n");
  EXPECT_EQ((*items)[0].approved, TriState::Yes);
  EXPECT_EQ((*items)[0].approved_on, "2031-02-03");
}

TEST(SetItemApproval, RevokeRemovesApprovedOnThenApproveAddsIt) {
  Repo repo;
  repo.dir.write(".plans/bugs/BUG-0001-x/README.md",
                 "---\r\nid: BUG-0001\r\nstatus: open\r\napproved: yes\r\napproved-on: 2020-01-01\r\n---\r\nbody\r\n");
  // Revoking turns approved into "no" where it stands and removes the approved-on line, as a date
  // without an approval would contradict it.
  ASSERT_TRUE(status::set_item_approval(repo.dir.path(), {".plans/bugs/BUG-0001-x/README.md"}, false));
  EXPECT_EQ(repo.dir.read(".plans/bugs/BUG-0001-x/README.md"),
            "---\r\nid: BUG-0001\r\nstatus: open\r\napproved: no\nupdated: 2031-02-03\n---\r\nbody\r\n");
  // The second call finds the same file by id. Its updated line already exists, yet approved-on
  // goes above it, right below approved.
  ASSERT_TRUE(status::set_item_approval(repo.dir.path(), {"BUG-1"}, true));
  EXPECT_EQ(
      repo.dir.read(".plans/bugs/BUG-0001-x/README.md"),
      "---\r\nid: BUG-0001\r\nstatus: open\r\napproved: yes\napproved-on: 2031-02-03\nupdated: 2031-02-03\n---\r\n"
      "body\r\n");
}

TEST(SetItemApproval, RevokingNeverApprovedItemAddsNo) {
  Repo repo;
  repo.dir.write(".plans/tasks/t.md", "---\nid: TASK-0001\nstatus: todo\n---\n");
  // An item without an approved line gets an explicit "no" and a new date; approved-on is not
  // written, since there is no approval to date.
  ASSERT_TRUE(status::set_item_approval(repo.dir.path(), {".plans/tasks/t.md"}, false));
  EXPECT_EQ(repo.dir.read(".plans/tasks/t.md"),
            "---\nid: TASK-0001\nstatus: todo\napproved: no\nupdated: 2031-02-03\n---\n");
}

TEST(SetItemApproval, MarkdownExtensionTargetIsAPathToo) {
  Repo repo;
  repo.dir.write(".plans/features/idea.markdown", "---\nid: FEAT-0011\nstatus: planned\n---\n");
  // The target can be a path or an id. The ending ".markdown" marks it as a path, and so does an
  // upper-case ".MD"; neither may end up being searched for as an id.
  auto items = status::set_item_approval(repo.dir.path(), {".plans/features/idea.markdown"}, true);
  ASSERT_TRUE(items) << items.error().text;
  EXPECT_EQ(items->at(0).approved, TriState::Yes);
  repo.dir.write(".plans/features/UP.MD", "---\nid: FEAT-0012\nstatus: planned\n---\n");
  EXPECT_TRUE(status::set_item_approval(repo.dir.path(), {".plans/features/UP.MD"}, true));
}

TEST(SetItemApproval, UnknownIdFailsAndEarlierTargetsStayChanged) {
  Repo repo;
  repo.dir.write(".plans/tasks/t.md", "---\nid: TASK-0001\n---\n");
  // Targets are handled one after the other and nothing is undone. The first is already approved
  // on disk when the second fails, although the caller gets only the error.
  auto items = status::set_item_approval(repo.dir.path(), {"TASK-1", "FEAT-nope-nope-2222"}, true);
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().kind, Error::Kind::NotFound);
  EXPECT_EQ(items.error().text, "No item has the id “FEAT-nope-nope-2222”.");
  EXPECT_EQ(repo.dir.read(".plans/tasks/t.md"),
            "---\nid: TASK-0001\napproved: yes\napproved-on: 2031-02-03\nupdated: 2031-02-03\n---\n");
  // A ".md" target that names no file is looked up as an id, and named as given.
  auto missing = status::set_item_approval(repo.dir.path(), {".plans/tasks/none.md"}, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No item has the id “.plans/tasks/none.md”.");
  // A target that leaves the repository is refused as a path and doesn't fall back to the search
  // by id.
  auto outside = status::set_item_approval(repo.dir.path(), {"../up.md"}, true);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text, "“../up.md” isn't a path inside the repo");
}

// ---------------------------------------------------------------- edits that must read back

namespace {

// One call on a scratch repository: the file before, the call, its result and the file after.
enum class Call { Status, Approve, Revoke };

// The rows below fill these members by position, so their order must not change. A refused row
// repeats the same text in before and after, which makes the test prove that the file wasn't
// touched.
struct FileCase {
  const char* name;
  const char* path;  // repository-relative
  std::string before;
  Call call;
  std::string argument;  // the status, or the approval target (a path or an id)
  std::string error;     // empty: success
  std::string after;
};

// Gives the three calls one result type: the single item from a status change is wrapped in a
// vector, as the approval call returns a list.
Result<std::vector<Item>> run_call(const Repo& repo, const FileCase& c) {
  switch (c.call) {
    case Call::Status: {
      auto item = status::set_item_status(repo.dir.path(), c.path, c.argument);
      // The error has to be moved out and wrapped again, because the two result types differ.
      if (!item) return error::fail(std::move(item.error()));
      return std::vector<Item>{std::move(*item)};
    }
    case Call::Approve:
      return status::set_item_approval(repo.dir.path(), {c.argument}, true);
    // Leaves the switch for the final return, which is the revoke. A value added to Call needs its
    // own case, or it would be run as a revoke too.
    case Call::Revoke:
      break;
  }
  return status::set_item_approval(repo.dir.path(), {c.argument}, false);
}

// Follows directly after a path, hence the leading colon. It is a std::string and not a literal,
// so that the rows can join it to their text with a plus sign.
const std::string UNSAFE = ": its front matter is written in a form this program can't edit safely.";

}  // namespace

class FrontMatterEdits : public ::testing::TestWithParam<FileCase> {};

// One body serves both tables: an empty error in the row means that the call has to succeed.
TEST_P(FrontMatterEdits, ByteForByte) {
  const FileCase& c = GetParam();
  Repo repo;
  repo.dir.write(c.path, c.before);
  auto result = run_call(repo, c);
  if (c.error.empty()) {
    // Doesn't stop the test, so after an unexpected failure the file comparison below still runs
    // and shows what was written.
    EXPECT_TRUE(result) << c.name << ": " << result.error().text;
  } else {
    // Has to stop here, because the next line reads the error, which a successful result doesn't
    // have.
    ASSERT_FALSE(result) << c.name << " reported success";
    EXPECT_EQ(result.error().text, c.error) << c.name;
  }
  // Checked for refused calls as well: reporting the error is not enough, the file must also be
  // unchanged.
  EXPECT_EQ(repo.dir.read(c.path), c.after) << c.name;
}

// Mostly front matter that can be parsed, but where changing or adding one line would go wrong. In
// "status : proposed" the key isn't followed directly by its colon; in "note: 'a" the next line
// looks like a status, but belongs to the quoted note; replacing "&s planned" would leave "*s"
// pointing at nothing. The rows with the shorter message hold front matter that can't be read at
// all, such as a repeated id. The last row isn't an item, so it fails before its front matter
// matters.
INSTANTIATE_TEST_SUITE_P(
    Refused, FrontMatterEdits,
    ::testing::Values(
        FileCase{"flow map", ".plans/features/FEAT-0001.md",
                 "---\n{id: FEAT-0001, type: feature, status: proposed}\n---\n# Login\n", Call::Status, "done",
                 "Couldn't change the status of .plans/features/FEAT-0001.md" + UNSAFE,
                 "---\n{id: FEAT-0001, type: feature, status: proposed}\n---\n# Login\n"},
        FileCase{"flow map approved by id", ".plans/bugs/BUG-0001.md",
                 "---\n{id: BUG-0001, type: bug, status: open}\n---\n", Call::Approve, "BUG-0001",
                 "Couldn't approve .plans/bugs/BUG-0001.md" + UNSAFE,
                 "---\n{id: BUG-0001, type: bug, status: open}\n---\n"},
        FileCase{"flow map revoked by id", ".plans/bugs/BUG-0001.md",
                 "---\n{id: BUG-0001, approved: yes, approved-on: 2020-01-01}\n---\n", Call::Revoke, "bug-1",
                 "Couldn't revoke the approval of .plans/bugs/BUG-0001.md" + UNSAFE,
                 "---\n{id: BUG-0001, approved: yes, approved-on: 2020-01-01}\n---\n"},
        FileCase{"quoted key", ".plans/features/FEAT-0002.md", "---\nid: FEAT-0002\n\"status\": proposed\n---\n",
                 Call::Status, "done", "Couldn't change the status of .plans/features/FEAT-0002.md" + UNSAFE,
                 "---\nid: FEAT-0002\n\"status\": proposed\n---\n"},
        FileCase{"space before the colon", ".plans/features/FEAT-0003.md",
                 "---\nid: FEAT-0003\nstatus : proposed\n---\n", Call::Status, "planned",
                 "Couldn't change the status of .plans/features/FEAT-0003.md" + UNSAFE,
                 "---\nid: FEAT-0003\nstatus : proposed\n---\n"},
        FileCase{"key line inside a quoted value", ".plans/bugs/BUG-0004.md",
                 "---\nid: BUG-0004\nnote: 'a\nstatus: open'\n---\n", Call::Status, "fixed",
                 "Couldn't change the status of .plans/bugs/BUG-0004.md" + UNSAFE,
                 "---\nid: BUG-0004\nnote: 'a\nstatus: open'\n---\n"},
        FileCase{"colon inside the key", ".plans/tasks/TASK-0005.md", "---\nid: TASK-0005\nstatus:x: y\n---\n",
                 Call::Status, "todo", "Couldn't change the status of .plans/tasks/TASK-0005.md" + UNSAFE,
                 "---\nid: TASK-0005\nstatus:x: y\n---\n"},
        FileCase{"null document", ".plans/tasks/TASK-0006.md", "---\n~\n---\n# Six\n", Call::Status, "done",
                 "Couldn't change the status of .plans/tasks/TASK-0006.md" + UNSAFE, "---\n~\n---\n# Six\n"},
        FileCase{"indented mapping", ".plans/tasks/TASK-0007.md", "---\n  id: TASK-0007\n  status: todo\n---\n",
                 Call::Status, "done", "Couldn't change the status of .plans/tasks/TASK-0007.md" + UNSAFE,
                 "---\n  id: TASK-0007\n  status: todo\n---\n"},
        FileCase{"byte-order mark after the opening line", ".plans/tasks/TASK-0008.md",
                 "---\n\xEF\xBB\xBFstatus: todo\n---\n# Eight\n", Call::Status, "done",
                 "Couldn't change the status of .plans/tasks/TASK-0008.md" + UNSAFE,
                 "---\n\xEF\xBB\xBFstatus: todo\n---\n# Eight\n"},
        FileCase{"anchored status", ".plans/features/FEAT-0009.md",
                 "---\nid: FEAT-0009\nstatus: &s planned\nwas: *s\n---\n", Call::Status, "partial",
                 "Couldn't change the status of .plans/features/FEAT-0009.md" + UNSAFE,
                 "---\nid: FEAT-0009\nstatus: &s planned\nwas: *s\n---\n"},
        FileCase{"lone carriage return", ".plans/bugs/BUG-0010.md", "---\nid: BUG-0010\nnote: a\rstatus: open\n---\n",
                 Call::Status, "confirmed", "Couldn't change the status of .plans/bugs/BUG-0010.md" + UNSAFE,
                 "---\nid: BUG-0010\nnote: a\rstatus: open\n---\n"},
        FileCase{"line separator", ".plans/bugs/BUG-0011.md",
                 "---\nid: BUG-0011\nnote: a\xE2\x80\xA8status: open\n---\n", Call::Status, "confirmed",
                 "Couldn't change the status of .plans/bugs/BUG-0011.md" + UNSAFE,
                 "---\nid: BUG-0011\nnote: a\xE2\x80\xA8status: open\n---\n"},
        FileCase{"unindented continuation", ".plans/bugs/BUG-0012.md",
                 "---\nid: BUG-0012\nstatus: \"open\nnow\"\n---\n", Call::Status, "fixed",
                 "Couldn't change the status of .plans/bugs/BUG-0012.md" + UNSAFE,
                 "---\nid: BUG-0012\nstatus: \"open\nnow\"\n---\n"},
        FileCase{"column-0 comment in a list", ".plans/bugs/BUG-0013.md",
                 "---\nid: BUG-0013\nstatus: open\nfix:\n  - a\n# note\n  - b\n---\n", Call::Status, "verified",
                 "Couldn't change the status of .plans/bugs/BUG-0013.md" + UNSAFE,
                 "---\nid: BUG-0013\nstatus: open\nfix:\n  - a\n# note\n  - b\n---\n"},
        FileCase{"unreadable front matter", ".plans/bugs/BUG-0014.md",
                 "---\nid: BUG-0014\nstatus: open\ntitle: Fix login:\n---\n", Call::Status, "fixed",
                 "Couldn't change the status of .plans/bugs/BUG-0014.md: its front matter can't be read.",
                 "---\nid: BUG-0014\nstatus: open\ntitle: Fix login:\n---\n"},
        FileCase{"unreadable front matter approved by path", ".plans/bugs/BUG-0015.md",
                 "---\nid: BUG-0015\nid: BUG-0015\n---\n", Call::Approve, ".plans/bugs/BUG-0015.md",
                 "Couldn't approve .plans/bugs/BUG-0015.md: its front matter can't be read.",
                 "---\nid: BUG-0015\nid: BUG-0015\n---\n"},
        FileCase{"a spec isn't an item", "spec.md", "---\ntitle: Shop\n---\n# Shop\n", Call::Approve, "spec.md",
                 "spec.md isn't inside a tavrel folder.", "---\ntitle: Shop\n---\n# Shop\n"}));

// Edits that must succeed and keep their surroundings. The spaces before a comment are kept as
// they are, so it moves by one column when "no" becomes "yes". In that row the rewritten line
// loses its carriage return, while the closing line keeps its own. In the last row the blank line
// belongs to the block text of fix, so the new lines have to go after "second" and not into the
// gap.
INSTANTIATE_TEST_SUITE_P(
    Kept, FrontMatterEdits,
    ::testing::Values(
        FileCase{"comments on the edited keys", ".plans/features/FEAT-0020.md",
                 "---\nid: FEAT-0020\nstatus: proposed   # PM owns this\nimplementation: none  # set by the app\n"
                 "updated: 2020-01-01     # YYYY-MM-DD\n---\n",
                 Call::Status, "done", "",
                 "---\nid: FEAT-0020\nstatus: done   # PM owns this\nimplementation: done  # set by the app\n"
                 "updated: 2031-02-03     # YYYY-MM-DD\n---\n"},
        FileCase{"comment on approved", ".plans/tasks/TASK-0021.md",
                 "---\nid: TASK-0021\napproved: no            # no | yes\r\n---\r\n", Call::Approve, "TASK-21", "",
                 "---\nid: TASK-0021\napproved: yes            # no | yes\napproved-on: 2031-02-03\n"
                 "updated: 2031-02-03\n---\r\n"},
        FileCase{"approved after a block scalar with a blank line", ".plans/bugs/BUG-0022.md",
                 "---\nid: BUG-0022\nstatus: open\nfix: |\n  first\n\n  second\n---\n", Call::Approve,
                 ".plans/bugs/BUG-0022.md", "",
                 "---\nid: BUG-0022\nstatus: open\nfix: |\n  first\n\n  second\napproved: yes\n"
                 "approved-on: 2031-02-03\nupdated: 2031-02-03\n---\n"}));
