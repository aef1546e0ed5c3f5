/*
 * Feeds small items and temporary repositories to the staging functions and compares verdicts,
 * review diffs and message texts exactly. The table-driven suites hand check_item_edit a base and
 * a proposal, or check_item_consistency one text, and an unset expected message means the text is
 * accepted. The remaining tests go through stage_write, which fills a StagingMap keyed by path,
 * and pass that map on to diff_staged. Order matters in those: the first staging of a path fixes
 * the base that later stagings and reviews are measured against, so disk files are written before
 * staging and disturbed only afterwards.
 */
#include "core/src/ai/staging.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// The front text has to end in a newline, or the closing `---` would join its last key.
// item("type: task\n") gives "---\ntype: task\n---\nBody.\n". The default body holds no checkbox,
// so cases about keys can't be refused by the checklist rule.
std::string item(std::string_view front, std::string_view body = "Body.\n") {
  return "---\n" + std::string(front) + "---\n" + std::string(body);
}

// The refusal texts are compared whole, so a change of wording or punctuation must be made here
// too. This one is also expected when a new file arrives with `approved: yes`, and when an
// approved base becomes unreadable.
const std::string APPROVED_ALTERED =
    "Rejected: the change alters `approved`. Only people approve items; leave `approved` and `approved-on` exactly as "
    "they are.";
// Expected only while `approved` itself keeps its meaning; when both keys change, the text for
// `approved` is the one returned.
const std::string APPROVED_ON_ALTERED =
    "Rejected: the change alters `approved-on`. Only people approve items; leave `approved` and `approved-on` "
    "exactly as they are.";
// Names no type, because the box rule also holds for text that has no front matter, such as a
// plain spec.
const std::string BOX_TICKED =
    "Rejected: this item isn't approved for implementation, so no checklist box may be checked. Ask the user to "
    "approve it first.";
// The limit itself is still allowed: `planned` passes, while `in-progress`, `partial` and
// `dropped` are past it.
const std::string FEATURE_STATUS =
    "Rejected: this feature isn't approved for implementation, so its status can't move past `planned`.";
// Moving a bug from `open` to `confirmed` passes; `fixed` is the first refused step tried below.
const std::string BUG_STATUS =
    "Rejected: this bug isn't approved for implementation, so its status can't move past `confirmed`.";
// For a task the limit is also the status that TASK starts with, so `in-progress` is already one
// step too far.
const std::string TASK_STATUS =
    "Rejected: this task isn't approved for implementation, so its status can't move past `todo`.";
// Expected when a proposal can't be parsed and its base could be, or when there is no base. An
// approved base gets APPROVED_ALTERED instead.
const std::string UNREADABLE =
    "Rejected: the change leaves the front matter unreadable, so it can't be checked. Keep the YAML between the "
    "`---` lines valid.";

// These three start unapproved, with a status inside the limit and the progress keys at `none` or
// `no`, so a case can move one key and know which rule answered. Each ends in a newline so that
// further keys can be appended, as in TASK + "approved-on: ...".
const std::string FEATURE = "type: feature\nstatus: proposed\nimplementation: none\napproved: no\n";
const std::string BUG = "type: bug\nstatus: open\nfix: none\nverified: no\napproved: no\n";
const std::string TASK = "type: task\nstatus: todo\ndone: no\napproved: no\n";
// One of three boxes is ticked, which leaves room to raise, keep or lower the count in a proposal.
const std::string BOXES = "- [ ] one\n- [x] two\n- [ ] three\n";

