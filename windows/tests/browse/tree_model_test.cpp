/*
 * Tests how a repository scan becomes the sidebar's tree, and how a node of that tree yields a
 * key, a path or an item listing. Tests that fake a scan assemble it with folder() and spec() and
 * pass it to build_tree; describe() then turns each entry into one line, so order, parent, label,
 * image, expansion and key are compared together. Entries name their parent by its index in the
 * same vector. Indices change when the tree is rebuilt, so a selection is carried over by key,
 * with the root as fallback. The last test sends a real directory through the scan and the same
 * steps.
 */
#include "windows/src/browse/tree_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/repo/load.h"
#include "core/tests/support/test_support.h"

namespace {

using sidebar::NodeKind;
using sidebar::SidebarNode;
using sidebar::TreeEntry;

// Depth and parent are passed in and not derived from the path, so a test can describe a scan that
// does not fit together, such as "b/y" without a folder "b".
TavrelFolder folder(std::string rel, std::uint32_t depth, std::optional<std::string> parent, bool tavrel,
                    FolderKind kind = FolderKind::other, FolderCounts counts = {}) {
  TavrelFolder f;
  f.rel_path = rel;
  // The name is the part after the last slash: "web/deep" has its slash at 3, so the name starts
  // at 4 and is "deep". A path without a slash is its own name.
  f.name = rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1);
  f.depth = depth;
  f.parent = std::move(parent);
  f.is_tavrel = tavrel;
  f.kind = kind;
  f.counts = counts;
  return f;
}

// The folder a spec belongs to is passed separately; build_tree places the entry under the folder
// with that path.
SpecDoc spec(std::string rel, std::string dir) {
  SpecDoc s;
  s.rel_path = std::move(rel);
  s.dir = std::move(dir);
  return s;
}

// One line per tree item: "<parent index> <text> [<image>]<+ when expanded> <key>".
std::vector<std::string> describe(const std::vector<TreeEntry>& tree) {
  std::vector<std::string> out;
  for (const auto& e : tree) {
    out.push_back(std::to_string(e.parent) + " " + e.text + " [" + std::to_string(e.image) + "]" +
                  (e.expanded ? "+" : "") + " " + sidebar::node_key(e.node));
  }
  return out;
}

// The repository of the sidebar's main example: spec.md at the root, .plans/features with
// three items, .plans/bugs with none and .plans/tasks with two and one of no known type.
RepoScan example_scan() {
  // The folders are listed as tasks, features, bugs, so the alphabetical order expected of the
  // tree has to come from build_tree.
  RepoScan scan;
  scan.root = "C:\\work\\shop";
  scan.folders = {
      folder(".plans", 0, std::nullopt, false),
      folder(".plans/tasks", 1, ".plans", true, FolderKind::tasks, {0, 0, 2, 1}),
      folder(".plans/features", 1, ".plans", true, FolderKind::features, {3, 0, 0, 0}),
      folder(".plans/bugs", 1, ".plans", true, FolderKind::bugs, {}),
  };
  scan.specs = {spec("spec.md", "")};
  return scan;
}

TEST(FolderTree, ExampleRepositoryInOrderWithCountsAndImages) {
  // .plans is entry 2, so its three children print 2 as their parent. The counts {0, 0, 2, 1} give
  // "tasks  (2)", because the last number, items of no known type, is left out, and a sum of zero
  // shows no count. The root and the Tavrel folders are expanded, but the plain .plans is not.
  EXPECT_EQ(describe(sidebar::build_tree(example_scan())), (std::vector<std::string>{
                                                               "-1 shop [0]+ root",
                                                               "0 spec.md [6] s:spec.md",
                                                               "0 .plans [5] f:.plans",
                                                               "2 bugs [2]+ f:.plans/bugs",
                                                               "2 features  (3) [1]+ f:.plans/features",
                                                               "2 tasks  (2) [3]+ f:.plans/tasks",
                                                           }));
}

