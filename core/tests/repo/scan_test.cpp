/*
 * Checks how a repository root is opened, how its folders are classified, and how spec documents
 * and single folders are found. The trees are real ones: a test writes files through TempDir, then
 * scans them and compares the records. The helpers marker and item write the two texts that decide
 * most about a folder, its .tavrel.toml and the front matter of an item, while find and rel_paths
 * read the finished scan. A scan is a snapshot, so the whole tree has to be written before it is
 * taken.
 */
#include "core/src/repo/scan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/src/base/util.h"
#include "core/tests/support/test_support.h"

using testing_support::access_denied;
using testing_support::depth_below;
using testing_support::ScopedFaults;
using testing_support::TempDir;
using testing_support::try_link;

namespace {

// The {} is filled in by marker through fmt, so a literal brace added to this text would have to
// be doubled.
const char* const MARKER = "kind = \"{}\"\nformat = 6\n";

// The kind isn't checked here, which lets a test write an unknown one. MARKER isn't a compile-time
// format string, so fmt::runtime is needed, and a mistake in it would show only as an exception at
// run time.
std::string marker(std::string_view kind) {
  return fmt::format(fmt::runtime(MARKER), kind);
}

// Without a type the whole line is left out, not written empty: item("BUG-0001") has only the id
// line between its two "---" lines.
std::string item(std::string_view id, std::string_view type = "") {
  std::string text = "---\nid: " + std::string(id) + "\n";
  if (!type.empty()) text += "type: " + std::string(type) + "\n";
  return text + "---\nBody\n";
}

// The pointer leads into scan.folders, so the scan must outlive it and a temporary must not be
// passed. A folder without a record gives nullptr; tests that expect a record dereference the
// result directly.
const TavrelFolder* find(const RepoScan& scan, std::string_view rel) {
  for (const auto& f : scan.folders)
    if (f.rel_path == rel) return &f;
  return nullptr;
}

// Keeps the order of the scan, so comparing the list checks the walk order and also that no other
// folder was recorded.
std::vector<std::string> rel_paths(const RepoScan& scan) {
  std::vector<std::string> out;
  for (const auto& f : scan.folders) out.push_back(f.rel_path);
  return out;
}

// ---------------------------------------------------------------- the root

TEST(OpenRepoRoot, RefusesWhatIsntAFolder) {
  TempDir dir;
  dir.write("file.txt", "x");
  // A path that doesn't exist and a path to a file are refused alike, with the same kind and the
  // same wording.
  for (auto p : {dir.at("missing"), dir.at("file.txt")}) {
    auto root = scan::open_repo_root(p);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().kind, Error::Kind::NotFound);
    EXPECT_EQ(root.error().text, os::path_to_display_string(p) + " isn't a folder.");
  }
}

TEST(OpenRepoRoot, GivesTheCanonicalPath) {
  TempDir dir;
  dir.write("repo/probe.txt", "here");
  dir.mkdir("repo/sub");
  // The path ends in "..", so its last name would be ".." if it were kept as given. The canonical
  // form has to end in "repo".
  auto root = scan::open_repo_root(dir.at("repo/sub/.."));
  ASSERT_TRUE(root) << root.error().text;
  const std::filesystem::path& path = (*root)->path;
  EXPECT_EQ(os::path_to_display_string(path.filename()), "repo");
  // The root reaches the same files, through the core's own file calls.
  EXPECT_EQ(os::read_file(path / "probe.txt"), "here");
  // Relative paths use "/" on every system, also below a verbatim Windows root.
  EXPECT_EQ(util::rel_slash_path(path, path / "sub" / "x.md"), "sub/x.md");
#ifdef _WIN32
  // libstdc++ doesn't take the \\?\ prefix for a root name, so is_absolute() can't judge it.
  EXPECT_TRUE(os::path_to_display_string(path).starts_with("\\\\?\\")) << os::path_to_display_string(path);
  EXPECT_TRUE(os::is_dir(path));
#else
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path, std::filesystem::canonical(dir.at("repo")));
#endif
}