// One edit and its expected verdict. The struct owns its texts, so the views that the test takes
// of them stay valid during the call.
struct EditCase {
  const char* name;
  // Unset stands for a file that doesn't exist yet, which differs from a base that is present
  // without front matter.
  std::optional<std::string> base;
  std::string proposed;
  std::optional<std::string> refusal;  // none: accepted
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EditCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

// Empty on purpose: it only ties the parameter type to the suite name, so that several
// instantiations can share the one test body.
class ItemEditGuard : public ::testing::TestWithParam<EditCase> {};

TEST_P(ItemEditGuard, Verdict) {
  const EditCase& c = GetParam();
  std::optional<std::string_view> base;
  // The view points into the parameter's own string, so nothing is copied and the absent case
  // stays distinct from an empty text.
  if (c.base) base = *c.base;
  const staging::Verdict verdict = staging::check_item_edit(base, c.proposed);
  if (c.refusal) {
    // An ASSERT, because the next line reads error(), which mustn't be reached when the verdict
    // holds a success.
    ASSERT_FALSE(verdict.has_value());
    EXPECT_EQ(verdict.error(), *c.refusal);
  } else {
    // The streamed part is evaluated only when the expectation fails, so error() isn't called on
    // an accepted verdict.
    EXPECT_TRUE(verdict.has_value()) << verdict.error();
  }
}

// Approval is compared by meaning, not by spelling: `yes` equals `Yes`, and `no` equals `No`,
// `false` and the quoted "no". Dropping an existing `approved: no` line still counts as altering
// it, while a new file may leave the key out. A new file may not carry `approved-on` at all, not
// even an empty one. Once the base says yes, the other rules stand aside: the last case goes from
// one ticked box to three and from `planned` to `done`.
INSTANTIATE_TEST_SUITE_P(
    Approval, ItemEditGuard,
    ::testing::Values(
        EditCase{"YesToCapitalYesPasses", item("type: task\napproved: yes\n"), item("type: task\napproved: Yes\n"),
                 std::nullopt},
        EditCase{"NoToCapitalNoPasses", item(TASK), item("type: task\nstatus: todo\ndone: no\napproved: No\n"),
                 std::nullopt},
        EditCase{"RemovedNoLineRefused", item(TASK), item("type: task\nstatus: todo\ndone: no\n"), APPROVED_ALTERED},
        EditCase{"NoToYesRefused", item(TASK), item("type: task\nstatus: todo\ndone: no\napproved: yes\n"),
                 APPROVED_ALTERED},
        EditCase{"BooleanFalseForNoPasses", item(TASK), item("type: task\nstatus: todo\ndone: no\napproved: false\n"),
                 std::nullopt},
        EditCase{"ApprovedOnAddedRefused", item(TASK), item(TASK + "approved-on: 2026-01-02\n"), APPROVED_ON_ALTERED},
        EditCase{"ApprovedOnChangedRefused", item("type: task\napproved: yes\napproved-on: 2026-01-02\n"),
                 item("type: task\napproved: yes\napproved-on: 2026-01-03\n"), APPROVED_ON_ALTERED},
        EditCase{"BothChangedNamesApprovedFirst", item(TASK),
                 item("type: task\nstatus: todo\ndone: no\napproved: yes\napproved-on: 2026-01-02\n"),
                 APPROVED_ALTERED},
        EditCase{"MissingFromBothPasses", item("title: Notes\n"), item("title: Notes\n", "More text.\n"), std::nullopt},
        EditCase{"NewFileApprovedFalsePasses", std::nullopt, item("type: task\napproved: false\n"), std::nullopt},
        EditCase{"NewFileApprovedNoPasses", std::nullopt, item("type: task\napproved: \"no\"\n"), std::nullopt},
        EditCase{"NewFileWithoutApprovalPasses", std::nullopt, item("type: task\n"), std::nullopt},
        EditCase{"NewFileApprovedYesRefused", std::nullopt, item("type: task\napproved: yes\n"), APPROVED_ALTERED},
        EditCase{"NewFileAnyApprovedOnRefused", std::nullopt, item("type: task\napproved: no\napproved-on: \"\"\n"),
                 APPROVED_ON_ALTERED},
        EditCase{"ApprovedItemChangesFreely", item("type: feature\nstatus: planned\napproved: yes\n", BOXES),
                 item("type: feature\nstatus: done\nimplementation: done\napproved: yes\n",
                      "- [x] one\n- [x] two\n- [x] three\n"),
                 std::nullopt}),
    [](const ::testing::TestParamInfo<EditCase>& param_info) { return std::string(param_info.param.name); });

// The rule compares how many boxes are ticked, not which ones. From the one tick in BOXES, two
// ticks are refused, but unticking `two` while ticking `one` leaves the count at one and passes. A
// new file is measured from zero, so its first ticked box is refused, and a missing `approved` key
// counts as not approved.
INSTANTIATE_TEST_SUITE_P(
    Checklist, ItemEditGuard,
    ::testing::Values(EditCase{"UnapprovedTicksOneMoreRefused", item(TASK, BOXES),
                               item(TASK, "- [x] one\n- [x] two\n- [ ] three\n"), BOX_TICKED},
                      EditCase{"NoApprovedKeyTicksRefused", item("type: task\n", BOXES),
                               item("type: task\n", "- [x] one\n- [x] two\n- [ ] three\n"), BOX_TICKED},
                      EditCase{"UntickOneTickAnotherPasses", item(TASK, BOXES),
                               item(TASK, "- [x] one\n- [ ] two\n- [ ] three\n"), std::nullopt},
                      EditCase{"UntickingPasses", item(TASK, BOXES), item(TASK, "- [ ] one\n- [ ] two\n- [ ] three\n"),
                               std::nullopt},
                      EditCase{"SpecWithoutFrontMatterRefused", std::string("# Spec\n\n- [ ] goal\n"),
                               std::string("# Spec\n\n- [x] goal\n"), BOX_TICKED},
                      EditCase{"NewFileWithTickedBoxRefused", std::nullopt,
                               item("type: task\n", "- [x] done already\n"), BOX_TICKED}),
    [](const ::testing::TestParamInfo<EditCase>& param_info) { return std::string(param_info.param.name); });

// A status is refused when it changes to a listed word beyond the limit of its type. Case is
// ignored, so `done` to `Done` is no change and passes even past the limit. Removing the key
// passes, and so does a word outside the list such as `blocked`. A status that was absent before
// counts as changed when it appears. The type comes from the proposal, or from the base if the
// proposal has none; an unknown type such as `epic` on both sides has no limit.
INSTANTIATE_TEST_SUITE_P(
    Status, ItemEditGuard,
    ::testing::Values(
        EditCase{"FeatureToInProgressRefused", item(FEATURE),
                 item("type: feature\nstatus: in-progress\nimplementation: none\napproved: no\n"), FEATURE_STATUS},
        EditCase{"FeatureToDroppedRefused", item(FEATURE),
                 item("type: feature\nstatus: dropped\nimplementation: none\napproved: no\n"), FEATURE_STATUS},
        EditCase{"FeatureToPlannedAnyCasePasses", item(FEATURE),
                 item("type: feature\nstatus: PlAnNeD\nimplementation: none\napproved: no\n"), std::nullopt},
        EditCase{"UnchangedStatusPastLimitPasses", item("type: feature\nstatus: done\napproved: no\n"),
                 item("type: feature\nstatus: Done\napproved: no\n", "Edited.\n"), std::nullopt},
        EditCase{"RemovedStatusPasses", item(FEATURE), item("type: feature\nimplementation: none\napproved: no\n"),
                 std::nullopt},
        EditCase{"WordOutsideTheListPasses", item(FEATURE),
                 item("type: feature\nstatus: blocked\nimplementation: none\napproved: no\n"), std::nullopt},
        EditCase{"StatusAddedPastLimitRefused", item("type: task\napproved: no\n"),
                 item("type: task\nstatus: done\napproved: no\n"), TASK_STATUS},
        EditCase{"BugToFixedRefused", item(BUG),
                 item("type: bug\nstatus: fixed\nfix: none\nverified: no\napproved: no\n"), BUG_STATUS},
        EditCase{"BugToConfirmedPasses", item(BUG),
                 item("type: bug\nstatus: confirmed\nfix: none\nverified: no\napproved: no\n"), std::nullopt},
        EditCase{"TaskToInProgressRefused", item(TASK),
                 item("type: task\nstatus: in-progress\ndone: no\napproved: no\n"), TASK_STATUS},
        EditCase{"NewFileStatusPastLimitRefused", std::nullopt, item("type: feature\nstatus: partial\n"),
                 FEATURE_STATUS},
        EditCase{"TypeTakenFromBaseWhenProposalHasNone", item(TASK), item("status: done\ndone: no\napproved: no\n"),
                 TASK_STATUS},
        EditCase{"NoKnownTypeAccepted", item("type: epic\nstatus: todo\n"), item("type: epic\nstatus: done\n"),
                 std::nullopt}),
    [](const ::testing::TestParamInfo<EditCase>& param_info) { return std::string(param_info.param.name); });

// Changing the type in the same edit must not free the status from the base's rule.
INSTANTIATE_TEST_SUITE_P(
    TypeChange, ItemEditGuard,
    ::testing::Values(EditCase{"TaskToBugMarkedDoneRefused", item(TASK),
                               item("type: bug\nstatus: done\ndone: no\napproved: no\n"), TASK_STATUS},
                      EditCase{"BugToTaskMarkedFixedRefused", item(BUG),
                               item("type: task\nstatus: fixed\nfix: none\nverified: no\napproved: no\n"), BUG_STATUS},
                      EditCase{"TaskToUnknownTypeMarkedDoneRefused", item(TASK),
                               item("type: epic\nstatus: done\ndone: no\napproved: no\n"), TASK_STATUS},
                      EditCase{"TaskToFeatureMarkedDoneRefusedAsFeature", item(TASK),
                               item("type: feature\nstatus: done\ndone: no\napproved: no\n"), FEATURE_STATUS},
                      EditCase{"TaskToBugStillOpenPasses", item(TASK),
                               item("type: bug\nstatus: open\ndone: no\napproved: no\n"), std::nullopt}),
    [](const ::testing::TestParamInfo<EditCase>& param_info) { return std::string(param_info.param.name); });

// Unapproved items can't advance `fix`, `verified`, `implementation` or `done`. Values are read
// before they are compared: an added `verified: false` means `no` and passes, while `true` is
// refused and reported as `yes`, and `Partial` is reported as `partial`. Removing a key or keeping
// an advanced value passes. In the refused bug cases the status stays `open`, so the status rule
// can't be the one that answers.
INSTANTIATE_TEST_SUITE_P(
    Progress, ItemEditGuard,
    ::testing::Values(
        EditCase{"BugVerifiedBooleanFalsePasses", item("type: bug\nstatus: open\napproved: no\n"),
                 item("type: bug\nstatus: open\nverified: false\napproved: no\n"), std::nullopt},
        EditCase{"BugFixToFixedRefused", item(BUG),
                 item("type: bug\nstatus: open\nfix: fixed\nverified: no\napproved: no\n"),
                 "Rejected: this bug isn't approved for implementation, so `fix` can't change to `fixed`."},
        EditCase{"BugVerifiedToYesRefused", item(BUG),
                 item("type: bug\nstatus: open\nfix: none\nverified: true\napproved: no\n"),
                 "Rejected: this bug isn't approved for implementation, so `verified` can't change to `yes`."},
        EditCase{"FeatureImplementationPartialRefused", item(FEATURE),
                 item("type: feature\nstatus: proposed\nimplementation: Partial\napproved: no\n"),
                 "Rejected: this feature isn't approved for implementation, so `implementation` can't change to "
                 "`partial`."},
        EditCase{"TaskDoneYesRefused", item(TASK), item("type: task\nstatus: todo\ndone: yes\napproved: no\n"),
                 "Rejected: this task isn't approved for implementation, so `done` can't change to `yes`."},
        EditCase{"RemovedKeyPasses", item(BUG), item("type: bug\nstatus: open\nverified: no\napproved: no\n"),
                 std::nullopt},
        EditCase{"UnchangedValuePastResetPasses", item("type: feature\nimplementation: partial\napproved: no\n"),
                 item("type: feature\nimplementation: partial\napproved: no\n", "Edited.\n"), std::nullopt},
        EditCase{"NewTaskDoneYesRefused", std::nullopt, item("type: task\nstatus: todo\ndone: yes\n"),
                 "Rejected: this task isn't approved for implementation, so `done` can't change to `yes`."}),
    [](const ::testing::TestParamInfo<EditCase>& param_info) { return std::string(param_info.param.name); });

// Front matter that can't be read as YAML hides whatever it says from every check.
INSTANTIATE_TEST_SUITE_P(
    UnreadableFrontMatter, ItemEditGuard,
    ::testing::Values(EditCase{"ProposalBreaksReadableBaseRefused", item("type: task\nstatus: todo\n"),
                               item("type: task\nstatus: done\ndone: no\ntitle: [unclosed\n"), UNREADABLE},
                      EditCase{"NewFileUnreadableRefused", std::nullopt,
                               item("type: task\nstatus: done\ntitle: [unclosed\n"), UNREADABLE},
                      EditCase{"BaseAlreadyUnreadableMayStaySo", item("type: task\ntitle: [unclosed\n"),
                               item("type: task\ntitle: [unclosed\n", "Edited.\n"), std::nullopt},
                      EditCase{"MendedFromUnreadableIsChecked", item("type: task\ntitle: [unclosed\n"),
                               item("type: task\nstatus: done\ntitle: mended\n"), TASK_STATUS},
                      EditCase{"ApprovedBaseBrokenNamesApproved", item("type: task\napproved: yes\n"),
                               item("type: task\napproved: yes\ntitle: [unclosed\n"), APPROVED_ALTERED}),
    [](const ::testing::TestParamInfo<EditCase>& param_info) { return std::string(param_info.param.name); });

// One text is judged on its own here, with no base, so the question is whether its keys agree with
// each other rather than what an edit changed.
struct ConsistencyCase {
  const char* name;
  std::string text;
  std::optional<std::string> message;  // none: consistent
};

// Needed separately for this type, so that a failing case prints its name instead of the bytes of
// the struct.
void PrintTo(const ConsistencyCase& c, std::ostream* os) {
  *os << c.name;
}

// A second fixture class, since a parameterised fixture is bound to a single parameter type.
class ItemConsistency : public ::testing::TestWithParam<ConsistencyCase> {};

TEST_P(ItemConsistency, Verdict) {
  const ConsistencyCase& c = GetParam();
  const staging::Verdict verdict = staging::check_item_consistency(c.text);
  if (c.message) {
    // Stops here on an unexpected success, since error() below needs a verdict that holds a
    // refusal.
    ASSERT_FALSE(verdict.has_value());
    EXPECT_EQ(verdict.error(), *c.message);
  } else {
    EXPECT_TRUE(verdict.has_value()) << verdict.error();
  }
}

// Only one disagreement is reported. A bug with `status: open`, `fix: fixed` and `verified: yes`
// breaks two rules, and the message names `fix`. Where the status puts no demand on a key, the key
// can still demand a status: `blocked` tolerates nothing about `done`, but `done: yes` needs
// `status: done`. Missing keys, a missing type or status, and unreadable front matter give no
// message. Finished features and tasks also need their boxes ticked; the count is of open ones,
// with "are" for 2 and "is" for 1, and a box starting with `Dropped:` is left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemConsistency,
    ::testing::Values(
        ConsistencyCase{"VerifiedBugNeedsVerifiedYes", item("type: bug\nstatus: verified\nfix: fixed\nverified: no\n"),
                        "`status: verified` needs `verified: yes`, but it says `verified: no`."},
        ConsistencyCase{"FieldsInTableOrder", item("type: bug\nstatus: open\nfix: fixed\nverified: yes\n"),
                        "`status: open` needs `fix: none`, but it says `fix: fixed`."},
        ConsistencyCase{"MissingKeyIsNoInconsistency", item("type: bug\nstatus: verified\n"), std::nullopt},
        // The edge list's reading: a dropped task may say its work was done.
        ConsistencyCase{"DroppedTaskDoneYesConsistent", item("type: task\nstatus: dropped\ndone: yes\n"), std::nullopt},
        ConsistencyCase{"DroppedTaskDoneNoConsistent", item("type: task\nstatus: dropped\ndone: no\n"), std::nullopt},
        ConsistencyCase{"DroppedFeatureImplementationDoneConsistent",
                        item("type: feature\nstatus: dropped\nimplementation: done\n"), std::nullopt},
        ConsistencyCase{"DroppedFeaturePartialOutOfStep",
                        item("type: feature\nstatus: dropped\nimplementation: partial\n"),
                        "`status: dropped` needs `implementation: none`, but it says `implementation: partial`."},
        ConsistencyCase{"TodoTaskDoneYes", item("type: task\nstatus: todo\ndone: yes\n"),
                        "`status: todo` needs `done: no`, but it says `done: yes`."},
        ConsistencyCase{"ImplementationDoneNeedsDone",
                        item("type: feature\nstatus: in-progress\nimplementation: done\n"),
                        "`implementation: done` needs `status: done`, but it says `status: in-progress`."},
        ConsistencyCase{"VerifiedYesNeedsVerified", item("type: bug\nstatus: duplicate\nverified: yes\n"),
                        "`verified: yes` needs `status: verified`, but it says `status: duplicate`."},
        ConsistencyCase{"DoneYesNeedsDone", item("type: task\nstatus: blocked\ndone: yes\n"),
                        "`done: yes` needs `status: done`, but it says `status: blocked`."},
        ConsistencyCase{"DoneFeatureTwoOpenBoxes",
                        item("type: feature\nstatus: done\nimplementation: done\n", "- [x] a\n- [ ] b\n- [ ] c\n"),
                        "`status: done` needs every box checked, but 2 are still open."},
        ConsistencyCase{"DoneTaskOneOpenBox", item("type: task\nstatus: done\n", "- [ ] a\n- [x] b\n"),
                        "`status: done` needs every box checked, but 1 is still open."},
        ConsistencyCase{"DroppedBoxDoesNotCount", item("type: task\nstatus: done\n", "- [ ] Dropped: a\n- [x] b\n"),
                        std::nullopt},
        ConsistencyCase{"BugsHaveNoBoxRule", item("type: bug\nstatus: fixed\n", "- [ ] a\n"), std::nullopt},
        ConsistencyCase{"NoTypeConsistent", item("status: done\ndone: no\n", "- [ ] a\n"), std::nullopt},
        ConsistencyCase{"NoStatusConsistent", item("type: task\ndone: yes\n"), std::nullopt},
        ConsistencyCase{"UnreadableFrontMatterConsistent", item("type: task\nstatus: done\ntitle: [x\n", "- [ ] a\n"),
                        std::nullopt},
        ConsistencyCase{"StatusWordLowerCased", item("type: Task\nstatus: DONE\ndone: yes\n", "- [ ] a\n"),
                        "`status: done` needs every box checked, but 1 is still open."}),
    [](const ::testing::TestParamInfo<ConsistencyCase>& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------- staging

TEST(StageWrite, FirstStagingKeepsTheDiskTextByteForByte) {
  TempDir repo;
  // CRLF line ends make the test notice a base that was normalised on reading.
  const std::string disk = "---\r\ntype: task\r\nstatus: todo\r\n---\r\nText\r\n";
  repo.write(".plans/tasks/t.md", disk);
  StagingMap map;
  // The proposal drops the front matter altogether. That is accepted because the base has no
  // `approved` key to lose, and removing a status isn't an advance.
  ASSERT_TRUE(staging::stage_write(map, repo.path(), ".plans/tasks/t.md", "new text\n"));
  ASSERT_EQ(map.size(), 1u);
  const StagedFile& staged = map.at(".plans/tasks/t.md");
  EXPECT_EQ(staged.proposed, "new text\n");
  EXPECT_EQ(staged.base, disk);
  // A plain write leaves this mark unset; the tests that need it set it themselves.
  EXPECT_EQ(staged.new_item, std::nullopt);
}

TEST(StageWrite, LaterStagingsReplaceOnlyTheProposal) {
  TempDir repo;
  repo.write("spec.md", "first\n");
  StagingMap map;
  ASSERT_TRUE(staging::stage_write(map, repo.path(), "spec.md", "second\n"));
  // Changes the disk between the two stagings, so a base that was read again would show up as
  // "changed by someone".
  repo.write("spec.md", "changed by someone\n");
  // Set by hand to show that a later stage_write keeps what it doesn't replace. Assigning a whole
  // new StagedFile for the path would lose this mark along with the base.
  map.at("spec.md").new_item = StagedNewItem{".plans/tasks", ItemType::Task};
  ASSERT_TRUE(staging::stage_write(map, repo.path(), "spec.md", "third\n"));
  const StagedFile& staged = map.at("spec.md");
  EXPECT_EQ(staged.proposed, "third\n");
  EXPECT_EQ(staged.base, "first\n");
  EXPECT_EQ(staged.new_item, (StagedNewItem{".plans/tasks", ItemType::Task}));
}

TEST(StageWrite, UnreadableOrMissingFileHasNoBase) {
  TempDir repo;
  // In Latin-1 this byte is é, but followed by a newline it isn't valid UTF-8. The file exists and
  // still yields no base, the same result as for the missing one.
  repo.write("latin1.md", "caf\xE9\n");
  StagingMap map;
  ASSERT_TRUE(staging::stage_write(map, repo.path(), "latin1.md", "café\n"));
  ASSERT_TRUE(staging::stage_write(map, repo.path(), "missing.md", "text\n"));
  // Unset, not an empty string: an empty base would mean that a readable file with no text had
  // been there.
  EXPECT_EQ(map.at("latin1.md").base, std::nullopt);
  EXPECT_EQ(map.at("missing.md").base, std::nullopt);
}

TEST(StageWrite, RefusalStagesNothing) {
  TempDir repo;
  const std::string base = item(TASK, BOXES);
  repo.write("t.md", base);
  StagingMap map;
  // The base has one ticked box and this proposal has two, so the count rises and the edit is
  // refused.
  const staging::Verdict first = staging::stage_write(map, repo.path(), "t.md", item(TASK, "- [x] one\n- [x] two\n"));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), BOX_TICKED);
  // A refused first staging must not leave an entry behind, or the path would turn up in the
  // review.
  EXPECT_TRUE(map.empty());