TEST(FolderTree, FoldersOfOneDepthByLowerCasePathBytes) {
  RepoScan scan;
  scan.root = "/home/ana/repo";
  // "web/deep" is listed before its parent "web". Depth is compared before the path, so it ends up
  // last, although by path alone it would stand between "web" and "webapp".
  scan.folders = {
      folder("web/deep", 1, "web", false),      folder("Docs", 0, std::nullopt, false),
      folder("webapp", 0, std::nullopt, false), folder("api", 0, std::nullopt, false),
      folder("web", 0, std::nullopt, false),    folder("_build", 0, std::nullopt, false),
      folder("Zeta", 0, std::nullopt, false),
  };
  std::vector<std::string> texts;
  for (const auto& e : sidebar::build_tree(scan)) texts.push_back(e.text);
  // "_" (0x5F) sorts before the letters; "web" before "webapp" (a prefix first); depth 1 last.
  EXPECT_EQ(texts, (std::vector<std::string>{"repo", "_build", "api", "Docs", "web", "webapp", "Zeta", "deep"}));
}

TEST(FolderTree, SortIsStableForPathsEqualInLowerCase) {
  // The three spellings of "api" compare as equal and must keep the order they came in, while "b"
  // moves behind them. With an unstable sort, such folders could change places from one refresh to
  // the next.
  std::vector<TavrelFolder> folders = {folder("b", 0, std::nullopt, false), folder("Api", 0, std::nullopt, false),
                                       folder("api", 0, std::nullopt, false), folder("API", 0, std::nullopt, false)};
  sidebar::sort_folder_entries(folders);
  std::vector<std::string> paths;
  for (const auto& f : folders) paths.push_back(f.rel_path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Api", "api", "API", "b"}));
}

TEST(FolderTree, ParentIsTheFirstFolderWithThePathElseTheRoot) {
  // A spec directly follows its folder and so shifts the indices after it: "a" is 1, its spec 2,
  // "c" 3 and "a/x" 4, which is why the second spec has parent 4. Both "b/y" and "c" name a parent
  // that matches no listed folder, and they hang under the root instead of being dropped.
  RepoScan scan;
  scan.root = "/r";
  scan.folders = {
      folder("a", 0, std::nullopt, false), folder("a/x", 1, "a", true, FolderKind::features, {1, 0, 0, 0}),
      folder("b/y", 1, "b", true, FolderKind::bugs, {0, 4, 0, 0}),  // no folder "b" was listed
      folder("c", 0, std::string(), false),                         // an empty parent path
  };
  scan.specs = {spec("a/spec.md", "a"), spec("a/x/spec.md", "a/x")};
  EXPECT_EQ(describe(sidebar::build_tree(scan)), (std::vector<std::string>{
                                                     "-1 r [0]+ root",
                                                     "0 a [5] f:a",
                                                     "1 spec.md [6] s:a/spec.md",
                                                     "0 c [5] f:c",
                                                     "1 x  (1) [1]+ f:a/x",
                                                     "4 spec.md [6] s:a/x/spec.md",
                                                     "0 y  (4) [2]+ f:b/y",
                                                 }));
}

TEST(FolderTree, LabelsImagesAndNodesOfEveryFolderKind) {
  struct Case {
    TavrelFolder f;
    std::string text;
    int image;
    bool is_plans;
    FolderKind node_kind;
  };
  // The count adds the first three numbers: {1, 1, 1, 5} shows 3, and {0, 0, 0, 2} shows none.
  // is_plans needs a Tavrel folder whose name is exactly "plans": "Plans" fails on case, and the
  // last entry on not being a Tavrel folder.
  const Case cases[] = {
      {folder("m", 0, std::nullopt, true, FolderKind::mixed, {1, 1, 1, 5}), "m  (3)", 4, false, FolderKind::mixed},
      {folder("o", 0, std::nullopt, true, FolderKind::other, {0, 0, 0, 2}), "o", 5, false, FolderKind::other},
      {folder("plans", 0, std::nullopt, true, FolderKind::features, {2, 0, 0, 0}), "plans  (2)", 1, true,
       FolderKind::features},
      {folder("Plans", 0, std::nullopt, true, FolderKind::tasks, {0, 0, 1, 0}), "Plans  (1)", 3, false,
       FolderKind::tasks},
      // Not a Tavrel folder: no count, the plain folder image and the kind other, whatever the scan says.
      {folder("plans", 0, std::nullopt, false, FolderKind::features, {7, 0, 0, 0}), "plans", 5, false,
       FolderKind::other},
  };
  for (const auto& c : cases) {
    RepoScan scan;
    scan.root = "/r";
    scan.folders = {c.f};
    const auto tree = sidebar::build_tree(scan);
    // One root and one folder; the checks below index entry 1, so a wrong size has to stop the
    // test here.
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[1].text, c.text);
    EXPECT_EQ(tree[1].image, c.image) << c.text;
    EXPECT_EQ(tree[1].node.kind, NodeKind::Folder);
    EXPECT_EQ(tree[1].node.is_tavrel, c.f.is_tavrel) << c.text;
    EXPECT_EQ(tree[1].node.is_plans, c.is_plans) << c.text;
    EXPECT_EQ(tree[1].node.folder_kind, c.node_kind) << c.text;
  }
}