TEST(OpenRepoRoot, OpensALinkAsItsTarget) {
  TempDir dir;
  dir.mkdir("repo");
  // Some systems or accounts can't make links. try_link then gives the reason, and the test is
  // skipped instead of failing.
  if (auto why = try_link(dir.at("repo"), dir.at("link"))) GTEST_SKIP() << "can't make a link here: " << *why;
  auto direct = scan::open_repo_root(dir.at("repo"));
  auto via_link = scan::open_repo_root(dir.at("link"));
  ASSERT_TRUE(direct);
  ASSERT_TRUE(via_link) << via_link.error().text;
  // One repo must have one root path, whichever way it was opened.
  EXPECT_EQ((*via_link)->path, (*direct)->path);
}

// ---------------------------------------------------------------- classification

TEST(ScanRepo, PlansFolderWithMarkedTypeFolders) {
  TempDir dir;
  for (const char* kind : {"features", "bugs", "tasks"})
    dir.write(fmt::format(".plans/{}/.tavrel.toml", kind), marker(kind));
  // The type folders are written in another order than the one expected below, where bugs come
  // before features and tasks.
  dir.write(".plans/features/FEAT-0001-login.md", item("FEAT-0001"));
  dir.write(".plans/bugs/BUG-0001.md", item("BUG-0001"));
  dir.write(".plans/bugs/BUG-0002/README.md", item("BUG-0002"));
  // The begin and end lines are what has_rules_block looks for. The file has no id and isn't
  // counted as an item of the folder.
  dir.write(".plans/bugs/AGENTS.md", "<!-- tavrel:begin v6 -->\nrules\n<!-- tavrel:end -->\n");
  dir.write(".plans/tasks/untyped.md", "no id\n");
  RepoScan scan = scan::scan_repo(dir.path());
  EXPECT_EQ(scan.root, os::path_to_display_string(dir.path()));
  ASSERT_EQ(rel_paths(scan), (std::vector<std::string>{".plans", ".plans/bugs", ".plans/features", ".plans/tasks"}));
  const TavrelFolder& plans = scan.folders[0];
  EXPECT_EQ(plans.reason, "name");
  EXPECT_EQ(plans.depth, 0u);
  EXPECT_EQ(plans.parent, std::nullopt);
  EXPECT_TRUE(plans.is_tavrel);
  // Counts cover only the folder's own items. Those in the marked folders below belong to the
  // records of these folders.
  EXPECT_EQ(plans.counts, (FolderCounts{0, 0, 0, 0}));
  EXPECT_EQ(plans.kind, FolderKind::features);
  const TavrelFolder& bugs = scan.folders[1];
  EXPECT_EQ(bugs.name, "bugs");
  EXPECT_EQ(bugs.reason, "marker");
  EXPECT_EQ(bugs.depth, 1u);
  EXPECT_EQ(bugs.parent, ".plans");
  // Two bugs: the file BUG-0001.md and the folder BUG-0002, which counts through its README.md.
  EXPECT_EQ(bugs.counts, (FolderCounts{0, 2, 0, 0}));
  EXPECT_TRUE(bugs.has_rules_block);
  EXPECT_EQ(bugs.kind, FolderKind::bugs);
  EXPECT_FALSE(scan.folders[2].has_rules_block);
  // A task folder whose only item has no type keeps its marker's kind.
  EXPECT_EQ(scan.folders[3].counts, (FolderCounts{0, 0, 0, 1}));
  EXPECT_EQ(scan.folders[3].kind, FolderKind::tasks);
}

TEST(ScanRepo, PlansWithoutMarkdownIsWalkedButNotATavrelFolder) {
  TempDir dir;
  // The tree holds a marker but no Markdown at all, which is what separates this .plans from the
  // one in the test before.
  dir.write(".plans/features/.tavrel.toml", marker("features"));
  RepoScan scan = scan::scan_repo(dir.path());
  ASSERT_EQ(rel_paths(scan), (std::vector<std::string>{".plans", ".plans/features"}));
  EXPECT_FALSE(scan.folders[0].is_tavrel);
  EXPECT_EQ(scan.folders[0].reason, "");
  EXPECT_EQ(scan.folders[0].kind, FolderKind::other);
  EXPECT_EQ(scan.folders[1].reason, "marker");
  // The parent is the recorded folder above, even though that one isn't a Tavrel folder.
  EXPECT_EQ(scan.folders[1].parent, ".plans");
}