  // Ticks nothing and loses boxes, so it is accepted. It gives the next refusal an earlier
  // proposal that has to survive.
  ASSERT_TRUE(staging::stage_write(map, repo.path(), "t.md", item(TASK, "- [ ] one\n")));
  const staging::Verdict second =
      staging::stage_write(map, repo.path(), "t.md", item("type: task\nstatus: done\napproved: no\n"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), TASK_STATUS);
  // The refused text must not overwrite the last accepted one, and the base stays the text that
  // was on disk at the first staging.
  EXPECT_EQ(map.at("t.md").proposed, item(TASK, "- [ ] one\n"));
  EXPECT_EQ(map.at("t.md").base, base);
}

TEST(StageWrite, RestagingIsCheckedAgainstTheFirstBase) {
  // Two small steps may not add up to what one step may not do.
  TempDir repo;
  // The base has two open boxes and no ticked one, so the limit for every later proposal of this
  // path is zero ticks.
  repo.write("t.md", item(TASK, "- [ ] a\n- [ ] b\n"));
  StagingMap map;
  // Removing box `b` passes because the number of ticked boxes stays at zero.
  ASSERT_TRUE(staging::stage_write(map, repo.path(), "t.md", item(TASK, "- [ ] a\n")));
  // Ticking the box that is left brings the count from zero in the base to one, which is refused
  // although the step before was accepted.
  const staging::Verdict v = staging::stage_write(map, repo.path(), "t.md", item(TASK, "- [x] a\n"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), BOX_TICKED);
}

