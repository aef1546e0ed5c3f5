/*
 * Walks real temporary folders and checks which entries are reported, in what order and with what
 * kind. Most tests share a fixture whose ignore files contradict each other on purpose, so that
 * each surviving or missing name shows which rule won. The callback given to the walk steers it by
 * returning Go, Skip or Stop. Further tests cover a folder that can't be listed, links and a deep
 * tree.
 */
#include "core/src/walk/walker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/support/host_link.h"
#include "core/tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// Collects the relative paths in the order they are reported, with "/" added to folders so that
// the expected lists show the kind. The lists are compared in order, so the walk's sorting is
// tested too.
std::vector<std::string> walk_rels(const std::filesystem::path& root, const std::filesystem::path& dir,
                                   bool recursive) {
  std::vector<std::string> out;
  auto walked = walk::walk(root, dir, recursive, [&](const walk::Entry& entry) {
    out.push_back(entry.rel + (entry.kind == os::EntryKind::Dir ? "/" : ""));
    return walk::Next::Go;
  });
  // A failed walk is recorded but doesn't end the test, and the paths gathered so far are still
  // returned.
  EXPECT_TRUE(walked);
  return out;
}

// A repository with rules at every level that the walker reads.
struct Fixture {
  TempDir dir;
  std::filesystem::path root;

  Fixture() {
    // The canonical form gives the tests one spelling of the root; the fault test compares full
    // paths built from it.
    root = os::canonical(dir.path()).value();
    // "!build/keep.c" can't bring the file back in a walk from the root, because "build/" keeps
    // the walk from entering the folder.
    dir.write(".gitignore", "*.log\nbuild/\n/top.txt\n!important.log\ndeep/**/d.txt\n!x.md\n!build/keep.c\n");
    dir.write(".ignore", "secret.txt\n!keepme.log\n");
    // important.log is named here as ignored and in .gitignore as kept, which shows that
    // .gitignore wins.
    dir.write(".git/info/exclude", "excluded.txt\nimportant.log\n");
    dir.write(".git/HEAD", "ref: refs/heads/main\n");
    dir.write(".hidden", "h");
    dir.write("a.log", "x");
    dir.write("important.log", "x");
    dir.write("keepme.log", "x");
    dir.write("top.txt", "x");
    dir.write("notes.md", "x");
    dir.write("excluded.txt", "x");
    dir.write("secret.txt", "x");
    dir.write("build/keep.c", "x");
    dir.write("deep/a/b/c/d.txt", "x");
    dir.write("deep/a/b/c/e.txt", "x");
    dir.write("sub/.gitignore", "!a.log\n*.md\n");
    // Here .git is a file, as in a submodule, and it is left out of the listing just like the
    // folder.
    dir.write("sub/.git", "gitdir: ../.git/modules/sub\n");
    dir.write("sub/a.log", "x");
    dir.write("sub/build", "a file, not a folder");
    dir.write("sub/top.txt", "x");
    dir.write("sub/x.md", "x");
  }
};

TEST(Walker, AppliesIgnoreRulesOfEveryLevelWithTheirPrecedence) {
  Fixture f;
  const std::vector<std::string> expected = {
      ".gitignore",  // hidden files are listed; ".git" never is
      ".hidden",          ".ignore", "deep/",          "deep/a/", "deep/a/b/", "deep/a/b/c/",
      "deep/a/b/c/e.txt",  // d.txt: "deep/**/d.txt"
      "important.log",     // "!important.log" beats *.log, and .gitignore beats the exclude file
      "keepme.log",        // .ignore beats .gitignore in the same folder
      "notes.md",         "sub/",    "sub/.gitignore",
      "sub/a.log",    // the deeper file's "!a.log" wins
      "sub/build",    // "build/" is for folders only
      "sub/top.txt",  // "/top.txt" is anchored to the root
                      // sub/x.md: the deeper "*.md" beats the root's "!x.md"
  };
  // Left out: a.log, build/ (and build/keep.c: a folder left out isn't entered),
  // excluded.txt (.git/info/exclude), secret.txt (.ignore), top.txt.
  EXPECT_EQ(walk_rels(f.root, f.root, true), expected);
}

