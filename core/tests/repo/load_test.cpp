/*
 * Checks the loading calls, from listing a repo or a single folder to reading one item or one raw
 * file, against small repos built in temporary directories. Most of the tests share one fixture,
 * so a file added to it can shift the listed ids, the folder's item count and the file total that
 * other tests expect. Listings pass over a file that can't be decoded, while loading that same
 * file by path reports an error. The last test repeats the main calls from a canonical root.
 */
#include "core/src/repo/load.h"

#include <gtest/gtest.h>

#include "core/src/base/util.h"
#include "core/src/repo/scan.h"
#include "core/tests/support/test_support.h"

using testing_support::TempDir;

namespace {

// Gives one readable string per item, so a single comparison covers both which items were listed
// and their order. An item without an id shows up by its title, as notes.md does with "Zed notes".
std::vector<std::string> ids_or_titles(const std::vector<Item>& list) {
  std::vector<std::string> out;
  for (const auto& i : list) out.push_back(i.id.value_or(i.title));
  return out;
}

// Two Tavrel folders with a mix of done and open items.
void make_repo(const TempDir& dir) {
  dir.write(".plans/features/.tavrel.toml", "kind = \"features\"\n");
  dir.write(".plans/features/FEAT-0010.md", "---\nid: FEAT-0010\nstatus: done\n---\n");
  // The short id FEAT-2 is listed as FEAT-0002, and that padded form is what the expected lists
  // hold.
  dir.write(".plans/features/FEAT-0002.md", "---\nid: FEAT-2\nstatus: proposed\n---\n");
  // An item folder with no status field: implementation: done is what makes it count as done.
  dir.write(".plans/features/FEAT-brave-otter-7K2M-x/README.md",
            "---\nid: FEAT-brave-otter-7K2M\ncreated: 2024-01-01\nimplementation: done\n---\n");
  dir.write(".plans/features/notes.md", "# Zed notes\n");
  // The byte FF can't occur in UTF-8, so listings leave this file out and loading it by path
  // fails.
  dir.write(".plans/features/garbled.md", "bad \xFF bytes\n");
  dir.write(".plans/bugs/.tavrel.toml", "kind = \"bugs\"\n");
  dir.write(".plans/bugs/BUG-0001.md", "---\nid: BUG-0001\nstatus: open\n---\n");
  // Done through the fix field, and the capital F shows that the value's case doesn't matter.
  dir.write(".plans/bugs/BUG-0002.md", "---\nid: BUG-0002\nfix: Fixed\n---\n");
}

TEST(ListItems, FolderByFolderInItemOrderUnderEachView) {
  TempDir dir;
  make_repo(dir);
  // Bugs come before features, then numbered ids in order, then the word id, and last the note
  // that has no id.
  EXPECT_EQ(ids_or_titles(load::list_items(dir.path(), ItemFilter::All)),
            (std::vector<std::string>{"BUG-0001", "BUG-0002", "FEAT-0002", "FEAT-0010", "FEAT-brave-otter-7K2M",
                                      "Zed notes"}));
  // The note has no status at all and still counts as open, so Open and Done together make up the
  // full list of six.
  EXPECT_EQ(ids_or_titles(load::list_items(dir.path(), ItemFilter::Open)),
            (std::vector<std::string>{"BUG-0001", "FEAT-0002", "Zed notes"}));
  EXPECT_EQ(ids_or_titles(load::list_items(dir.path(), ItemFilter::Done)),
            (std::vector<std::string>{"BUG-0002", "FEAT-0010", "FEAT-brave-otter-7K2M"}));
  // A root that doesn't exist gives an empty list; list_items has no error to return.
  EXPECT_TRUE(load::list_items(dir.at("missing"), ItemFilter::All).empty());
}

TEST(ListItems, ReadingNeverWrites) {
  TempDir dir;
  make_repo(dir);
  // This file holds FEAT-2 while the listing shows FEAT-0002, so a loader that saved the padded id
  // would change these bytes.
  auto before = dir.read(".plans/features/FEAT-0002.md");
  (void)load::list_items(dir.path(), ItemFilter::All);
  (void)scan::scan_repo(dir.path());
  EXPECT_EQ(dir.read(".plans/features/FEAT-0002.md"), before);
  std::size_t files = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(dir.path());
       it != std::filesystem::recursive_directory_iterator(); ++it)
    files += it->is_regular_file();
  // Six files under features and three under bugs, markers included; a file left behind by listing
  // or scanning would raise the count.
  EXPECT_EQ(files, 9u);
}