TEST(StageWrite, PathOutsideTheRepositoryRefused) {
  TempDir repo;
  StagingMap map;
  const staging::Verdict v = staging::stage_write(map, repo.path(), "../outside.md", "text\n");
  ASSERT_FALSE(v);
  // The escapes are the UTF-8 bytes of curly quotation marks. A hex escape takes in every hex
  // digit that follows it, so these work only because a dot and a space come next.
  EXPECT_EQ(v.error(), "\xE2\x80\x9C../outside.md\xE2\x80\x9D isn't a path inside the repo");
  EXPECT_TRUE(map.empty());
}

TEST(StagingMap, OrderedByTheBytesOfThePath) {
  TempDir repo;
  StagingMap map;
  // Inserted out of order, so the order found below can only come from the map.
  for (const char* path : {"\xC3\xA9.md", "b.md", "a/z.md", "B.md", "a.md"}) {
    ASSERT_TRUE(staging::stage_write(map, repo.path(), path, "x\n"));
  }
  std::vector<std::string> order;
  for (const auto& [path, staged] : map) order.push_back(path);
  // Bytes are compared, not letters: `B` (0x42) comes before `a` (0x61), and `a.md` before
  // `a/z.md` because the dot (0x2E) is below the slash (0x2F). The UTF-8 é starts with 0xC3 and so
  // sorts after all ASCII, which needs the bytes to be compared as unsigned.
  EXPECT_EQ(order, (std::vector<std::string>{"B.md", "a.md", "a/z.md", "b.md", "\xC3\xA9.md"}));
}