TEST(FolderTree, RootLabel) {
  // The label is the last path component, with either kind of slash and with an extension left on,
  // as in "c.d". A drive root or "/" has no such component and is shown whole, so the label is
  // never blank for these.
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ana/repo", "repo"}, {"\\\\?\\C:\\work\\shop", "shop"}, {"\\\\?\\C:\\", "\\\\?\\C:\\"}, {"/", "/"},
      {"repo", "repo"},           {"\\\\server\\share\\x", "x"},     {"C:\\a b\\c.d", "c.d"},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(sidebar::root_label(text), label) << text;
}

TEST(FolderTree, KeysAndReselectionAfterARebuild) {
  // The expected positions come from the example tree: root 0, spec.md 1, .plans 2, then bugs 3,
  // features 4 and tasks 5.
  const auto tree = sidebar::build_tree(example_scan());
  EXPECT_EQ(sidebar::reselect(tree, "f:.plans/tasks"), 5u);
  EXPECT_EQ(sidebar::reselect(tree, "s:spec.md"), 1u);
  EXPECT_EQ(sidebar::reselect(tree, "root"), 0u);
  EXPECT_EQ(sidebar::reselect(tree, "f:.plans/gone"), 0u);   // removed on disk: the root
  EXPECT_EQ(sidebar::reselect(tree, "f:.plans/Tasks"), 0u);  // keys compare exactly
  EXPECT_EQ(sidebar::reselect(tree, "s:.plans"), 0u);        // a folder's path as a spec key

  // The "f:" and "s:" prefixes keep a folder and a spec apart even when their paths are equal.
  EXPECT_EQ(sidebar::node_key(SidebarNode::root()), "root");
  EXPECT_EQ(sidebar::node_key(SidebarNode::spec("web/spec.md")), "s:web/spec.md");
  EXPECT_EQ(sidebar::node_key(SidebarNode::folder("web", false, false, FolderKind::other)), "f:web");
}

TEST(FolderTree, SameNode) {
  // Nodes that differ only in tree_item count as the same. A difference in the path, either flag,
  // the folder kind or the node kind makes them different, and each is tried on its own below.
  const SidebarNode f = SidebarNode::folder("a", true, false, FolderKind::bugs);
  SidebarNode f_other_item = f;
  f_other_item.tree_item = 77;
  EXPECT_TRUE(sidebar::same_node(f, f_other_item));
  EXPECT_FALSE(sidebar::same_node(f, SidebarNode::folder("a", false, false, FolderKind::bugs)));
  EXPECT_FALSE(sidebar::same_node(f, SidebarNode::folder("a", true, true, FolderKind::bugs)));
  EXPECT_FALSE(sidebar::same_node(f, SidebarNode::folder("a", true, false, FolderKind::tasks)));
  EXPECT_FALSE(sidebar::same_node(f, SidebarNode::folder("b", true, false, FolderKind::bugs)));
  EXPECT_FALSE(sidebar::same_node(f, SidebarNode::spec("a")));
  EXPECT_TRUE(sidebar::same_node(SidebarNode::spec("a/spec.md"), SidebarNode::spec("a/spec.md")));
  EXPECT_FALSE(sidebar::same_node(SidebarNode::spec("a/spec.md"), SidebarNode::spec("b/spec.md")));
  EXPECT_TRUE(sidebar::same_node(SidebarNode::root(), SidebarNode::root()));
  EXPECT_FALSE(sidebar::same_node(SidebarNode::root(), SidebarNode::spec("")));
}