TEST(LoadFolderItems, OneFolderAndItsErrors) {
  TempDir dir;
  make_repo(dir);
  auto features = load::load_folder_items(dir.path(), ".plans/features");
  ASSERT_TRUE(features);
  // Five Markdown files less the garbled one.
  EXPECT_EQ(features->size(), 4u);
  EXPECT_EQ(features->back().title, "Zed notes");
  EXPECT_EQ(features->back().item_type, ItemType::Feature);  // untyped notes take the folder's kind
  auto missing = load::load_folder_items(dir.path(), "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "The folder \u201Cnowhere\u201D doesn't exist.");
  auto open = load::filter_items(dir.path(), ".plans/bugs", ItemFilter::Open);
  ASSERT_TRUE(open);
  EXPECT_EQ(ids_or_titles(*open), (std::vector<std::string>{"BUG-0001"}));
  // A path that climbs out of the root is an error, not an empty list.
  EXPECT_FALSE(load::filter_items(dir.path(), "../x", ItemFilter::All));
}

TEST(LoadItem, ByPathAndItsErrors) {
  TempDir dir;
  make_repo(dir);
  // The folder has neither a marker nor an item in it, so a file that does exist still belongs to
  // no Tavrel folder.
  dir.write("notes/ideas.md", "x");
  auto item = load::load_item_at(dir.path(), ".plans/features/FEAT-brave-otter-7K2M-x/README.md");
  ASSERT_TRUE(item) << item.error().text;
  EXPECT_EQ(item->folder, ".plans/features");
  EXPECT_EQ(item->item_dir, ".plans/features/FEAT-brave-otter-7K2M-x");
  EXPECT_TRUE(item->is_done());
  auto outside = load::load_item_at(dir.path(), "../x.md");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text, "\u201C../x.md\u201D isn't a path inside the repo");
  auto notes = load::load_item(dir.path(), dir.at("notes/ideas.md"));
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().kind, Error::Kind::NotFound);
  EXPECT_EQ(notes.error().text, "notes/ideas.md isn't inside a tavrel folder.");
  // Io, unlike the NotFound above: the folder is a Tavrel folder and it is the reading that fails.
  // The same holds for gone.md below, which doesn't exist.
  auto broken = load::load_item_at(dir.path(), ".plans/features/garbled.md");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, Error::Kind::Io);
  // Only the end of the message is compared, since the test fixes just the reason and not what is
  // put before it.
  EXPECT_TRUE(broken.error().text.ends_with(": stream did not contain valid UTF-8")) << broken.error().text;
  auto gone = load::load_item_at(dir.path(), ".plans/features/gone.md");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, Error::Kind::Io);
  EXPECT_FALSE(load::load_folder_entry(dir.path(), dir.at(".plans/features"), FolderKind::features,
                                       dir.at(".plans/features/garbled.md")));
}

TEST(RepoFiles, AbsolutePathsAndReads) {
  TempDir dir;
  dir.write("a/b.md", "text\r\n");
  EXPECT_EQ(load::absolute_repo_path(dir.path(), "a/b.md"), os::path_to_display_string(dir.at("a/b.md")));
  EXPECT_EQ(load::absolute_repo_path(dir.path(), "C:/x").error().text,
            "\u201C"
            "C:/x\u201D isn't a path inside the repo");
  // The carriage return is kept: the text comes back without line ending conversion.
  EXPECT_EQ(load::read_repo_file(dir.path(), "a/b.md"), "text\r\n");
  EXPECT_FALSE(load::read_repo_file(dir.path(), "a"));
  EXPECT_FALSE(load::read_repo_file(dir.path(), "a/../b.md"));
}

TEST(ItemFilterView, Matches) {
  Item done;
  done.item_type = ItemType::Task;
  done.status = "done";
  // A copy, so the two items differ in status alone and the filter's answers can depend on nothing
  // else.
  Item open = done;
  open.status = "todo";
  EXPECT_TRUE(ItemFilter(ItemFilter::All).matches(done));
  EXPECT_TRUE(ItemFilter(ItemFilter::Done).matches(done));
  EXPECT_FALSE(ItemFilter(ItemFilter::Done).matches(open));
  EXPECT_TRUE(ItemFilter(ItemFilter::Open).matches(open));
  // Pins the number behind Done, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(ItemFilter::Done), 2);
}

// The canonical root (on Windows the \\?\ form) is what every operation is given.
TEST(ListItems, WorkFromTheCanonicalRoot) {
  TempDir dir;
  dir.mkdir("repo");
  const TempDir& d = dir;
  d.write("repo/spec.md", "# Product\n");
  d.write("repo/.plans/bugs/.tavrel.toml", "kind = \"bugs\"\n");
  d.write("repo/.plans/bugs/BUG-0001-crash/README.md", "---\nid: BUG-1\n---\n");
  d.write("repo/.plans/bugs/BUG-0001-crash/images/a.png", "x");
  auto root = scan::open_repo_root(dir.at("repo"));
  ASSERT_TRUE(root) << root.error().text;
  // A reference, not a copy, so root has to outlive the uses of r below.
  const std::filesystem::path& r = (*root)->path;
  RepoScan scan = scan::scan_repo(r);
  EXPECT_EQ(scan.root, os::path_to_display_string(r));
  ASSERT_EQ(scan.specs.size(), 1u);
  EXPECT_EQ(scan.specs[0].rel_path, "spec.md");
  auto list = load::list_items(r, ItemFilter::All);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, ".plans/bugs/BUG-0001-crash/README.md");
  EXPECT_EQ(list[0].item_dir, ".plans/bugs/BUG-0001-crash");
  // The image in the images subfolder is counted, the README itself isn't.
  EXPECT_EQ(list[0].attachments, 1u);
  auto item = load::load_item_at(r, ".plans/bugs/BUG-0001-crash/README.md");
  ASSERT_TRUE(item) << item.error().text;
  EXPECT_EQ(item->id, "BUG-0001");
  EXPECT_EQ(item->folder, ".plans/bugs");
  EXPECT_TRUE(scan::is_spec_file(r, r / "spec.md"));
  EXPECT_EQ(load::absolute_repo_path(r, "spec.md"), os::path_to_display_string(r / "spec.md"));
}

}  // namespace