// ---------------------------------------------------------------- review

TEST(DiffStaged, ReviewOfStagedFiles) {
  TempDir repo;
  repo.write("a.md", "one\ntwo\n");
  repo.write("same.md", "same\n");
  StagingMap map;
  ASSERT_TRUE(staging::stage_write(map, repo.path(), "a.md", "one\nTWO\n"));
  // Staged with the text it already has: the entry stays in the map, but there is nothing to
  // review.
  ASSERT_TRUE(staging::stage_write(map, repo.path(), "same.md", "same\n"));
  ASSERT_TRUE(staging::stage_write(map, repo.path(), "new.md", "x\ny\nz\n"));
  // An empty text for a file that doesn't exist is still a change, since no base differs from an
  // empty one. It is listed with no hunks.
  ASSERT_TRUE(staging::stage_write(map, repo.path(), "empty.md", ""));

  const std::vector<FileDiff> review = staging::diff_staged(map, repo.path());
  ASSERT_EQ(review.size(), 3u);  // same.md equals its base and is left out
  // The header counts lines on both sides: `one` is shared, `two` is removed and `TWO` is added,
  // which makes two old lines and two new ones. The first flag is false here and true for the two
  // files that had no base.
  EXPECT_EQ(review[0], (FileDiff{"a.md",
                                 {DiffHunk{"@@ -1,2 +1,2 @@", {{' ', "one"}, {'-', "two"}, {'+', "TWO"}}, 0}},
                                 "one\nTWO\n",
                                 false,
                                 false}));
  EXPECT_EQ(review[1], (FileDiff{"empty.md", {}, "", true, false}));
  // With no base the old side has zero lines, so the header reads -1,0 and each line is an
  // addition.
  EXPECT_EQ(
      review[2],
      (FileDiff{
          "new.md", {DiffHunk{"@@ -1,0 +1,3 @@", {{'+', "x"}, {'+', "y"}, {'+', "z"}}, 0}}, "x\ny\nz\n", true, false}));
  // The review changes nothing.
  EXPECT_FALSE(repo.exists("new.md"));
  EXPECT_EQ(repo.read("a.md"), "one\ntwo\n");
  // All four entries remain, including the unchanged one that the review left out.
  EXPECT_EQ(map.size(), 4u);
}