// A known name is enough for an empty folder or one with just a README. Source code beside the
// Markdown takes that away, as in features, unless a file has an item id: tasks holds main.rs too,
// but its t.md makes the reason "content".
TEST(ScanRepo, NameReasonAndItsContentTest) {
  TempDir dir;
  dir.mkdir("bugs");
  dir.write("features/main.rs", "fn main() {}");
  dir.write("features/a.md", "x");
  dir.write("tasks/main.rs", "x");
  dir.write("tasks/t.md", item("TASK-0001"));
  dir.write("todo/README.md", "readme only");
  RepoScan scan = scan::scan_repo(dir.path());
  EXPECT_EQ(find(scan, "bugs")->reason, "name");
  EXPECT_EQ(find(scan, "bugs")->kind, FolderKind::bugs);
  EXPECT_EQ(find(scan, "bugs")->counts, (FolderCounts{0, 0, 0, 0}));
  EXPECT_EQ(find(scan, "features")->reason, "");
  EXPECT_EQ(find(scan, "tasks")->reason, "content");
  EXPECT_EQ(find(scan, "todo")->reason, "name");
}

TEST(ScanRepo, ContentReasonNeedsAnIdInAPlainMarkdownFile) {
  TempDir dir;
  // README, index and CHANGELOG say nothing about the folder they lie in, even with a valid id.
  dir.write("a/README.md", item("FEAT-0001"));
  dir.write("a/index.md", item("FEAT-0002"));
  dir.write("a/CHANGELOG.md", item("FEAT-0003"));
  // One level further down a README does count, because X is then an item folder of b.
  dir.write("b/X/README.md", item("BUG-0001"));
  // The ending .md is matched without regard to case, but .markdown in the next folder isn't
  // accepted.
  dir.write("c/notes.MD", item("TASK-0001"));
  dir.write("d/notes.markdown", item("TASK-0001"));
  dir.write("e/notes.md", item("banana"));
  // Two id lines make the front matter ambiguous, so neither id counts.
  dir.write("f/notes.md", "---\nid: FEAT-1\nid: FEAT-2\n---\n");
  RepoScan scan = scan::scan_repo(dir.path());
  EXPECT_EQ(find(scan, "a")->reason, "");
  EXPECT_EQ(find(scan, "b")->reason, "content");
  EXPECT_EQ(find(scan, "b")->counts, (FolderCounts{0, 1, 0, 0}));
  EXPECT_EQ(find(scan, "b")->kind, FolderKind::bugs);
  EXPECT_EQ(find(scan, "c")->reason, "content");
  EXPECT_EQ(find(scan, "d")->reason, "");
  EXPECT_EQ(find(scan, "e")->reason, "");
  EXPECT_EQ(find(scan, "f")->reason, "");
}

// Each limit is tested right at its edge. In name order zz.md is entry 201 of late and c30.md is
// file 31 of many, so both are missed; c29.md is file 30 of enough and is still read.
TEST(ScanRepo, ContentReasonLooksAtTwoHundredEntriesAndThirtyFiles) {
  TempDir dir;
  for (int i = 0; i < 200; ++i) dir.write(fmt::format("late/f{:03}.txt", i), "x");
  dir.write("late/zz.md", item("FEAT-0001"));
  for (int i = 0; i < 30; ++i) dir.write(fmt::format("many/c{:02}.md", i), "no id");
  dir.write("many/c30.md", item("FEAT-0001"));
  for (int i = 0; i < 29; ++i) dir.write(fmt::format("enough/c{:02}.md", i), "no id");
  dir.write("enough/c29.md", item("FEAT-0001"));
  dir.write("big/a.md", "---\nx: " + std::string(5000, 'x') + "\nid: FEAT-0001\n---\n");
  RepoScan scan = scan::scan_repo(dir.path());
  EXPECT_EQ(find(scan, "late")->reason, "");
  EXPECT_EQ(find(scan, "many")->reason, "");
  EXPECT_EQ(find(scan, "enough")->reason, "content");
  EXPECT_EQ(find(scan, "big")->reason, "");  // the id lies past the 4096 bytes read
}

