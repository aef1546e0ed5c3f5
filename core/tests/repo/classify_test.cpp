/*
 * Checks how a folder is recognised and how a Markdown item gets its type. The folder tests build
 * small trees in a temporary directory, often adding files step by step, so the order of their
 * statements matters. A readable marker settles what looks_like_tavrel_folder answers; without
 * one, both name and contents have a say. Item typing goes through type_of, which works on text in
 * memory and falls back from front matter to file name, keywords and finally folder kind.
 */
#include "core/src/repo/classify.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/tests/support/test_support.h"

using testing_support::TempDir;

namespace {

// ---------------------------------------------------------------- the marker

TEST(ReadFolderKind, ReadsKindLinesOnly) {
  TempDir dir;
  struct Case {
    const char* text;
    instructions::FolderMarker want;
  } cases[] = {
      {"kind = 'Issues'\n", {true, FolderKind::bugs}},
      {"kind = x\nkind = tasks\n", {true, FolderKind::tasks}},
      {"kind = other\n", {true, std::nullopt}},
      {"# nothing\nformat = 6\n", {true, std::nullopt}},
      {"kind = \"features\" # comment\n", {true, std::nullopt}},
      {"[section]\n  kind  =  \" Both \"  \r\n", {true, FolderKind::mixed}},
      {"Kind = bugs\n", {true, std::nullopt}},
      {"kind=todo", {true, FolderKind::tasks}},
      {"# This folder is managed by the Tavrel app. See AGENTS.md for the rules.\n# kind: features | bugs | tasks | "
       "mixed\nkind = \"mixed\"\nformat = 6\n",
       {true, FolderKind::mixed}},
  };
  int n = 0;
  // The marker is scanned line by line rather than parsed as TOML. A value that names no kind is
  // passed over, so x followed by tasks gives tasks. Section headers have no effect, the key is
  // case-sensitive, and a comment after the value spoils it, which leaves the marker present but
  // without a kind.
  for (const auto& c : cases) {
    std::string folder = "f" + std::to_string(n++);
    dir.write(folder + "/.tavrel.toml", c.text);
    EXPECT_EQ(instructions::read_folder_kind(dir.at(folder)), c.want) << c.text;
  }
  dir.mkdir("none");
  EXPECT_EQ(instructions::read_folder_kind(dir.at("none")), instructions::FolderMarker{});
  // The invalid UTF-8 byte makes the whole marker count as absent, even though a good kind line
  // comes before it.
  dir.write("bad/.tavrel.toml", "kind = bugs\n\xFF\n");
  EXPECT_FALSE(instructions::read_folder_kind(dir.at("bad")).present);
  dir.mkdir("folder/.tavrel.toml");
  EXPECT_FALSE(instructions::read_folder_kind(dir.at("folder")).present);
}

// ---------------------------------------------------------------- the contents test

TEST(ContentFits, SourceFilesRefuseAndEmptyFoldersFit) {
  TempDir dir;
  dir.mkdir("bugs");
  EXPECT_TRUE(classify::content_fits_tavrel_folder(dir.at("bugs")));
  dir.write("features/a.md", "x");
  dir.write("features/main.rs", "fn main(){}");
  EXPECT_FALSE(classify::content_fits_tavrel_folder(dir.at("features")));
  dir.write("tasks/a.md", "x");
  dir.write("tasks/Makefile", "x");
  // Neither a Makefile nor a hidden source file counts against the folder, unlike the visible
  // main.rs above.
  dir.write("tasks/.hidden.py", "x");
  EXPECT_TRUE(classify::content_fits_tavrel_folder(dir.at("tasks")));
  // Once a folder has visible files, Markdown must be among them; a lone text file does not fit.
  dir.write("plans/only.txt", "x");
  EXPECT_FALSE(classify::content_fits_tavrel_folder(dir.at("plans")));
  dir.write("ideas/.only-hidden.md", "x");
  EXPECT_TRUE(classify::content_fits_tavrel_folder(dir.at("ideas")));  // nothing visible: an empty folder
  EXPECT_FALSE(classify::content_fits_tavrel_folder(dir.at("missing")));
  dir.write("file-not-folder", "x");
  EXPECT_FALSE(classify::content_fits_tavrel_folder(dir.at("file-not-folder")));
}

TEST(HasMarkdownWithin, LooksTwoLevelsDownAndNoFurther) {
  TempDir dir;
  dir.write("K/a/b/x.md", "x");
  EXPECT_TRUE(classify::has_markdown_within(dir.at("K"), 0));
  // The search starts at depth 0 in the folder itself, so files in a/b are still reached and those
  // in a/b/c lie one level too deep.
  dir.write("L/a/b/c/x.md", "x");
  EXPECT_FALSE(classify::has_markdown_within(dir.at("L"), 0));
  dir.write("M/notes.markdown", "x");
  EXPECT_TRUE(classify::has_markdown_within(dir.at("M"), 0));
  dir.write("N/.x.md", "x");
  dir.write("N/.hidden/y.md", "x");
  dir.write("N/node_modules/z.md", "x");
  EXPECT_FALSE(classify::has_markdown_within(dir.at("N"), 0));
  dir.write("O/.md", "x");  // three bytes, ends with ".md" but begins with "."
  EXPECT_FALSE(classify::has_markdown_within(dir.at("O"), 0));
  dir.write("P/X.MD", "x");
  EXPECT_TRUE(classify::has_markdown_within(dir.at("P"), 0));
}

TEST(HasMarkdownWithin, SearchesOnlyTheFirstFiftySubfolders) {
  TempDir dir;
  // Two-digit names make name order equal number order: sub49 is the fiftieth folder and gets
  // searched, while sub50 is the fifty-first and does not.
  for (int i = 0; i < 51; ++i) dir.mkdir(fmt::format("K/sub{:02}", i));
  dir.write("K/sub50/x.md", "x");
  EXPECT_FALSE(classify::has_markdown_within(dir.at("K"), 0));
  dir.write("K/sub49/x.md", "x");
  EXPECT_TRUE(classify::has_markdown_within(dir.at("K"), 0));
}

TEST(LooksLikeTavrelFolder, MarkerOrNameWithFittingContents) {
  TempDir dir;
  dir.write("bugs/README.md", "x");
  dir.write("bugs/a.md", "x");
  // The name fits and Markdown is there, yet with a README.md present the folder is not recognised
  // by name. A marker overrides that, even when its kind is unknown.
  EXPECT_FALSE(classify::looks_like_tavrel_folder(dir.at("bugs")));
  dir.write("bugs/.tavrel.toml", "kind = nothing-known\n");
  EXPECT_TRUE(classify::looks_like_tavrel_folder(dir.at("bugs")));
  dir.write("notes/a.md", "x");
  EXPECT_FALSE(classify::looks_like_tavrel_folder(dir.at("notes")));
  dir.write("notes/.tavrel.toml", "");
  EXPECT_TRUE(classify::looks_like_tavrel_folder(dir.at("notes")));
  dir.write("User Stories/a.md", "x");
  EXPECT_TRUE(classify::looks_like_tavrel_folder(dir.at("User Stories")));
  dir.mkdir("todo");
  EXPECT_TRUE(classify::looks_like_tavrel_folder(dir.at("todo")));
}

// ---------------------------------------------------------------- item types

std::optional<ItemType> type_of(std::string_view text, std::string_view name, FolderKind kind = FolderKind::other) {
  return classify::item_type(frontmatter::parse(text), name, frontmatter::body(text), kind);
}

TEST(ItemTypeRecognition, FrontMatterThenNameThenKeywordsThenFolder) {
  EXPECT_EQ(type_of("---\ntype: Bug Report\nid: FEAT-1\n---\n", "TASK-1.md"), ItemType::Bug);
  EXPECT_EQ(type_of("---\ntype: nonsense\nid: feat-1\n---\n", "TASK-1.md"), ItemType::Feature);
  // A value that cannot be read hands the decision on: banana is no id, so the id in the file name
  // decides.
  EXPECT_EQ(type_of("---\nid: banana\n---\n", "TASK-1.md"), ItemType::Task);
  EXPECT_EQ(type_of("", "login-crash.md"), ItemType::Bug);
  EXPECT_EQ(type_of("", "cleanup-chore.md"), ItemType::Task);
  EXPECT_EQ(type_of("", "roadmap.md"), ItemType::Feature);
  EXPECT_EQ(type_of("", "notes.md", FolderKind::bugs), ItemType::Bug);
  EXPECT_EQ(type_of("", "notes.md", FolderKind::mixed), std::nullopt);
  EXPECT_EQ(type_of("", "notes.md"), std::nullopt);
  EXPECT_EQ(type_of("---\ntitle: [broken\n---\n", "notes.md", FolderKind::tasks), ItemType::Task);
}

TEST(ItemTypeRecognition, KeywordScores) {
  // "bugfix" and "errors" score for bug and error; "specs" for spec and specs.
  EXPECT_EQ(type_of("", "bugfix-errors.md"), ItemType::Bug);
  EXPECT_EQ(type_of("", "specs.md"), ItemType::Feature);
  // Equal scores decide nothing; the folder does.
  EXPECT_EQ(type_of("", "design-bug.md", FolderKind::tasks), ItemType::Task);
  EXPECT_EQ(type_of("", "design-bug.md"), std::nullopt);
  // Body phrases give 2 points each, in the first 4000 characters, case folded.
  EXPECT_EQ(type_of("Steps to Reproduce\n", "x.md"), ItemType::Bug);
  EXPECT_EQ(type_of("## Steps\nfoo", "x.md"), ItemType::Task);
  // The heading phrase includes its line feed, so a carriage return in between prevents the match.
  EXPECT_EQ(type_of("## Steps\r\nfoo", "x.md"), std::nullopt);
  EXPECT_EQ(type_of("As a user I want\n", "x.md"), ItemType::Feature);
  EXPECT_EQ(type_of(std::string(4000, 'x') + "steps to reproduce", "x.md"), std::nullopt);
  // The ten letters of workaround after 3990 characters end exactly at the 4000 limit and still
  // count; the phrase in the case above starts just past it.
  EXPECT_EQ(type_of(std::string(3990, 'x') + "workaround", "x.md"), ItemType::Bug);
  // A bug phrase (2) loses to a feature keyword in the name (3).
  EXPECT_EQ(type_of("workaround\n", "proposal.md"), ItemType::Feature);
}

// The one Markdown-file test that the walks, the contents test and the approval targets share.
TEST(IsMarkdownName, Table) {
  // The last extension decides, whatever its case, and something must stand before its dot:
  // x.tar.md passes, while x.md.txt and .md fail.
  const std::pair<const char*, bool> cases[] = {
      {"notes.md", true}, {"notes.MD", true},  {"a.markdown", true}, {"A.MarkDown", true}, {"dir/x.md", true},
      {"x.tar.md", true}, {".md", false},      {".markdown", false}, {"notes", false},     {"notes.mdx", false},
      {"md", false},      {"x.md.txt", false}, {"notes.", false},    {"notes.m d", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(classify::is_markdown_name(name), expected) << name;
}

}  // namespace