TEST(DiffStaged, HunksAreNumberedInFileOrder) {
  const std::vector<DiffHunk> hunks =
      staging::diff_hunks(std::string_view("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"), "one\n2\n3\n4\n5\n6\n7\n8\n9\nten\n");
  ASSERT_EQ(hunks.size(), 2u);
  EXPECT_EQ(hunks[0].index, 0u);
  EXPECT_EQ(hunks[0].header, "@@ -1,4 +1,4 @@");
  EXPECT_EQ(hunks[1].index, 1u);
  EXPECT_EQ(hunks[1].header, "@@ -7,4 +7,4 @@");
}

TEST(DiffStaged, ChangedOnDisk) {
  TempDir repo;
  repo.write("edited.md", "base\n");
  repo.write("kept.md", "base\n");
  repo.write("deleted.md", "base\n");
  StagingMap map;
  // The first three have a base on disk, and `appeared.md` has none yet. What counts as changed
  // depends on that difference.
  for (const char* path : {"edited.md", "kept.md", "deleted.md", "appeared.md"}) {
    ASSERT_TRUE(staging::stage_write(map, repo.path(), path, "proposal\n"));
  }
  // Put into the map directly, because stage_write wouldn't set the new-item mark that this case
  // is about.
  map.emplace(".plans/bugs/BUG-x/README.md",
              StagedFile{"proposal\n", std::nullopt, StagedNewItem{".plans/bugs", ItemType::Bug}});
  // From here on the disk moves away from what was staged: one file is edited, one deleted and two
  // appear. `kept.md` is left alone as the control.
  repo.write("edited.md", "edited in another program\n");
  std::filesystem::remove(repo.at("deleted.md"));
  repo.write("appeared.md", "someone's file\n");
  // A file now lies at the path of the staged new item as well, yet that entry is expected to
  // report no change, unlike `appeared.md`, which has no such mark.
  repo.write(".plans/bugs/BUG-x/README.md", "someone's file\n");

  std::vector<std::pair<std::string, bool>> changed;
  for (const FileDiff& file : staging::diff_staged(map, repo.path()))
    changed.emplace_back(file.path, file.changed_on_disk);
  // Comparing pairs checks the flags and the map's order together; the path starting with a dot
  // comes first because 0x2E is below the letters.
  EXPECT_EQ(changed, (std::vector<std::pair<std::string, bool>>{{".plans/bugs/BUG-x/README.md", false},
                                                                {"appeared.md", true},
                                                                {"deleted.md", true},
                                                                {"edited.md", true},
                                                                {"kept.md", false}}));
}

}  // namespace