TEST(FolderTree, NodeByTreeItem) {
  std::vector<SidebarNode> nodes = {SidebarNode::root(), SidebarNode::spec("spec.md")};
  nodes[0].tree_item = 10;
  nodes[1].tree_item = 20;
  // Stops the test before the next line dereferences an empty result.
  ASSERT_TRUE(sidebar::node_by_id(nodes, 20));
  EXPECT_EQ(sidebar::node_by_id(nodes, 20)->path, "spec.md");
  EXPECT_FALSE(sidebar::node_by_id(nodes, 30));
  // Both nodes have a nonzero tree_item, so 0 finds nothing.
  EXPECT_FALSE(sidebar::node_by_id(nodes, 0));
}

TEST(FolderTree, SelectedFolderPath) {
  EXPECT_EQ(sidebar::selected_folder_path(SidebarNode::root()), std::nullopt);
  // A spec answers with the path of its own file, not with the folder it lies in.
  EXPECT_EQ(sidebar::selected_folder_path(SidebarNode::spec("web/spec.md")), "web/spec.md");
  EXPECT_EQ(sidebar::selected_folder_path(SidebarNode::folder(".plans/bugs", true, false, FolderKind::bugs)),
            ".plans/bugs");
}

TEST(NodeListing, SourceByNode) {
  using Source = sidebar::NodeListing::Source;
  struct Case {
    SidebarNode node;
    Source source;
    std::string text;
  };
  // A Tavrel folder is listed by its exact path; any other folder by a prefix ending in a slash. A
  // spec stands for the folder around it: "apps/web/spec.md" is cut after its last slash to
  // "apps/web/", and a spec at the top has no folder to narrow to, so it lists everything.
  const Case cases[] = {
      {SidebarNode::root(), Source::Everything, ""},
      {SidebarNode::folder(".plans/bugs", true, false, FolderKind::bugs), Source::TavrelFolder, ".plans/bugs"},
      {SidebarNode::folder("web", false, false, FolderKind::other), Source::UnderPrefix, "web/"},
      {SidebarNode::spec("spec.md"), Source::Everything, ""},
      {SidebarNode::spec("web/spec.md"), Source::UnderPrefix, "web/"},
      {SidebarNode::spec("apps/web/spec.md"), Source::UnderPrefix, "apps/web/"},
  };
  for (const auto& c : cases) {
    const auto listing = sidebar::listing_for(c.node);
    EXPECT_EQ(listing.source, c.source) << sidebar::node_key(c.node);
    EXPECT_EQ(listing.text, c.text) << sidebar::node_key(c.node);
  }
}

TEST(NodeListing, PrefixKeepsOnlyItemsUnderTheFolder) {
  // The second and third paths also begin with "web", but not with "web/", so the slash in the
  // prefix is what keeps them out. The items that stay keep their order.
  std::vector<Item> all(4);
  all[0].path = "web/.plans/features/FEAT-0001-a.md";
  all[1].path = "webapp/.plans/features/FEAT-0002-b.md";
  all[2].path = "web.md";
  all[3].path = "web/.plans/bugs/BUG-0001-c/README.md";
  std::vector<std::string> kept;
  for (const auto& i : sidebar::keep_under_prefix(all, "web/")) kept.push_back(i.path);
  EXPECT_EQ(kept,
            (std::vector<std::string>{"web/.plans/features/FEAT-0001-a.md", "web/.plans/bugs/BUG-0001-c/README.md"}));
}

