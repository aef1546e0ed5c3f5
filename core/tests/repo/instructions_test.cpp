/*
 * Runs the rules installer on temporary folders and compares the resulting files byte for byte
 * with expected text or golden files. Most cases write a starting AGENTS.md or CLAUDE.md, call
 * install_rules and read the folder back. The refresh cases first build a TavrelFolder record
 * through the scan's classifier, so that record has to be made after the files it describes.
 * Together they pin down that a block is replaced where it stands, that the user's text around it
 * survives, and that a failed file stops the ones after it.
 */
#include "core/src/repo/instructions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "core/src/repo/classify.h"
#include "core/src/repo/scan.h"
#include "core/tests/support/test_support.h"

using testing_support::TempDir;

namespace {

// Reads in binary mode so that CRLF line ends and a byte-order mark reach the comparison unchanged
// on every platform. A missing or empty file fails the test through EXPECT, which doesn't stop it,
// and the caller then goes on with an empty string.
std::string golden(std::string_view name) {
  std::ifstream in(std::filesystem::path(SCRIVANA_TEST_DATA) / "rules" / std::string(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_FALSE(ss.str().empty()) << "missing golden file " << name;
  return ss.str();
}

// Builds a complete block of the given version that ends with a line end after the end marker.
// That last line end belongs to the block: rules_block ends with one too, so a swap leaves no
// extra blank line.
std::string old_block(std::string_view version) {
  return "<!-- tavrel:begin " + std::string(version) + " — old -->\nold rules\n<!-- tavrel:end -->\n";
}

}  // namespace

struct KindGolden {
  FolderKind kind;
  const char* file;
};

class RulesGolden : public ::testing::TestWithParam<KindGolden> {};

TEST_P(RulesGolden, NewAgentsMdMatchesGoldenFile) {
  EXPECT_EQ(instructions::new_agents_text(GetParam().kind), golden(GetParam().file));
}

// The kind other has no text of its own and shares the golden file of mixed.
INSTANTIATE_TEST_SUITE_P(Kinds, RulesGolden,
                         ::testing::Values(KindGolden{FolderKind::features, "AGENTS-features.md"},
                                           KindGolden{FolderKind::bugs, "AGENTS-bugs.md"},
                                           KindGolden{FolderKind::tasks, "AGENTS-tasks.md"},
                                           KindGolden{FolderKind::mixed, "AGENTS-mixed.md"},
                                           KindGolden{FolderKind::other, "AGENTS-mixed.md"}));

TEST(RulesBlock, FirstAndLastLinesAndStatusLists) {
  const std::string block = instructions::rules_block(FolderKind::bugs);
  EXPECT_TRUE(block.starts_with(
      "<!-- tavrel:begin v6 — written by the Tavrel app; edits inside this block are replaced on upgrade -->\n"));
  EXPECT_TRUE(block.ends_with("\n<!-- tavrel:end -->\n"));
  // Counts line ends, so the block is 120 lines long with both marker lines included. Adding or
  // removing a line of rules changes this number.
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 120);
  EXPECT_NE(block.find("Bug `status` values, in order: `open`, `confirmed`, `in-progress`, `fixed`, `verified`, "
                       "`wont-fix`, `duplicate`.\n"),
            std::string::npos);
  EXPECT_NE(block.find("fix: none               # bugs: none | in-progress | fixed | wont-fix\n"), std::string::npos);
  // No opening brace may be left in the text, so a placeholder written in braces would fail here.
  EXPECT_EQ(block.find('{'), std::string::npos);
}

TEST(MarkerText, FourLinesWithKindAndFormat) {
  EXPECT_EQ(instructions::marker_text(FolderKind::bugs),
            "# This folder is managed by the Tavrel app. See AGENTS.md for the rules.\n"
            "# kind: features | bugs | tasks | mixed\n"
            "kind = \"bugs\"\n"
            "format = 6\n");
}

TEST(InstallRules, NewFolderGetsAllThreeFiles) {
  TempDir dir;
  dir.mkdir("bugs");
  ASSERT_TRUE(instructions::install_rules(dir.at("bugs"), FolderKind::bugs));
  EXPECT_EQ(dir.read("bugs/.tavrel.toml"), instructions::marker_text(FolderKind::bugs));
  EXPECT_EQ(dir.read("bugs/AGENTS.md"), golden("AGENTS-bugs.md"));
  EXPECT_EQ(dir.read("bugs/CLAUDE.md"),
            "<!-- Written by the Tavrel app. Claude Code loads the tavrel rules from AGENTS.md. -->\n@AGENTS.md\n");
  // Reads the kind back from the marker file just written, so the writer and the reader of that
  // format have to agree.
  EXPECT_EQ(instructions::read_folder_kind(dir.at("bugs")).kind, std::optional<FolderKind>(FolderKind::bugs));
}

TEST(InstallRules, OldBlockIsReplacedInPlaceKeepingUsersText) {
  TempDir dir;
  // Mixed line ends and indented text would show any normalizing of the parts outside the block.
  // The expected file is the same bytes with the v5 block swapped for the current one.
  const std::string intro = "intro line\r\nwith CRLF\r\n\n";
  const std::string notes = "\nnotes\r\n  stay exactly\n";
  dir.write("f/AGENTS.md", intro + old_block("v5") + notes);
  ASSERT_TRUE(instructions::install_rules(dir.at("f"), FolderKind::features));
  const std::string block = instructions::rules_block(FolderKind::features);
  EXPECT_EQ(dir.read("f/AGENTS.md"), intro + block + notes);
}

TEST(InstallRules, SecondInstallationLeavesAgentsMdAlone) {
  TempDir dir;
  dir.write("f/AGENTS.md", "mine\n" + old_block("v3"));
  ASSERT_TRUE(instructions::install_rules(dir.at("f"), FolderKind::tasks));
  const std::string first = dir.read("f/AGENTS.md");
  // An old stamp on the file shows whether the second installation rewrote it.
  const auto old_stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  std::filesystem::last_write_time(dir.at("f/AGENTS.md"), old_stamp);
  std::filesystem::last_write_time(dir.at("f/CLAUDE.md"), old_stamp);
  // Read back: the file system keeps the stamp at its own precision.
  const auto agents_stamp = std::filesystem::last_write_time(dir.at("f/AGENTS.md"));
  const auto claude_stamp = std::filesystem::last_write_time(dir.at("f/CLAUDE.md"));
  ASSERT_TRUE(instructions::install_rules(dir.at("f"), FolderKind::tasks));
  EXPECT_EQ(std::filesystem::last_write_time(dir.at("f/AGENTS.md")), agents_stamp);
  EXPECT_EQ(std::filesystem::last_write_time(dir.at("f/CLAUDE.md")), claude_stamp);
  // The first installation already replaced the v3 block, so the second one has to find it current
  // and change nothing.
  EXPECT_EQ(dir.read("f/AGENTS.md"), first);
}

// Without a block to replace, the new one goes first, then one empty line, then the old text
// unchanged.
TEST(InstallRules, AgentsMdWithoutMarkersGetsBlockOnTop) {
  TempDir dir;
  dir.write("f/AGENTS.md", "# Team notes\nno markers here\n");
  ASSERT_TRUE(instructions::install_rules(dir.at("f"), FolderKind::mixed));
  EXPECT_EQ(dir.read("f/AGENTS.md"),
            instructions::rules_block(FolderKind::mixed) + "\n# Team notes\nno markers here\n");
}

// The begin marker has no end marker after it, so the two don't enclose a block. Nothing is cut
// out: the stray markers stay in the old text below the new block.
TEST(InstallRules, EndMarkerBeforeBeginPutsBlockOnTop) {
  TempDir dir;
  const std::string old = "<!-- tavrel:end -->\nx\n<!-- tavrel:begin v2\n";
  dir.write("f/AGENTS.md", old);
  ASSERT_TRUE(instructions::install_rules(dir.at("f"), FolderKind::bugs));
  EXPECT_EQ(dir.read("f/AGENTS.md"), instructions::rules_block(FolderKind::bugs) + "\n" + old);
}

// The pointer counts even in the middle of a line. The last line has no line end, and none may be
// added.
TEST(InstallRules, ClaudeMdPointingToAgentsIsLeftAlone) {
  TempDir dir;
  dir.write("f/CLAUDE.md", "top\nsee @AGENTS.md here\nbottom");
  ASSERT_TRUE(instructions::install_rules(dir.at("f"), FolderKind::bugs));
  EXPECT_EQ(dir.read("f/CLAUDE.md"), "top\nsee @AGENTS.md here\nbottom");
}

TEST(InstallRules, ClaudeMdWithoutPointerGetsTheTwoLinesInFront) {
  TempDir dir;
  dir.write("f/CLAUDE.md", "my notes\n");
  ASSERT_TRUE(instructions::install_rules(dir.at("f"), FolderKind::bugs));
  EXPECT_EQ(dir.read("f/CLAUDE.md"), instructions::new_claude_text() + "\nmy notes\n");
}

// A file that isn't valid UTF-8 can't be merged without risk to its bytes, so the call fails,
// names the file and leaves it as it was. CLAUDE.md comes later in the order and isn't created.
TEST(InstallRules, UnreadableAgentsMdIsReportedAndKept) {
  TempDir dir;
  // The byte E9 would start a three-byte UTF-8 sequence, but the space after it can't continue
  // one.
  const std::string latin1 = "caf\xE9 notes\n";
  dir.write("f/AGENTS.md", latin1);
  auto st = instructions::install_rules(dir.at("f"), FolderKind::bugs);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, Error::Kind::Io);
  EXPECT_NE(st.error().text.find("AGENTS.md"), std::string::npos);
  EXPECT_EQ(dir.read("f/AGENTS.md"), latin1);
  EXPECT_FALSE(dir.exists("f/CLAUDE.md"));
}