TEST(Walker, OneLevelOfASubfolderUsesTheRulesAboveIt) {
  Fixture f;
  const std::vector<std::string> expected = {".gitignore", "a.log", "build", "top.txt"};
  EXPECT_EQ(walk_rels(f.root, f.root / "sub", false), expected);
  // The walked folder itself is never left out, even when a rule above names it.
  const std::vector<std::string> in_build = {"keep.c"};
  // The root's "build/" hides this folder from a walk that starts above it, but not from one that
  // starts in it. keep.c is then listed.
  EXPECT_EQ(walk_rels(f.root, f.root / "build", false), in_build);
}

TEST(Walker, RulesApplyWithoutAGitRepository) {
  // No .git is written here, so the rules can't depend on finding one.
  TempDir dir;
  const auto root = os::canonical(dir.path()).value();
  dir.write(".gitignore", "*.o\n");
  dir.write("a.o", "x");
  dir.write("a.c", "x");
  const std::vector<std::string> expected = {".gitignore", "a.c"};
  EXPECT_EQ(walk_rels(root, root, true), expected);
}

TEST(Walker, AFolderThatCantBeListedIsLeftOut) {
  Fixture f;
  const auto locked = f.root / "deep" / "a";
  // Only listing this one folder fails; everything else works as usual. The fault stays in place
  // to the end of the test, so the second walk meets it too.
  testing_support::ScopedFaults faults([&](os::FaultOp op, const std::filesystem::path& path) {
    return op == os::FaultOp::List && path == locked ? std::optional(testing_support::access_denied()) : std::nullopt;
  });
  const auto rels = walk_rels(f.root, f.root, true);
  // The folder is still reported as an entry of its parent; only what lies inside it is missing.
  EXPECT_NE(std::find(rels.begin(), rels.end(), "deep/a/"), rels.end());
  EXPECT_EQ(std::find(rels.begin(), rels.end(), "deep/a/b/"), rels.end());
  // The walked folder itself is the one failure that is reported.
  auto walked = walk::walk(f.root, locked, false, [](const walk::Entry&) { return walk::Next::Go; });
  EXPECT_FALSE(walked);
}

TEST(Walker, StopAndSkipEndTheWalkOrAFolder) {
  Fixture f;
  std::vector<std::string> seen;
  (void)walk::walk(f.root, f.root, true, [&](const walk::Entry& entry) {
    // Recorded before the answer is given, so the skipped folder and the entry that stops the walk
    // both appear in the list.
    seen.push_back(entry.rel);
    if (entry.rel == "deep") return walk::Next::Skip;
    if (entry.rel == "notes.md") return walk::Next::Stop;
    return walk::Next::Go;
  });
  const std::vector<std::string> expected = {".gitignore",    ".hidden",    ".ignore", "deep",
                                             "important.log", "keepme.log", "notes.md"};
  EXPECT_EQ(seen, expected);
}

TEST(Walker, LinksAreReportedButNotFollowed) {
  TempDir dir;
  dir.write("repo/in.txt", "x");
  dir.write("outside/secret.txt", "x");
  auto link = testing_support::HostLink::symlink(dir.at("outside"), dir.at("repo/out"));
  if (!link) FAIL() << "couldn't make a link: " << *link.error;
  const auto root = os::canonical(dir.at("repo")).value();
  std::vector<std::pair<std::string, os::EntryKind>> seen;
  ASSERT_TRUE(walk::walk(root, root, true, [&](const walk::Entry& entry) {
    seen.emplace_back(entry.rel, entry.kind);
    return walk::Next::Go;
  }));
  // Following the link would add "out/secret.txt". The link is also reported as Link, not as the
  // folder it points to.
  const std::vector<std::pair<std::string, os::EntryKind>> expected = {{"in.txt", os::EntryKind::File},
                                                                       {"out", os::EntryKind::Link}};
  EXPECT_EQ(seen, expected);
}

TEST(Walker, ADeepTreeIsWalkedWithoutRecursion) {
  TempDir dir;
  const auto root = os::canonical(dir.path()).value();
  std::string rel;
  // Builds "d/d/…/d" with sixty parts; only the first has no "/" before it.
  for (int k = 0; k < 60; ++k) rel += (k ? "/" : "") + std::string("d");
  dir.write(rel + "/leaf.txt", "x");
  std::size_t deepest = 0;
  ASSERT_TRUE(walk::walk(root, root, true, [&](const walk::Entry& entry) {
    deepest = std::max(deepest, entry.depth);
    return walk::Next::Go;
  }));
  // Depth starts at 1 for entries directly in the root, so sixty folders put the leaf at 61.
  EXPECT_EQ(deepest, 61u);
}

}  // namespace