TEST(RepoLists, OpensOnlyAnotherRepository) {
  // With no repository open, any path opens. Otherwise the whole path has to differ: a different
  // case alone is the same repository, but one letter more or less, as in "repo2" and "rep", is
  // another.
  EXPECT_TRUE(sidebar::opens_repository("C:\\a", std::nullopt));
  EXPECT_FALSE(sidebar::opens_repository("C:\\Work\\Repo", std::string_view("c:\\work\\repo")));
  EXPECT_TRUE(sidebar::opens_repository("C:\\work\\repo2", std::string_view("C:\\work\\repo")));
  EXPECT_TRUE(sidebar::opens_repository("C:\\work\\rep", std::string_view("C:\\work\\repo")));
  // Only ASCII letters are compared without case.
  EXPECT_TRUE(sidebar::opens_repository("C:\\\xc3\x84", std::string_view("C:\\\xc3\xa4")));
}

// The tree of a real repository on disk, as the scan gives it.
TEST(FolderTree, RealScanOfAFixtureRepository) {
  testing_support::TempDir dir;
  dir.write("spec.md", "# Shop\n");
  // The marker file makes a directory a Tavrel folder, and its kind selects the image: bugs has no
  // items at all and still gets image 2.
  for (const char* kind : {"features", "bugs", "tasks"}) {
    dir.write(std::string(".plans/") + kind + "/.tavrel.toml",
              std::string("# Tavrel folder\nkind = \"") + kind + "\"\nformat = 6\n");
  }
  for (int i = 1; i <= 3; ++i) {
    dir.write(".plans/features/FEAT-000" + std::to_string(i) + "-f.md",
              "---\nid: FEAT-000" + std::to_string(i) + "\ntype: feature\ntitle: F" + std::to_string(i) + "\n---\n");
  }
  dir.write(".plans/tasks/TASK-0001-a.md", "---\nid: TASK-0001\ntype: task\ntitle: A\n---\n");
  dir.write(".plans/tasks/TASK-0002-b.md", "---\nid: TASK-0002\ntype: task\ntitle: B\n---\n");
  // This file has no type, so it is left out of the label: the tasks folder holds three notes but
  // shows "(2)".
  dir.write(".plans/tasks/notes.md", "---\ntitle: Notes\n---\n");
  dir.write("web/spec.md", "# Web\n");
  // Neither this file nor the next is a spec, so they add no entry of their own; their folders
  // still appear, with the plain image 5.
  dir.write("Docs/guide.md", "# Guide\n");
  dir.write("api/readme.txt", "x");

  auto root = scan::open_repo_root(dir.path());
  ASSERT_TRUE(root);
  const auto tree = sidebar::build_tree(scan::scan_repo((*root)->path));
  auto lines = describe(tree);
  ASSERT_FALSE(lines.empty());
  // Keeps the first three characters, "-1 ", and continues at " [0]", so the line becomes "-1
  // [0]+ root" with two spaces where the name was.
  lines[0] = lines[0].substr(0, 3) + lines[0].substr(lines[0].find(" [0]"));  // the temporary folder's name
  // Folders of depth 0 come first, with "." sorting before the letters. "web" is entry 5, so its
  // spec has parent 5, and the children of .plans follow after all of the top level.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "-1  [0]+ root",
                       "0 spec.md [6] s:spec.md",
                       "0 .plans [1]+ f:.plans",  // the scan counts .plans itself as a Tavrel folder
                       "0 api [5] f:api",
                       "0 Docs [5] f:Docs",
                       "0 web [5] f:web",
                       "5 spec.md [6] s:web/spec.md",
                       "2 bugs [2]+ f:.plans/bugs",
                       "2 features  (3) [1]+ f:.plans/features",
                       "2 tasks  (2) [3]+ f:.plans/tasks",
                   }));
  // The name cut out of the first line is checked here against the directory that was actually
  // opened.
  EXPECT_EQ(tree[0].text, (*root)->path.filename().string());
}

}  // namespace