// Items come before the marker: b is marked "bugs" but holds a feature and becomes features. A
// marker of "mixed" stays even with one kind of item, and an unknown kind also gives mixed. With
// an empty marker the items decide, two kinds giving mixed, and without items the name does.
TEST(ScanRepo, KindFromMarkerCountsAndName) {
  TempDir dir;
  dir.write("m/.tavrel.toml", marker("mixed"));
  dir.write("m/a.md", item("FEAT-0001"));
  dir.write("b/.tavrel.toml", marker("bugs"));
  dir.write("b/a.md", item("FEAT-0001"));
  dir.write("u/.tavrel.toml", marker("whatever"));
  dir.write("bug-reports/.tavrel.toml", "");
  dir.write("x/.tavrel.toml", "");
  dir.write("x/a.md", item("BUG-0001"));
  dir.write("x/b.md", item("TASK-0001"));
  RepoScan scan = scan::scan_repo(dir.path());
  EXPECT_EQ(find(scan, "m")->kind, FolderKind::mixed);
  EXPECT_EQ(find(scan, "b")->kind, FolderKind::features);
  EXPECT_EQ(find(scan, "u")->kind, FolderKind::mixed);
  EXPECT_EQ(find(scan, "bug-reports")->kind, FolderKind::bugs);
  EXPECT_EQ(find(scan, "x")->kind, FolderKind::mixed);
}

TEST(ScanRepo, WalkOrderDepthsAndSkippedFolders) {
  TempDir dir;
  dir.mkdir("c");
  // Ordinary folders are recorded down to depth 2: B is 0, x is 1 and y is 2, so z is left out.
  dir.mkdir("B/x/y/z");
  dir.mkdir("a");
  // Skipped folders aren't entered, so the bugs folders inside these two must not appear, although
  // their name alone would be enough elsewhere.
  dir.mkdir("node_modules/bugs");
  dir.mkdir(".git/bugs");
  dir.mkdir("build");
  RepoScan scan = scan::scan_repo(dir.path());
  // The order ignores case. Sorted by bytes, "B" would come before "a".
  EXPECT_EQ(rel_paths(scan), (std::vector<std::string>{"a", "B", "B/x", "B/x/y", "c"}));
  EXPECT_EQ(find(scan, "B/x/y")->depth, 2u);
  EXPECT_EQ(find(scan, "B/x/y")->parent, "B/x");
}

TEST(ScanRepo, NestedTavrelFoldersStopAtDepthSix) {
  TempDir dir;
  std::string rel = "t0";
  // Makes a chain of nine folders, t0 to t8. The loop below marks each one, so the depth limit is
  // the only thing that can end the walk.
  for (int d = 1; d <= 8; ++d) rel += fmt::format("/t{}", d);
  dir.mkdir(rel);
  std::string at = "";
  for (int d = 0; d <= 8; ++d) {
    at += (d ? "/" : "") + fmt::format("t{}", d);
    dir.write(at + "/.tavrel.toml", marker("tasks"));
  }
  dir.write("t0/t1/plain/README.md", "x");  // an item folder: no record
  RepoScan scan = scan::scan_repo(dir.path());
  // Depths 0 to 6 make seven records. Below Tavrel folders the walk goes deeper than the two
  // levels allowed for ordinary ones.
  ASSERT_EQ(scan.folders.size(), 7u);
  EXPECT_EQ(scan.folders.back().depth, 6u);
  EXPECT_EQ(scan.folders.back().rel_path, "t0/t1/t2/t3/t4/t5/t6");
  EXPECT_EQ(scan.folders.back().parent, "t0/t1/t2/t3/t4/t5");
}

