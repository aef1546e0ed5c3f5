// list_dir, read_file and search against scratch repositories.
#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/src/ai/tools.h"
#include "core/tests/ai/tool_fixture.h"
#include "core/tests/support/host_link.h"

namespace {

using nlohmann::json;
using tool_test::ToolRepo;

std::string q(std::string_view s) {
  return "\u201C" + std::string(s) + "\u201D";
}

std::string git_refusal(std::string_view path) {
  return "Error: " + q(path) + " is inside the .git folder, which the assistant doesn't read.";
}

// ---- list_dir ----

struct ListRepo : ToolRepo {
  ListRepo() {
    dir().write(".gitignore", "*.log\nbuild/\n");
    dir().write(".git/config", "[core]\n");
    dir().write("a.txt", "12345");
    dir().write("B.md", "");
    dir().write("debug.log", "x");
    dir().write("build/out.o", "x");
    dir().write("docs/guide.md", "g");
    dir().write("docs/.hidden", "h");
    dir().write("z z.txt", "1");
  }
};

TEST(ListDir, OneLevelSortedWithSizesIgnoreRulesAndWithoutGit) {
  ListRepo repo;
  const std::string expected = ".gitignore (13 bytes)\nB.md (0 bytes)\na.txt (5 bytes)\ndocs/\nz z.txt (1 bytes)";
  EXPECT_EQ(repo.text("list_dir", json{{"path", ""}}), expected);
  EXPECT_EQ(repo.text("list_dir", json{{"path", "."}}), expected);
  EXPECT_EQ(repo.text("list_dir", json::object()), expected);
  EXPECT_EQ(repo.text("list_dir", json{{"path", "docs"}}), ".hidden (1 bytes)\nguide.md (1 bytes)");
  EXPECT_EQ(repo.text("list_dir", json{{"path", " .\\docs\\ "}}), ".hidden (1 bytes)\nguide.md (1 bytes)");
}

TEST(ListDir, WhatIsNoFolderIsRefused) {
  ListRepo repo;
  EXPECT_EQ(repo.text("list_dir", json{{"path", "a.txt"}}), "Error: " + q("a.txt") + " isn't a folder.");
  EXPECT_EQ(repo.text("list_dir", json{{"path", "nope"}}), "Error: " + q("nope") + " isn't a folder.");
  EXPECT_EQ(repo.text("list_dir", json{{"path", "../"}}),
            "Error: " + q("../") + " is outside the repo. Use a path relative to the repo root.");
}

TEST(ListDir, AFolderWithOnlyGitIsEmpty) {
  ToolRepo repo;
  repo.dir().write(".git/HEAD", "ref: x\n");
  EXPECT_EQ(repo.text("list_dir", json{{"path", ""}}), "(empty)");
}

TEST(ListDir, TheGitFolderIsNotListed) {
  ListRepo repo;
  repo.dir().write("sub/.git/config", "x");
  for (const char* path : {".git", ".git/", "./.git", ".git/objects", "sub/.git", ".GIT"})
    EXPECT_EQ(repo.text("list_dir", json{{"path", path}}), git_refusal(path)) << path;
}

TEST(ListDir, AFolderThatCantBeListedSaysSo) {
  ListRepo repo;
  const auto locked = os::canonical(repo.root()).value() / "docs";
  testing_support::ScopedFaults faults([&](os::FaultOp op, const std::filesystem::path& path) {
    return op == os::FaultOp::List && path == locked ? std::optional(testing_support::access_denied()) : std::nullopt;
  });
  const std::string text = repo.text("list_dir", json{{"path", "docs"}});
  EXPECT_TRUE(text.starts_with("Error: Couldn't list " + q("docs") + ": ")) << text;
}

TEST(ListDir, ProposedNewFilesShowWhereTheyWillBe) {
  ToolRepo repo(true);
  repo.dir().mkdir(".plans/features/FEAT-on-disk-1234-here");
  auto new_file = [&](const std::string& key) {
    repo.staging[key] = StagedFile{"# x\n", std::nullopt, StagedNewItem{".plans/features", ItemType::Feature}};
  };
  new_file(".plans/features/FEAT-a-b-2C3D-new/README.md");
  new_file(".plans/features/FEAT-a-b-2C3D-new/notes.md");
  new_file(".plans/features/FEAT-on-disk-1234-here/README.md");
  new_file(".plans/features/FEAT-solo.md");
  // A staged edit of an existing file isn't proposed as new.
  repo.staging[".plans/features/AGENTS.md"] = StagedFile{"x", std::string("y"), std::nullopt};

  const std::string features = repo.text("list_dir", json{{"path", ".plans/features"}});
  EXPECT_NE(features.find("\nFEAT-a-b-2C3D-new/ (proposed)\n"), std::string::npos) << features;
  EXPECT_EQ(features.find("FEAT-a-b-2C3D-new/ (proposed)"), features.rfind("FEAT-a-b-2C3D-new/ (proposed)"));
  EXPECT_NE(features.find("\nFEAT-on-disk-1234-here/\n"), std::string::npos) << features;
  EXPECT_EQ(features.find("FEAT-on-disk-1234-here/ (proposed)"), std::string::npos) << features;
  EXPECT_NE(features.find("FEAT-solo.md (proposed)"), std::string::npos) << features;
  EXPECT_EQ(repo.text("list_dir", json{{"path", ".plans/features/FEAT-on-disk-1234-here"}}), "README.md (proposed)");
  // From the root only the first part shows, once.
  const std::string root = repo.text("list_dir", json{{"path", ""}});
  EXPECT_EQ(root.find("(proposed)"), std::string::npos) << root;  // .plans/ is listed on disk
}

TEST(ListDir, ProposedLinesAreSortedWithTheRest) {
  ToolRepo repo;
  repo.dir().write("b.md", "x");
  repo.staging["a/README.md"] = StagedFile{"x", std::nullopt, StagedNewItem{"", ItemType::Task}};
  repo.staging["c.md"] = StagedFile{"x", std::nullopt, std::nullopt};
  EXPECT_EQ(repo.text("list_dir", json{{"path", ""}}), "a/ (proposed)\nb.md (1 bytes)\nc.md (proposed)");
}

TEST(ListDir, LinksAreListedAsEntriesNotFolders) {
  ToolRepo repo;
  repo.dir().write("target/x.txt", "x");
  auto link = testing_support::HostLink::symlink(repo.root() / "target", repo.root() / "alias");
  if (!link) FAIL() << "couldn't make a link: " << *link.error;
  const std::string text = repo.text("list_dir", json{{"path", ""}});
  EXPECT_TRUE(text.starts_with("alias (")) << text;
  EXPECT_NE(text.find(" bytes)\ntarget/"), std::string::npos) << text;
}

// ---- read_file ----

struct ReadRepo : ToolRepo {
  ReadRepo() {
    dir().write("three.txt", "one\ntwo\nthree\n");
    dir().write("empty.txt", "");
    dir().write("crlf.txt", "a\r\nb\r\nlone\rcr\nlast\r");
    dir().write("sub/x.txt", "x");
    dir().write("bad.txt", "caf\xC3 \xFF!\n");
  }
};

TEST(ReadFile, LinesFooterAndTheOffsetRules) {
  ReadRepo repo;
  const struct {
    const char* arguments;
    const char* reply;
  } cases[] = {
      {R"({"path":"three.txt"})", "    1\tone\n    2\ttwo\n    3\tthree\n"},
      {R"({"path":"three.txt","limit":2})", "    1\tone\n    2\ttwo\n[Lines 1\u20132 of 3. Read on with offset 3.]\n"},
      {R"({"path":"three.txt","offset":2})", "    2\ttwo\n    3\tthree\n"},
      {R"({"path":"three.txt","offset":3,"limit":1})", "    3\tthree\n"},
      {R"({"path":"three.txt","offset":2,"limit":1})", "    2\ttwo\n[Lines 2\u20132 of 3. Read on with offset 3.]\n"},
      {R"({"path":"three.txt","offset":0})", "    1\tone\n    2\ttwo\n    3\tthree\n"},
      {R"({"path":"three.txt","offset":4})", "Error: \u201Cthree.txt\u201D has only 3 lines."},
      {R"({"path":"three.txt","offset":18446744073709551615})", "Error: \u201Cthree.txt\u201D has only 3 lines."},
      {R"({"path":"three.txt","offset":-3})", "    1\tone\n    2\ttwo\n    3\tthree\n"},
      {R"({"path":"three.txt","offset":2.5})", "    1\tone\n    2\ttwo\n    3\tthree\n"},
      {R"({"path":"three.txt","offset":"2"})", "    1\tone\n    2\ttwo\n    3\tthree\n"},
      {R"({"path":"three.txt","limit":0})", "    1\tone\n[Lines 1\u20131 of 3. Read on with offset 2.]\n"},
      {R"({"path":"three.txt","limit":-1})", "    1\tone\n    2\ttwo\n    3\tthree\n"},
      {R"({"path":"three.txt","limit":"1"})", "    1\tone\n    2\ttwo\n    3\tthree\n"},
      {R"({"path":"empty.txt"})", ""},
      {R"({"path":"empty.txt","offset":1})", ""},
      {R"({"path":"empty.txt","offset":2})", "Error: \u201Cempty.txt\u201D has only 0 lines."},
      // A CR before a LF goes; a lone CR and one at the very end stay.
      {R"({"path":"crlf.txt"})", "    1\ta\n    2\tb\n    3\tlone\rcr\n    4\tlast\r\n"},
      {R"({"path":"bad.txt"})", "    1\tcaf\uFFFD \uFFFD!\n"},
      {R"({"path":"sub"})", "Error: \u201Csub\u201D is a folder; use list_dir."},
      {R"({"path":"/etc/passwd"})",
       "Error: \u201C/etc/passwd\u201D is outside the repo. Use a path relative to the repo root."},
  };
  for (const auto& c : cases) EXPECT_EQ(repo.text("read_file", json::parse(c.arguments)), c.reply) << c.arguments;
}

TEST(ReadFile, AtMost2000LinesAndWideLineNumbers) {
  ToolRepo repo;
  std::string text;
  for (int n = 1; n <= 100001; ++n) text += "l" + std::to_string(n) + "\n";
  repo.dir().write("long.txt", text);
  const std::string first = repo.text("read_file", json{{"path", "long.txt"}, {"limit", 5000}});
  EXPECT_TRUE(first.starts_with("    1\tl1\n    2\tl2\n")) << first.substr(0, 40);
  EXPECT_TRUE(first.ends_with(" 2000\tl2000\n[Lines 1\u20132000 of 100001. Read on with offset 2001.]\n"));
  EXPECT_EQ(repo.text("read_file", json{{"path", "long.txt"}, {"offset", 99999}, {"limit", 3}}),
            "99999\tl99999\n100000\tl100000\n100001\tl100001\n");
}

TEST(ReadFile, LinesAreNeverShortened) {
  ToolRepo repo;
  const std::string line(100000, 'w');
  repo.dir().write("wide.txt", line + "\nend");
  EXPECT_EQ(repo.text("read_file", json{{"path", "wide.txt"}}), "    1\t" + line + "\n    2\tend\n");
}

TEST(ReadFile, BinaryMeansANulInTheFirst8000Bytes) {
  ToolRepo repo;
  std::string at_7999(8100, 'a');
  at_7999[7999] = '\0';
  std::string at_8000(8100, 'a');
  at_8000[8000] = '\0';
  repo.dir().write("early.bin", at_7999);
  repo.dir().write("late.bin", at_8000);
  EXPECT_EQ(repo.text("read_file", json{{"path", "early.bin"}}), "Error: \u201Cearly.bin\u201D is a binary file.");
  const std::string late = repo.text("read_file", json{{"path", "late.bin"}});
  EXPECT_EQ(late, "    1\t" + at_8000 + "\n");
}

TEST(ReadFile, AMissingFileIsAReadFailure) {
  ToolRepo repo;
  const std::string text = repo.text("read_file", json{{"path", "nope.txt"}});
  EXPECT_TRUE(text.starts_with("Error: Couldn't read \u201Cnope.txt\u201D: ")) << text;
  EXPECT_GT(text.size(), std::string("Error: Couldn't read \u201Cnope.txt\u201D: ").size());
}

#ifndef _WIN32
TEST(ReadFile, APipeIsNotOpened) {
  ToolRepo repo;
  ASSERT_EQ(::mkfifo((repo.root() / "pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(repo.text("read_file", json{{"path", "pipe.md"}}),
            "Error: Couldn't read \u201Cpipe.md\u201D: it isn't a regular file.");
  EXPECT_TRUE(repo.text("search", json{{"pattern", "x"}, {"path", "pipe.md"}})
                  .starts_with("Error: Couldn't read \u201Cpipe.md\u201D: "));
  EXPECT_EQ(repo.text("search", json{{"pattern", "x"}}), "No matches.");
}
#endif

TEST(ReadFile, StagedTextWinsOverTheDisk) {
  ReadRepo repo;
  repo.staging["three.txt"] = StagedFile{"staged\n", std::string("one\ntwo\nthree\n"), std::nullopt};
  repo.staging[".plans/features/FEAT-x/README.md"] =
      StagedFile{"# New\r\n\r\nbody", std::nullopt, StagedNewItem{".plans/features", ItemType::Feature}};
  EXPECT_EQ(repo.text("read_file", json{{"path", "three.txt"}}), "    1\tstaged\n");
  EXPECT_EQ(repo.text("read_file", json{{"path", ".plans/features/FEAT-x/README.md"}}),
            "    1\t# New\n    2\t\n    3\tbody\n");
}

TEST(ReadFile, TheGitFolderIsNeverRead) {
  ToolRepo repo;
  repo.dir().write(".git/config", "[remote \"origin\"]\n\turl = https://user:token@example.com/r.git\n");
  repo.dir().write("vendor/lib/.git/config", "token\n");
  for (const char* path : {".git/config", "./.git/config", ".git\\config", ".GIT/config", "vendor/lib/.git/config",
                           ".git/../.git/config", ".git"}) {
    const std::string text = repo.text("read_file", json{{"path", path}});
    EXPECT_EQ(text.find("token"), std::string::npos) << path;
    EXPECT_TRUE(text.starts_with("Error: ")) << path << ": " << text;
  }
  EXPECT_EQ(repo.text("read_file", json{{"path", ".git/config"}}), git_refusal(".git/config"));
  EXPECT_EQ(repo.text("read_file", json{{"path", "vendor/lib/.git/config"}}), git_refusal("vendor/lib/.git/config"));
}

TEST(ReadFile, ALinkToTheGitFolderIsRefusedToo) {
  ToolRepo repo;
  repo.dir().write(".git/config", "token\n");
  auto link = testing_support::HostLink::symlink(repo.root() / ".git", repo.root() / "innocent");
  if (!link) FAIL() << "couldn't make a link: " << *link.error;
  EXPECT_EQ(repo.text("read_file", json{{"path", "innocent/config"}}), git_refusal("innocent/config"));
}

// ---- search ----

struct SearchRepo : ToolRepo {
  SearchRepo() {
    dir().write(".gitignore", "ignored/\n*.log\n");
    dir().write(".git/config", "needle in git\n");
    dir().write("src/main.rs", "fn main() {\n    // needle here\n}\n");
    dir().write("src/lib.rs", "pub fn needle() {}\r\nNEEDLE\r\n");
    dir().write("docs/a.md", "a needle\n");
    dir().write("ignored/x.txt", "needle\n");
    dir().write("debug.log", "needle\n");
  }
};

TEST(Search, ResultLinesInWalkOrder) {
  SearchRepo repo;
  EXPECT_EQ(repo.text("search", json{{"pattern", "needle"}}),
            "docs/a.md:1: a needle\nsrc/lib.rs:1: pub fn needle() {}\nsrc/main.rs:2:     // needle here");
  EXPECT_EQ(repo.text("search", json{{"pattern", "(?i)^needle$"}}), "src/lib.rs:2: NEEDLE");
  EXPECT_EQ(repo.text("search", json{{"pattern", "needle"}, {"path", "src"}}),
            "src/lib.rs:1: pub fn needle() {}\nsrc/main.rs:2:     // needle here");
  EXPECT_EQ(repo.text("search", json{{"pattern", "needle"}, {"path", "src/main.rs"}}),
            "src/main.rs:2:     // needle here");
  EXPECT_EQ(repo.text("search", json{{"pattern", "haystack"}}), "No matches.");
}

TEST(Search, AnEmptyPatternMatchesEveryLine) {
  ToolRepo repo;
  repo.dir().write("a.txt", "x\n\ny");
  EXPECT_EQ(repo.text("search", json::object()), "a.txt:1: x\na.txt:2: \na.txt:3: y");
}

TEST(Search, TheGlobRestrictsTheFiles) {
  SearchRepo repo;
  repo.dir().write("src/deep/more.rs", "needle\n");
  const struct {
    const char* glob;
    const char* reply;
  } cases[] = {
      {"*.rs", "src/deep/more.rs:1: needle\nsrc/lib.rs:1: pub fn needle() {}\nsrc/main.rs:2:     // needle here"},
      {"src/*.rs", "src/lib.rs:1: pub fn needle() {}\nsrc/main.rs:2:     // needle here"},
      {"/docs", "docs/a.md:1: a needle"},
      {"deep/", "src/deep/more.rs:1: needle"},
      {"!*.rs", "docs/a.md:1: a needle"},
      {"!src/", "docs/a.md:1: a needle"},
      {"**/m*.rs", "src/deep/more.rs:1: needle\nsrc/main.rs:2:     // needle here"},
      {"*.txt", "No matches."},
      {"",
       "docs/a.md:1: a needle\nsrc/deep/more.rs:1: needle\nsrc/lib.rs:1: pub fn needle() {}\nsrc/main.rs:2:     "
       "// needle here"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(repo.text("search", json{{"pattern", "needle"}, {"glob", c.glob}}), c.reply) << c.glob;
  // The glob is relative to the searched folder.
  EXPECT_EQ(repo.text("search", json{{"pattern", "needle"}, {"path", "src"}, {"glob", "/lib.rs"}}),
            "src/lib.rs:1: pub fn needle() {}");
}

TEST(Search, BadPatternsAndGlobs) {
  SearchRepo repo;
  EXPECT_EQ(repo.text("search", json{{"pattern", "("}}),
            "Error: Invalid regex: missing closing parenthesis at offset 1");
  // The pattern is compiled before anything else is looked at.
  EXPECT_EQ(repo.text("search", json{{"pattern", "["}, {"path", "../x"}, {"glob", "[a"}}),
            "Error: Invalid regex: missing terminating ] for character class at offset 1");
  EXPECT_EQ(repo.text("search", json{{"pattern", "x"}, {"path", "../x"}}),
            "Error: \u201C../x\u201D is outside the repo. Use a path relative to the repo root.");
  EXPECT_EQ(repo.text("search", json{{"pattern", "x"}, {"glob", "src/[a"}}),
            "Error: Invalid glob: unclosed character class");
  EXPECT_EQ(repo.text("search", json{{"pattern", "x"}, {"glob", "[[:word:]]"}}),
            "Error: Invalid glob: unknown character class \"[:word:]\"");
  EXPECT_EQ(repo.text("search", json{{"pattern", "x"}, {"glob", "!"}}), "Error: Invalid glob: it names no files");
  EXPECT_EQ(repo.text("search", json{{"pattern", "\\C"}}),
            "Error: Invalid regex: using \\C is disabled by the application at offset 2");
  const std::string missing = repo.text("search", json{{"pattern", "x"}, {"path", "nope"}});
  EXPECT_TRUE(missing.starts_with("Error: Couldn't read \u201Cnope\u201D: ")) << missing;
}

TEST(Search, SkipsIgnoredGitLinksBinaryAndStagedText) {
  SearchRepo repo;
  std::string binary = "needle\n";
  binary += std::string(100, 'x');
  binary[50] = '\0';
  repo.dir().write("bin/data.bin", binary);
  std::string late = "needle\n" + std::string(8000, 'x');
  late[8000] = '\0';
  repo.dir().write("bin/late.bin", late);
  repo.staging["docs/a.md"] = StagedFile{"staged needle\nneedle\n", std::string("a needle\n"), std::nullopt};
  auto link = testing_support::HostLink::symlink(repo.root() / "ignored", repo.root() / "alias");
  if (!link) FAIL() << "couldn't make a link: " << *link.error;
  EXPECT_EQ(repo.text("search", json{{"pattern", "^needle"}}), "bin/late.bin:1: needle");
  EXPECT_EQ(repo.text("search", json{{"pattern", "needle"}, {"path", ".git"}}), git_refusal(".git"));
  EXPECT_EQ(repo.text("search", json{{"pattern", "needle"}, {"path", ".git/config"}}), git_refusal(".git/config"));
}

TEST(Search, FilesUpTo2MiBAreSearched) {
  ToolRepo repo;
  const std::string head = "needle\n";
  repo.dir().write("exact.txt", head + std::string(2'097'152 - head.size(), 'x'));
  repo.dir().write("over.txt", head + std::string(2'097'153 - head.size(), 'x'));
  EXPECT_EQ(repo.text("search", json{{"pattern", "^needle$"}}), "exact.txt:1: needle");
}

TEST(Search, StopsAt200Matches) {
  ToolRepo repo;
  std::string text;
  for (int n = 0; n < 250; ++n) text += "match " + std::to_string(n) + "\n";
  repo.dir().write("a.txt", text);
  repo.dir().write("b.txt", "match b\n");
  const std::string reply = repo.text("search", json{{"pattern", "match"}});
  std::size_t lines = 1;
  for (char c : reply) lines += c == '\n';
  EXPECT_EQ(lines, 201u);
  EXPECT_TRUE(reply.starts_with("a.txt:1: match 0\na.txt:2: match 1\n"));
  EXPECT_TRUE(
      reply.ends_with("\na.txt:200: match 199\n[Stopped at 200 matches. Narrow the search with path or glob.]"));
}

TEST(Search, ResultLinesShowTheFirst300Characters) {
  ToolRepo repo;
  std::string line;
  for (int k = 0; k < 400; ++k) line += "\u00E9";
  repo.dir().write("wide.txt", line + "\n");
  std::string expected = "wide.txt:1: ";
  for (int k = 0; k < 300; ++k) expected += "\u00E9";
  EXPECT_EQ(repo.text("search", json{{"pattern", "\u00E9"}}), expected);
}

TEST(Search, UnicodeClassesAndLineEnds) {
  ToolRepo repo;
  repo.dir().write("u.txt", "\u0663 digits\ncaf\u00E9\r\nx b\r\nbad \xFF byte\n");
  EXPECT_EQ(repo.text("search", json{{"pattern", "^\\d"}}), "u.txt:1: \u0663 digits");
  EXPECT_EQ(repo.text("search", json{{"pattern", "^\\w+$"}}), "u.txt:2: caf\u00E9");
  EXPECT_EQ(repo.text("search", json{{"pattern", "b$"}}), "u.txt:3: x b");
  EXPECT_EQ(repo.text("search", json{{"pattern", "\uFFFD"}}), "u.txt:4: bad \uFFFD byte");
}

TEST(Search, StopsWhenItsTimeIsUp) {
  SearchRepo repo;
  ToolContext context = repo.context();
  const ToolOutcome outcome = tools::arms::search_within(context, json{{"pattern", "needle"}}, 0);
  EXPECT_EQ(std::get<ToolOutcome::Reply>(outcome).text,
            "[Stopped after 0 seconds. Narrow the search with path or glob.]");
}

}  // namespace