TEST(InstallRules, FolderNamedAgentsMdIsReported) {
  TempDir dir;
  // The inner folder makes AGENTS.md a folder with contents, so its survival shows that nothing
  // was removed to make room for a file.
  dir.mkdir("f/AGENTS.md/inside");
  auto st = instructions::install_rules(dir.at("f"), FolderKind::bugs);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, Error::Kind::Io);
  EXPECT_TRUE(dir.exists("f/AGENTS.md/inside"));
  EXPECT_FALSE(dir.exists("f/CLAUDE.md"));
}

// Blocking the marker file shows the order of writing: it comes before AGENTS.md and CLAUDE.md,
// and neither of them appears once it fails.
TEST(InstallRules, WriteFailureStopsAtTheFirstFile) {
  TempDir dir;
  dir.mkdir("f/.tavrel.toml");  // a folder where the marker file should be
  auto st = instructions::install_rules(dir.at("f"), FolderKind::bugs);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, Error::Kind::Io);
  EXPECT_FALSE(dir.exists("f/AGENTS.md"));
  EXPECT_FALSE(dir.exists("f/CLAUDE.md"));
}

struct CurrentCase {
  const char* agents;
  bool current;
};

class RulesCurrent : public ::testing::TestWithParam<CurrentCase> {};

TEST_P(RulesCurrent, VersionAfterBeginMarker) {
  EXPECT_EQ(instructions::rules_block_is_current(GetParam().agents), GetParam().current) << GetParam().agents;
}