// Inside a Tavrel folder a subfolder with just a README is taken for an item, even when it is
// called bugs, so work/bugs gets no record. The same folder below docs does, because docs isn't a
// Tavrel folder. work/tasks is recorded for its t.md.
TEST(ScanRepo, BelowATavrelFolderOnlyLookalikesAreRecorded) {
  TempDir dir;
  dir.write("work/.tavrel.toml", marker("mixed"));
  dir.write("work/bugs/README.md", "readme");
  dir.write("work/tasks/t.md", "x");
  dir.write("docs/bugs/README.md", "readme");
  RepoScan scan = scan::scan_repo(dir.path());
  EXPECT_EQ(rel_paths(scan), (std::vector<std::string>{"docs", "docs/bugs", "work", "work/tasks"}));
  EXPECT_EQ(find(scan, "docs/bugs")->reason, "name");
}

TEST(ScanRepo, LinksAreNotWalked) {
  TempDir dir;
  dir.write("real/bugs/.tavrel.toml", marker("bugs"));
  // The first link gives real a second path, which would double its records. The second leads from
  // inside real back to the root, and following it would go round in a circle.
  for (auto [target, link] : {std::pair{dir.at("real"), dir.at("alias")}, {dir.path(), dir.at("real/loop")}}) {
    if (auto why = try_link(target, link)) GTEST_SKIP() << "can't make a link here: " << *why;
  }
  RepoScan scan = scan::scan_repo(dir.path());
  EXPECT_EQ(rel_paths(scan), (std::vector<std::string>{"real", "real/bugs"}));
}

// A folder the user may neither list nor enter is classified by what can be seen from
// outside: it is recorded, but nothing inside it counts and nothing below it is walked.
TEST(ScanRepo, UnreadableFoldersAreLeftOut) {
  TempDir dir;
  dir.write("locked/bugs/.tavrel.toml", marker("bugs"));
  dir.write("locked/FEAT-0001.md", item("FEAT-0001"));
  dir.write("open/bugs/.tavrel.toml", marker("bugs"));
  const auto locked = dir.at("locked");
  // The faults make the file calls fail as if access were denied. The object is declared after dir
  // and locked, so it is destroyed before them: the lambda never outlives the path it refers to.
  ScopedFaults faults([&](os::FaultOp op, const std::filesystem::path& path) -> std::optional<os::SysError> {
    auto depth = depth_below(path, locked);
    // Below locked everything fails, while for locked itself only listing does, so it can still be
    // seen from outside. depth_below gives nothing for other paths, which leaves open untouched.
    if (depth && (*depth > 0 || op == os::FaultOp::List)) return access_denied();
    return std::nullopt;
  });
  RepoScan scan = scan::scan_repo(dir.path());
  ASSERT_NE(find(scan, "locked"), nullptr);
  EXPECT_EQ(find(scan, "locked")->reason, "");
  EXPECT_FALSE(find(scan, "locked")->is_tavrel);
  EXPECT_EQ(find(scan, "locked/bugs"), nullptr);
  ASSERT_NE(find(scan, "open/bugs"), nullptr);
  EXPECT_EQ(find(scan, "open/bugs")->reason, "marker");
}

// ---------------------------------------------------------------- specs

TEST(ScanRepoSpecs, DiscoveryOrderAndTitles) {
  TempDir dir;
  dir.mkdir("repo");
  // The repo gets a folder with a fixed name, because that name is the expected title of the root
  // spec.
  std::filesystem::path root = dir.at("repo");
  // The title in the front matter isn't used. Without a heading the spec is called after its
  // folder, here "repo".
  dir.write("repo/spec.md", "---\ntitle: x\n---\nintro\n");
  dir.write("repo/Docs/spec.md", "# Docs Spec\n");
  dir.write("repo/api/spec.md", "# API\n");
  dir.write("repo/.plans/features/.tavrel.toml", marker("features"));
  // A spec in a Tavrel folder or anywhere below one isn't listed. Of the five written, three
  // remain.
  dir.write("repo/.plans/features/spec.md", "# inside\n");
  dir.write("repo/web/bugs/.tavrel.toml", marker("bugs"));
  dir.write("repo/web/bugs/inner/spec.md", "# deep inside\n");
  RepoScan scan = scan::scan_repo(root);
  ASSERT_EQ(scan.specs.size(), 3u);
  EXPECT_EQ(scan.specs[0], (SpecDoc{"spec.md", "", "repo", true}));
  // The root spec comes first and the others follow without regard to case, so api stands before
  // Docs.
  EXPECT_EQ(scan.specs[1], (SpecDoc{"api/spec.md", "api", "API", false}));
  EXPECT_EQ(scan.specs[2], (SpecDoc{"Docs/spec.md", "Docs", "Docs Spec", false}));
  EXPECT_EQ(scan::list_specs(root), scan.specs);
}

