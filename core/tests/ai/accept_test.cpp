/*
 * Runs ai::accept_review against real files in a scratch repository and checks both the outcome
 * lists and the bytes on disk. Proposals are staged in the fake owner's map and accepted by path
 * and hunk number; accepting takes the map out of the owner, so a second accept in one test has to
 * stage again. Order matters: a base must be on disk before its proposal is staged, and a change
 * made after staging counts as another program's edit. Outcomes written in braces list, in order,
 * the written, the unchanged, the changed-on-disk and the created paths.
 */
#include "core/src/ai/accept.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/src/os/os.h"
#include "core/src/repo/scan.h"
#include "core/tests/support/test_support.h"

namespace {

using testing_support::ScopedFaults;
using testing_support::TempDir;

// Stands in for the engine's conversation: it owns the map and counts the takes.
class FakeOwner final : public ai::StagingOwner {
 public:
  explicit FakeOwner(const std::filesystem::path& root) : repo_{root} {}
  const RepoRoot& repo() const override { return repo_; }
  StagingMap take_staging() override {
    ++takes;
    // The exchange hands the whole map over and leaves an empty one behind in one step, so a
    // proposal can't be accepted twice, and the tests can look at the owner's map to see that it
    // was taken.
    return std::exchange(map, {});
  }

  StagingMap map;
  int takes = 0;

 private:
  RepoRoot repo_;
};

// Both ends are included and each number gets its own line, so numbered(1, 14) is a text of 14
// lines with a newline at the end.
std::string numbered(int from, int to) {
  std::string out;
  for (int n = from; n <= to; ++n) out += std::to_string(n) + "\n";
  return out;
}

// Stages the way the tools do, so the bases come from the scratch repository.
void stage(FakeOwner& owner, std::string_view path, std::string proposed) {
  const staging::Verdict v = staging::stage_write(owner.map, owner.repo().path, path, std::move(proposed));
  // A fatal assertion in a helper returns from the helper alone: the test goes on after a refused
  // proposal, with the map lacking that path.
  ASSERT_TRUE(v) << v.error();
}

// For the tests that expect success. On an error it records a failure with the error's text and
// returns an empty outcome, so the caller can go on comparing without touching a missing value.
AcceptOutcome accept_ok(FakeOwner& owner, const std::vector<ReviewDecision>& decisions) {
  AcceptResult result = ai::accept_review(owner, decisions);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().error.text);
  return result ? *result : AcceptOutcome{};
}

TEST(AcceptReview, WritesAcceptedFilesAndEmptiesTheOwner) {
  TempDir repo;
  repo.write("a.md", "one\ntwo\n");
  FakeOwner owner(repo.path());
  stage(owner, "a.md", "one\nTWO\n");
  const AcceptOutcome outcome = accept_ok(owner, {{"a.md", {0}}});
  // Outcome equality covers all the lists at once, so a path that turned up in a second list would
  // fail here too.
  EXPECT_EQ(outcome, (AcceptOutcome{{"a.md"}, {}, {}, {}, {}}));
  EXPECT_EQ(repo.read("a.md"), "one\nTWO\n");
  // One accept takes the staging once. A second take would get an empty map and lose nothing here,
  // but with a live owner it could catch proposals of a later run.
  EXPECT_EQ(owner.takes, 1);
  EXPECT_TRUE(owner.map.empty());
}

TEST(AcceptReview, OnlyTheAcceptedHunkIsWritten) {
  TempDir repo;
  repo.write("spec.md", numbered(1, 14));
  FakeOwner owner(repo.path());
  stage(owner, "spec.md", "1\ntwo\n3\n4\n5\n6\n7\n8\n9\nten\n11\n12\n13\n14\n");
  const AcceptOutcome outcome = accept_ok(owner, {{"spec.md", {0}}});
  EXPECT_EQ(outcome.written, std::vector<std::string>{"spec.md"});
  EXPECT_EQ(repo.read("spec.md"), "1\ntwo\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n");
}