// Version 6 or higher is current, so v12 passes and v5 doesn't, and spaces or tabs may stand
// before the v. Digits have to follow the v directly, which rules out "v -->" and "version 6". The
// number 99999999999 is refused although it is greater than 6.
INSTANTIATE_TEST_SUITE_P(
    Versions, RulesCurrent,
    ::testing::Values(CurrentCase{"<!-- tavrel:begin v6 x -->", true}, CurrentCase{"<!-- tavrel:begin v12", true},
                      CurrentCase{"a\n<!-- tavrel:begin \t v7\n", true}, CurrentCase{"<!-- tavrel:begin v5 -->", false},
                      CurrentCase{"<!-- tavrel:begin v -->", false},
                      CurrentCase{"<!-- tavrel:begin version 6 -->", false},
                      CurrentCase{"<!-- tavrel:begin v99999999999 -->", false}, CurrentCase{"no marker v6", false}));

// Only a marker at the start of a line (after spaces or tabs) is the block's.
INSTANTIATE_TEST_SUITE_P(Quoted, RulesCurrent,
                         ::testing::Values(CurrentCase{"Quote `<!-- tavrel:begin v6` here\n", false},
                                           CurrentCase{"Never put <!-- tavrel:begin v9 in a sentence\n", false}));

namespace {

// Gives the record a scan would make of the folder as it is on disk now. Later changes to the
// files don't reach it, so tests call this after their last write.
TavrelFolder folder_record(const TempDir& dir, std::string_view rel) {
  auto path = util::join_repo_path(dir.path(), rel);
  EXPECT_TRUE(path);
  return scan::classify_dir(dir.path(), *path, std::nullopt, 0);
}

}  // namespace

TEST(RefreshRules, CurrentRulesWriteNothing) {
  TempDir dir;
  dir.mkdir("bugs");
  ASSERT_TRUE(instructions::install_rules(dir.at("bugs"), FolderKind::bugs));
  // The v12 block holds no rules at all, so any rewrite would show. The installation before it
  // supplies a marker file of the matching kind, since a missing or different one would cause a
  // reinstall by itself.
  dir.write("bugs/AGENTS.md", "mine\n<!-- tavrel:begin v12 -->\n<!-- tavrel:end -->\n");
  TavrelFolder record = folder_record(dir, "bugs");
  ASSERT_EQ(record.kind, FolderKind::bugs);
  ASSERT_TRUE(instructions::refresh_rules_if_outdated(dir.path(), record));
  EXPECT_EQ(dir.read("bugs/AGENTS.md"), "mine\n<!-- tavrel:begin v12 -->\n<!-- tavrel:end -->\n");
}