#ifndef _WIN32
// Both spellings match when case is ignored, so the exact one has to be preferred, or the answer
// would depend on the order of the listing.
TEST(ScanRepoSpecs, ExactSpellingWinsOnACaseSensitiveFileSystem) {
  TempDir dir;
  dir.write("Spec.md", "# Upper\n");
  dir.write("spec.md", "# Lower\n");
  EXPECT_EQ(scan::find_spec_md(dir.path()), dir.path() / "spec.md");
}
#else
TEST(ScanRepoSpecs, ExactSpellingWinsOnACaseSensitiveFileSystem) {
  GTEST_SKIP() << "NTFS folders are case-insensitive: two spellings can't coexist";
}
#endif

TEST(ScanRepoSpecs, FindSpecMdAndTheFallbackTitle) {
  TempDir dir;
  // A folder called spec.md isn't a document and must not be found as one.
  dir.mkdir("a/spec.md");
  EXPECT_EQ(scan::find_spec_md(dir.at("a")), std::nullopt);
  dir.write("b/SPEC.MD", "no heading");
  // The result keeps the spelling on disk, which matters where the file system tells the two
  // apart.
  EXPECT_EQ(scan::find_spec_md(dir.at("b")), dir.at("b") / "SPEC.MD");
  EXPECT_EQ(scan::find_spec_md(dir.at("missing")), std::nullopt);
  SpecDoc doc = scan::spec_entry(dir.path(), dir.at("b/SPEC.MD"), "b", {});
  EXPECT_EQ(doc.title, "b");
  EXPECT_EQ(scan::spec_display_name(dir.path(), ""), os::path_to_display_string(dir.path().filename()));
#ifdef _WIN32
  // The root of a drive has no folder name to use as a title, so a fixed word takes its place.
  EXPECT_EQ(scan::spec_display_name(L"C:\\", ""), "Spec");
  EXPECT_EQ(scan::spec_display_name(L"\\\\?\\C:\\", ""), "Spec");
#else
  EXPECT_EQ(scan::spec_display_name("/", ""), "Spec");
  // Outside Windows a colon or a question mark is part of an ordinary folder name.
  dir.mkdir("v2:");
  dir.mkdir("?");
  EXPECT_EQ(scan::spec_display_name(dir.path(), "v2:"), "v2:");
  EXPECT_EQ(scan::spec_display_name(dir.at("?"), ""), "?");
#endif
}

TEST(ScanRepoSpecs, SpecHasTavrelFolder) {
  // The records are made by hand, since the function is given only the list and the folder of the
  // spec.
  std::vector<TavrelFolder> folders(2);
  folders[0].rel_path = "docs/plans";
  folders[0].is_tavrel = true;
  folders[1].rel_path = "docs";
  folders[1].is_tavrel = true;
  EXPECT_TRUE(scan::spec_has_tavrel_folder("", folders));
  EXPECT_TRUE(scan::spec_has_tavrel_folder("docs", folders));
  // This removes docs/plans and leaves docs itself. A spec folder doesn't count as lying below
  // itself, so the answer turns to false.
  folders.erase(folders.begin());
  EXPECT_FALSE(scan::spec_has_tavrel_folder("docs", folders));
  // "docsx/plans" starts with the text "docs" but isn't below that folder, so the comparison has
  // to include the separator.
  folders[0].rel_path = "docsx/plans";
  EXPECT_FALSE(scan::spec_has_tavrel_folder("docs", folders));
  EXPECT_FALSE(scan::spec_has_tavrel_folder("", {}));
  folders[0].is_tavrel = false;
  EXPECT_FALSE(scan::spec_has_tavrel_folder("", folders));
}