TEST(AcceptReview, PartialAcceptKeepsTheLineEndsOfTheRest) {
  TempDir repo;
  repo.write("spec.md", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\n");
  FakeOwner owner(repo.path());
  // Two hunks again: the first line changes its letter and keeps CRLF, the last line changes its
  // letter and also its line end, from CRLF to LF.
  stage(owner, "spec.md", "A\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nJ\n");
  const AcceptOutcome outcome = accept_ok(owner, {{"spec.md", {1}}});
  EXPECT_EQ(outcome.written, std::vector<std::string>{"spec.md"});
  // Accepting hunk 1 alone brings in its bare LF, while the nine lines before it keep their CRLF.
  // A rebuild that settled on one line end for the whole file would fail here.
  EXPECT_EQ(repo.read("spec.md"), "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nJ\n");
}

TEST(AcceptReview, UnchangedFiles) {
  TempDir repo;
  repo.write("equal.md", "same\n");
  repo.write("none.md", "base\n");
  repo.write("unknown.md", "base\n");
  repo.write("undecided.md", "base\n");
  FakeOwner owner(repo.path());
  // A proposal equal to the file on disk has no hunks, so it can be staged but shows up in none of
  // the outcome's lists.
  stage(owner, "equal.md", "same\n");
  stage(owner, "none.md", "proposal\n");
  stage(owner, "unknown.md", "proposal\n");
  // No decision below names undecided.md, which has the same effect as a decision with an empty
  // list: the file is reported as unchanged.
  stage(owner, "undecided.md", "proposal\n");
  // The first decision for a path counts; numbers that name no hunk are ignored.
  const AcceptOutcome outcome =
      accept_ok(owner, {{"none.md", {}}, {"none.md", {0}}, {"unknown.md", {1, 5}}, {"elsewhere.md", {0}}});
  // equal.md is dropped silently: it was never part of the review.
  EXPECT_EQ(outcome, (AcceptOutcome{{}, {"none.md", "undecided.md", "unknown.md"}, {}, {}, {}}));
  // The second decision for none.md would accept its hunk. The base text on disk shows that it was
  // passed over and not merged with the first.
  EXPECT_EQ(repo.read("none.md"), "base\n");
  EXPECT_EQ(repo.read("unknown.md"), "base\n");
  EXPECT_TRUE(owner.map.empty());
}

TEST(AcceptReview, NewFilesAreWrittenWhole) {
  TempDir repo;
  FakeOwner owner(repo.path());
  stage(owner, "notes/new.md", "x\ny\nz\n");
  stage(owner, "notes/empty.md", "");
  // An empty new file has no line that a hunk could hold, yet it is written although its decision
  // names hunk 9. The numbers pick no parts of a new file.
  const AcceptOutcome outcome = accept_ok(owner, {{"notes/new.md", {0}}, {"notes/empty.md", {9}}});
  EXPECT_EQ(outcome.written, (std::vector<std::string>{"notes/empty.md", "notes/new.md"}));
  EXPECT_TRUE(outcome.created.empty());  // not items
  EXPECT_EQ(repo.read("notes/new.md"), "x\ny\nz\n");
  // Checked before the read, so that a missing file isn't mistaken for an empty one in the
  // comparison that follows.
  ASSERT_TRUE(repo.exists("notes/empty.md"));
  EXPECT_EQ(repo.read("notes/empty.md"), "");
}

TEST(AcceptReview, FileChangedInAnotherProgramIsLeftAlone) {
  TempDir repo;
  repo.write("a.md", "base\n");
  repo.write("b.md", "base\n");
  FakeOwner owner(repo.path());
  stage(owner, "a.md", "proposal\n");
  stage(owner, "b.md", "proposal\n");
  // Written after staging, so the bytes on disk no longer match the base that each proposal was
  // made from.
  repo.write("a.md", "their text\n");
  repo.write("b.md", "their text\n");
  const AcceptOutcome outcome = accept_ok(owner, {{"a.md", {0}}, {"b.md", {}}});
  // The same edit gives two results: a.md, with an accepted hunk, is reported as changed on disk,
  // while b.md, with nothing accepted, is simply unchanged.
  EXPECT_EQ(outcome, (AcceptOutcome{{}, {"b.md"}, {"a.md"}, {}, {}}));
  EXPECT_EQ(repo.read("a.md"), "their text\n");
  EXPECT_EQ(repo.read("b.md"), "their text\n");
}

TEST(AcceptReview, NewItemWhosePathIsTakenMeanwhileIsNotWritten) {
  TempDir repo;
  // The marker is there from the start, so the taken path is the one thing that stands in the way
  // of the new item.
  repo.write(".plans/bugs/.tavrel.toml", "kind = \"bugs\"\nformat = 6\n");
  FakeOwner owner(repo.path());
  const std::string path = ".plans/bugs/BUG-brave-otter-7K2M-crash/README.md";
  // Put into the map by hand because stage has no way to pass the new item's folder and type. The
  // nullopt in the base's place marks a file that didn't exist at staging.
  owner.map.emplace(path, StagedFile{"---\ntype: bug\nstatus: open\n---\n# Crash\n", std::nullopt,
                                     StagedNewItem{".plans/bugs", ItemType::Bug}});
  // A file that appears where none was expected is handled like a changed base: the path goes to
  // the third list and the other text stays.
  repo.write(path, "someone else's item\n");
  const AcceptOutcome outcome = accept_ok(owner, {{path, {0}}});
  EXPECT_EQ(outcome, (AcceptOutcome{{}, {}, {path}, {}, {}}));
  EXPECT_EQ(repo.read(path), "someone else's item\n");
}

TEST(AcceptReview, HunkThatTicksABoxOfAnUnapprovedItemIsRejected) {
  // The proposal as a whole passed: it unticks one box and ticks another. Accepting
  // only the ticking hunk would tick one more box than the item had.
  TempDir repo;
  const std::string base =
      "---\ntype: task\nstatus: todo\napproved: no\n---\n- [x] first\n\n1\n2\n3\n4\n5\n6\n7\n\n- [ ] last\n";
  repo.write("t.md", base);
  FakeOwner owner(repo.path());
  stage(owner, "t.md",
        "---\ntype: task\nstatus: todo\napproved: no\n---\n- [ ] first\n\n1\n2\n3\n4\n5\n6\n7\n\n- [x] last\n");
  // The base has one checked box. Hunk 0 would uncheck it and hunk 1 checks the last one, so hunk
  // 1 alone gives two checked boxes against one and is refused.
  const AcceptOutcome outcome = accept_ok(owner, {{"t.md", {1}}});
  // Each rejection pairs the path with the reason, and the call as a whole still succeeds;
  // accept_ok would have failed otherwise.
  EXPECT_EQ(outcome.rejected,
            (std::vector<std::pair<std::string, std::string>>{
                {"t.md",
                 "this item isn't approved for implementation, so no checklist box may be checked. Ask the user to "
                 "approve it first."}}));
  EXPECT_TRUE(outcome.written.empty());
  EXPECT_EQ(repo.read("t.md"), base);
}

TEST(AcceptReview, StatusDoneWithoutTheLastBoxIsOutOfStep) {
  TempDir repo;
  const std::string base =
      "---\ntype: feature\nstatus: in-progress\napproved: yes\n---\n# F\n\n1\n2\n3\n4\n5\n6\n7\n\n- [x] a\n- [ ] b\n";
  repo.write("f.md", base);
  FakeOwner owner(repo.path());
  stage(owner, "f.md",
        "---\ntype: feature\nstatus: done\napproved: yes\n---\n# F\n\n1\n2\n3\n4\n5\n6\n7\n\n- [x] a\n- [x] b\n");
  // Hunk 0 sets the status to done, and hunk 1, which checks box b, is left out. The rebuilt file
  // would be done with one of its two boxes open.
  const AcceptOutcome outcome = accept_ok(owner, {{"f.md", {0}}});
  EXPECT_EQ(outcome.rejected,
            (std::vector<std::pair<std::string, std::string>>{
                {"f.md",
                 "The accepted changes together leave the item out of step: `status: done` needs every "
                 "box checked, but 1 is still open. Accept the matching changes too, or none of them."}}));
  EXPECT_EQ(repo.read("f.md"), base);

  // Both hunks together are in step.
  stage(owner, "f.md",
        "---\ntype: feature\nstatus: done\napproved: yes\n---\n# F\n\n1\n2\n3\n4\n5\n6\n7\n\n- [x] a\n- [x] b\n");
  EXPECT_EQ(accept_ok(owner, {{"f.md", {0, 1}}}).written, std::vector<std::string>{"f.md"});
}

// The step rule compares with the base: this item was done with an open box before the proposal,
// so a harmless note isn't held back for it.
TEST(AcceptReview, ItemAlreadyOutOfStepMayStaySo) {
  TempDir repo;
  repo.write("t.md", "---\ntype: task\nstatus: done\napproved: yes\n---\n- [ ] open\n");
  FakeOwner owner(repo.path());
  stage(owner, "t.md", "---\ntype: task\nstatus: done\napproved: yes\n---\n- [ ] open\n\nA note.\n");
  const AcceptOutcome outcome = accept_ok(owner, {{"t.md", {0}}});
  EXPECT_EQ(outcome.written, std::vector<std::string>{"t.md"});
  EXPECT_TRUE(outcome.rejected.empty());
}

TEST(AcceptReview, NewBugInARepositoryWithoutPlansFoldersRunsSetUp) {
  TempDir repo;
  FakeOwner owner(repo.path());
  const std::string path = ".plans/bugs/BUG-brave-otter-7K2M-crash/README.md";
  const std::string text = "---\nid: BUG-brave-otter-7K2M\ntype: bug\nstatus: open\napproved: no\n---\n# Crash\n";
  // There is no .plans folder at all, so accepting has to create the folders and their markers
  // before the item can be placed.
  owner.map.emplace(path, StagedFile{text, std::nullopt, StagedNewItem{".plans/bugs", ItemType::Bug}});
  const AcceptOutcome outcome = accept_ok(owner, {{path, {0}}});
  // A new item is listed twice, as written and as created. The spec and the markers that Set Up
  // adds are in neither list.
  EXPECT_EQ(outcome, (AcceptOutcome{{path}, {}, {}, {path}, {}}));
  EXPECT_EQ(repo.read(path), text);
  EXPECT_TRUE(repo.exists("spec.md"));
  for (const char* marker : {".plans/features/.tavrel.toml", ".plans/bugs/.tavrel.toml", ".plans/tasks/.tavrel.toml"}) {
    EXPECT_TRUE(repo.exists(marker)) << marker;
  }
}

TEST(AcceptReview, MissingTypeFolderIsCreatedAsATavrelFolder) {
  TempDir repo;
  repo.write("spec.md", "# Spec\n");
  repo.write(".plans/features/.tavrel.toml", "kind = \"features\"\nformat = 6\n");
  FakeOwner owner(repo.path());
  const std::string path = ".plans/tasks/TASK-calm-heron-4Q2W-tidy/README.md";
  owner.map.emplace(path, StagedFile{"---\ntype: task\nstatus: todo\n---\n# Tidy\n", std::nullopt,
                                     StagedNewItem{".plans/tasks", ItemType::Task}});
  // One plans folder exists, but not the one for tasks. Just the missing folder is made, with a
  // marker whose kind is taken from the item's folder.
  const AcceptOutcome outcome = accept_ok(owner, {{path, {0}}});
  EXPECT_EQ(outcome.created, std::vector<std::string>{path});
  ASSERT_TRUE(repo.exists(".plans/tasks/.tavrel.toml"));
  EXPECT_NE(repo.read(".plans/tasks/.tavrel.toml").find("kind = \"tasks\""), std::string::npos);
  EXPECT_EQ(repo.read("spec.md"), "# Spec\n");  // no Set Up: the repository has its plans folder
}

TEST(AcceptReview, FailedWriteReportsWhatWasWrittenBeforeIt) {
  TempDir repo;
  for (const char* path : {"a.md", "b.md", "c.md"}) repo.write(path, "base\n");
  FakeOwner owner(repo.path());
  for (const char* path : {"a.md", "b.md", "c.md"}) stage(owner, path, "proposal\n");
  // The fault hits the rename onto b.md, so that file fails at its last step, when the new text is
  // about to take the old one's place. The faults last until the end of the test.
  ScopedFaults faults([](os::FaultOp op, const std::filesystem::path& path) -> std::optional<os::SysError> {
    if (op == os::FaultOp::Rename && path.filename() == "b.md") return testing_support::access_denied();
    return std::nullopt;
  });
  AcceptResult result = ai::accept_review(owner, {{"a.md", {0}}, {"b.md", {0}}, {"c.md", {0}}});
  ASSERT_FALSE(result.has_value());
  // Files are written in path order: a.md is done before the failure, b.md fails, and c.md isn't
  // tried. The error carries what was finished, so the caller can still report it.
  EXPECT_EQ(result.error().so_far, (AcceptOutcome{{"a.md"}, {}, {}, {}, {}}));
  EXPECT_NE(result.error().error.text.find("b.md"), std::string::npos) << result.error().error.text;
  EXPECT_EQ(repo.read("a.md"), "proposal\n");
  EXPECT_EQ(repo.read("b.md"), "base\n");
  EXPECT_EQ(repo.read("c.md"), "base\n");
  // The proposal is gone from its owner all the same.
  EXPECT_TRUE(owner.map.empty());
}

TEST(AcceptReview, OutcomeListsFollowThePathOrder) {
  TempDir repo;
  for (const char* path : {"b.md", "a.md", "d.md", "c.md"}) repo.write(path, "base\n");
  FakeOwner owner(repo.path());
  // Staged in reverse and decided in reverse below, so a sorted result can't come from either
  // order of input.
  for (const char* path : {"d.md", "c.md", "b.md", "a.md"}) stage(owner, path, "proposal\n");
  const AcceptOutcome outcome = accept_ok(owner, {{"d.md", {0}}, {"c.md", {}}, {"b.md", {0}}, {"a.md", {0}}});
  EXPECT_EQ(outcome.written, (std::vector<std::string>{"a.md", "b.md", "d.md"}));
  EXPECT_EQ(outcome.unchanged, std::vector<std::string>{"c.md"});
}

// The whole road, as the review window takes it: the hunk numbers come from the
// review, and accepting rebuilds the file from the same numbers.
TEST(AcceptReview, EveryReviewedHunkGivesTheProposalAndNoneTheBase) {
  // Chosen for the hard cases of splitting lines: LF and CRLF versions of the same letter, a lone
  // CR, an empty line, and a piece without any line end that joins the next one. None can form a
  // front matter, so the item rules don't apply.
  static constexpr std::string_view PIECES[] = {"a\n", "b\n", "a\r\n", "c\r", "- [ ] box\n", "\n", "d"};
  // A fixed seed repeats the same pairs in each run, so a failure can be looked at again.
  std::mt19937 rng(17);
  std::uniform_int_distribution<std::size_t> count(0, 24);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(PIECES) - 1);
  auto random_text = [&] {
    std::string out;
    // Between 0 and 24 pieces, so empty bases and empty proposals come up as well.
    for (std::size_t n = count(rng); n > 0; --n) out += PIECES[piece(rng)];
    return out;
  };
  TempDir repo;
  for (int round = 0; round < 40; ++round) {
    const std::string base = random_text();
    const std::string proposed = random_text();
    repo.write("all.md", base);
    repo.write("none.md", base);
    FakeOwner owner(repo.path());
    stage(owner, "all.md", proposed);
    stage(owner, "none.md", proposed);
    std::vector<ReviewDecision> decisions;
    for (const FileDiff& file : staging::diff_staged(owner.map, repo.path())) {
      // Starts with nothing accepted. For none.md it stays that way, so the same proposal is
      // tested once with all its hunks and once with none.
      ReviewDecision decision{file.path, {}};
      if (file.path == "all.md") {
        for (const DiffHunk& hunk : file.hunks) decision.accepted.push_back(hunk.index);
      }
      decisions.push_back(std::move(decision));
    }
    const AcceptOutcome outcome = accept_ok(owner, decisions);
    // Fatal, so the first failing pair ends the test and the printed text belongs to that round.
    ASSERT_EQ(repo.read("all.md"), proposed) << "base: " << base;
    ASSERT_EQ(repo.read("none.md"), base) << "proposed: " << proposed;
    ASSERT_TRUE(outcome.rejected.empty());
  }
}

}  // namespace