TEST(RefreshRules, OlderVersionIsReinstalledInPlace) {
  TempDir dir;
  dir.mkdir("bugs");
  ASSERT_TRUE(instructions::install_rules(dir.at("bugs"), FolderKind::bugs));
  dir.write("bugs/AGENTS.md", "mine\n" + old_block("v5") + "\ntheirs\n");
  ASSERT_TRUE(instructions::refresh_rules_if_outdated(dir.path(), folder_record(dir, "bugs")));
  EXPECT_EQ(dir.read("bugs/AGENTS.md"), "mine\n" + instructions::rules_block(FolderKind::bugs) + "\ntheirs\n");
}

// The block is of the current version, so the differing kind alone has to cause the reinstall.
// Both the marker file and the block change to mixed, and the text on either side stays.
TEST(RefreshRules, MarkerOfAnotherKindIsReinstalled) {
  TempDir dir;
  dir.mkdir("bugs");
  ASSERT_TRUE(instructions::install_rules(dir.at("bugs"), FolderKind::bugs));
  const std::string before = "Our notes\r\n\r\n";
  const std::string after = "\n## More\nkept\n";
  dir.write("bugs/AGENTS.md", before + instructions::rules_block(FolderKind::bugs) + after);
  TavrelFolder record = folder_record(dir, "bugs");
  record.kind = FolderKind::mixed;  // the scan says mixed, the marker says bugs
  ASSERT_TRUE(instructions::refresh_rules_if_outdated(dir.path(), record));
  EXPECT_EQ(dir.read("bugs/.tavrel.toml"), instructions::marker_text(FolderKind::mixed));
  EXPECT_EQ(dir.read("bugs/AGENTS.md"), before + instructions::rules_block(FolderKind::mixed) + after);
}

// The rules block is present and current, but without .tavrel.toml the folder still gets the full
// installation, CLAUDE.md included.
TEST(RefreshRules, MissingMarkerIsReinstalled) {
  TempDir dir;
  dir.write("bugs/AGENTS.md", golden("AGENTS-bugs.md"));
  TavrelFolder record = folder_record(dir, "bugs");
  ASSERT_TRUE(record.has_rules_block);
  ASSERT_TRUE(instructions::refresh_rules_if_outdated(dir.path(), record));
  EXPECT_TRUE(dir.exists("bugs/.tavrel.toml"));
  EXPECT_TRUE(dir.exists("bugs/CLAUDE.md"));
}

TEST(RefreshRules, PathOutsideTheRepoIsRefused) {
  TempDir dir;
  TavrelFolder record;
  // The path climbs out of the repo folder. The call has to refuse it with a message that quotes
  // the path as given.
  record.rel_path = "../x";
  auto st = instructions::refresh_rules_if_outdated(dir.path(), record);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "“../x” isn't a path inside the repo");
}

// ---------------------------------------------------------------- where the block is

struct MergeGolden {
  // Printed when a case fails, to tell the golden pairs apart.
  const char* name;
  const char* before;  // golden files under rules/
  const char* after;
};

class RulesMergeGolden : public ::testing::TestWithParam<MergeGolden> {};

TEST_P(RulesMergeGolden, UsersTextStaysByteForByte) {
  TempDir dir;
  dir.write("f/AGENTS.md", golden(GetParam().before));
  ASSERT_TRUE(instructions::install_rules(dir.at("f"), FolderKind::bugs));
  EXPECT_EQ(dir.read("f/AGENTS.md"), golden(GetParam().after)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RulesMergeGolden,
    ::testing::Values(MergeGolden{"markers quoted in a sentence", "quoted-before.md", "quoted-after.md"},
                      MergeGolden{"CRLF line ends", "crlf-before.md", "crlf-after.md"},
                      MergeGolden{"byte-order mark, no markers", "bom-before.md", "bom-after.md"}));

// Here both names lead to one file. Putting the pointer lines in front of CLAUDE.md would write
// them into AGENTS.md, and replacing CLAUDE.md would turn the link into a plain file. The result
// has to equal the golden file for AGENTS.md alone.
TEST(InstallRules, ClaudeMdThatLinksToAgentsMdStaysALink) {
  TempDir dir;
  dir.write("f/AGENTS.md", golden("quoted-before.md"));
  // The target is relative to the link's own folder. Where the system refuses links, try_link
  // gives the reason and the test is skipped.
  if (auto why = testing_support::try_link("AGENTS.md", dir.at("f/CLAUDE.md")))
    GTEST_SKIP() << "can't make a link here: " << *why;
  ASSERT_TRUE(instructions::install_rules(dir.at("f"), FolderKind::bugs));
  EXPECT_EQ(dir.read("f/AGENTS.md"), golden("quoted-after.md"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.at("f/CLAUDE.md")));
  EXPECT_EQ(dir.read("f/CLAUDE.md"), golden("quoted-after.md"));
}