TEST(ScanRepoSpecs, IsSpecFile) {
  TempDir dir;
  dir.write("SPEC.MD", "x");
  dir.write(".plans/features/.tavrel.toml", marker("features"));
  // Unlike find_spec_md, is_spec_file judges the name and place of a path and not what is on disk.
  // That is why this folder and the missing path further down both count.
  dir.mkdir("folder/spec.md");
  EXPECT_TRUE(scan::is_spec_file(dir.path(), dir.at("SPEC.MD")));
  // The name fits, but the folder is marked as a Tavrel folder, and what lies in one isn't a spec.
  EXPECT_FALSE(scan::is_spec_file(dir.path(), dir.at(".plans/features/spec.md")));
  EXPECT_TRUE(scan::is_spec_file(dir.path(), dir.at("folder/spec.md")));
  EXPECT_TRUE(scan::is_spec_file(dir.path(), dir.at("missing/deep/down/here/spec.md")));
  EXPECT_FALSE(scan::is_spec_file(dir.path(), dir.at("specs.md")));
  EXPECT_FALSE(scan::is_spec_file(dir.path(), dir.at("x/spec.md.bak")));
}

// ---------------------------------------------------------------- single folders

TEST(OpenTavrelFolder, ParentAndDepthFromTheText) {
  TempDir dir;
  dir.write("docs/api/.plans/.tavrel.toml", marker("mixed"));
  // Parent and depth come from the text of the path, without a scan: two separators make depth 2,
  // and what stands before the last one is the parent.
  auto rec = scan::open_tavrel_folder(dir.path(), "docs/api/.plans");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->parent, "docs/api");
  EXPECT_EQ(rec->depth, 2u);
  EXPECT_EQ(rec->reason, "marker");
  dir.mkdir(".plans");
  auto top = scan::open_tavrel_folder(dir.path(), ".plans");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->parent, std::nullopt);
  EXPECT_EQ(top->depth, 0u);
  auto missing = scan::open_tavrel_folder(dir.path(), "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Error::Kind::NotFound);
  EXPECT_EQ(missing.error().text, "The folder \u201Cnowhere\u201D doesn't exist.");
  // A path that leaves the repo gets the refusal of the join and not the message about a missing
  // folder.
  EXPECT_EQ(scan::open_tavrel_folder(dir.path(), "../x").error().text, "\u201C../x\u201D isn't a path inside the repo");
}

TEST(FindTavrelFolderFor, WalksUpFromTheFile) {
  TempDir dir;
  dir.write(".plans/features/.tavrel.toml", marker("features"));
  dir.write(".plans/features/FEAT-brave-otter-7K2M-login/README.md", "x");
  dir.write(".plans/features/FEAT-1.md", "x");
  dir.write(".plans/features/INDEX.MD", "x");
  dir.write(".plans/README.md", "x");
  dir.write("notes/ideas.md", "x");
  // The result is returned by value, so at(...)->rel_path is good only until the end of the
  // expression; outside is stored because it is read twice.
  auto at = [&](std::string_view rel) { return scan::find_tavrel_folder_for(dir.path(), dir.at(rel)); };
  // The README stands for its item folder, so the answer is the folder that holds the item and not
  // the item folder itself.
  EXPECT_EQ(at(".plans/features/FEAT-brave-otter-7K2M-login/README.md")->rel_path, ".plans/features");
  EXPECT_EQ(at(".plans/features/FEAT-1.md")->rel_path, ".plans/features");
  auto outside = at("notes/ideas.md");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text, "notes/ideas.md isn't inside a tavrel folder.");
  // INDEX.MD directly in a Tavrel folder is taken for an item folder's document, so the
  // search starts two levels up, at .plans (a Tavrel folder by its name).
  EXPECT_EQ(at(".plans/features/INDEX.MD")->rel_path, ".plans");
  // Here the search starts above loose, and nothing on the way up is a Tavrel folder.
  dir.write("loose/index.md", "x");
  EXPECT_FALSE(at("loose/index.md"));
}

}  // namespace
