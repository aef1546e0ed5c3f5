/*
 * Tests the item listing that browse::ItemSource keeps between refills, on a real repository in a
 * temporary folder. The files_read() counter runs on over the life of a source, so each test can
 * work out which refill read how many files. Changes reach the source by note_batch, note_written
 * or the list of open documents passed to items_for, and the next items_for call shows them.
 * Several results are compared with the load functions, because reuse must not change the answer.
 */
#include "windows/src/browse/item_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/src/os/os.h"
#include "core/src/repo/load.h"
#include "core/tests/support/test_support.h"

namespace {

using testing_support::TempDir;

// Covers all four items of the fixture, so the first refill reads four files and later counts
// build on that.
const sidebar::NodeListing EVERYTHING{sidebar::NodeListing::Source::Everything, ""};

std::string feature(const std::string& id, const std::string& status) {
  return "---\nid: " + id + "\ntype: feature\ntitle: " + id + "\nstatus: " + status + "\n---\n\n# " + id + "\n";
}

// Tells an item that is not listed from one without a status, so a failed check shows which it
// was. An item without an id never matches, since an empty optional is not equal to a string.
std::string status_of(const std::vector<Item>& items, const std::string& id) {
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
  if (it == items.end()) return "(missing)";
  return it->status.value_or("(none)");
}

// GoogleTest builds a new fixture for every test, so files rewritten by one test are not seen by
// the next. The marker files are not part of files_read(): four items give a count of four.
struct ItemSourceTest : ::testing::Test {
  TempDir dir;
  std::filesystem::path root;
  void SetUp() override {
    dir.write(".plans/features/.tavrel.toml", "kind = \"features\"\n");
    dir.write(".plans/features/FEAT-0001-a.md", feature("FEAT-0001", "proposed"));
    dir.write(".plans/features/FEAT-0002-b.md", feature("FEAT-0002", "planned"));
    dir.write(".plans/bugs/.tavrel.toml", "kind = \"bugs\"\n");
    dir.write(".plans/bugs/BUG-0001-c.md", "---\nid: BUG-0001\ntype: bug\ntitle: C\nstatus: open\n---\n");
    dir.write("web/.plans/tasks/.tavrel.toml", "kind = \"tasks\"\n");
    dir.write("web/.plans/tasks/TASK-0001-d.md", "---\nid: TASK-0001\ntype: task\ntitle: D\nstatus: todo\n---\n");
    // The source and the load functions are given this same resolved root, so their results can be
    // compared directly.
    root = *os::canonical(dir.path());
  }
};

TEST_F(ItemSourceTest, AnUntouchedListingIsReusedAndAChangedFileIsReadAlone) {
  browse::ItemSource source(root);
  const auto first = source.items_for(EVERYTHING, ItemFilter::All, {});
  EXPECT_EQ(first.size(), 4u);
  EXPECT_EQ(source.files_read(), 4u);

  // Nothing changed: the refill reads no file and gives the same items.
  EXPECT_EQ(source.items_for(EVERYTHING, ItemFilter::All, {}), first);
  EXPECT_EQ(source.files_read(), 4u);

  // One file changed, as a watcher batch reports it: that file alone is read again.
  dir.write(".plans/features/FEAT-0002-b.md", feature("FEAT-0002", "in-progress"));
  // The second path is no item file and adds no read: four reads before, one for FEAT-0002, five
  // in total.
  source.note_batch({".plans/features/FEAT-0002-b.md", ".git/index"});
  const auto after = source.items_for(EVERYTHING, ItemFilter::All, {});
  EXPECT_EQ(status_of(after, "FEAT-0002"), "in-progress");
  EXPECT_EQ(status_of(after, "FEAT-0001"), "proposed");
  EXPECT_EQ(source.files_read(), 5u);
  EXPECT_EQ(after, load::list_items(root, ItemFilter::All));
}

TEST_F(ItemSourceTest, AFileTheProgramWroteIsReadAgain) {
  browse::ItemSource source(root);
  (void)source.items_for(EVERYTHING, ItemFilter::All, {});
  dir.write(".plans/bugs/BUG-0001-c.md", "---\nid: BUG-0001\ntype: bug\ntitle: C\nstatus: verified\n---\n");
  source.note_written({".plans/bugs/BUG-0001-c.md"});
  EXPECT_EQ(status_of(source.items_for(EVERYTHING, ItemFilter::All, {}), "BUG-0001"), "verified");
  EXPECT_EQ(source.files_read(), 5u);
}

TEST_F(ItemSourceTest, AnOpenDocumentsFileIsCheckedAtEveryRefill) {
  const std::vector<std::string> open{".plans/features/FEAT-0001-a.md"};
  browse::ItemSource source(root);
  (void)source.items_for(EVERYTHING, ItemFilter::All, open);
  // Taken after the first refill, so the checks below count only what later refills read.
  const std::uint64_t read = source.files_read();
  // Unchanged since the last refill: not read again.
  (void)source.items_for(EVERYTHING, ItemFilter::All, open);
  EXPECT_EQ(source.files_read(), read);
  // Saved by the documents area, which names no path: its new size gives it away.
  dir.write(".plans/features/FEAT-0001-a.md", feature("FEAT-0001", "partial"));
  // "proposed" has eight letters and "partial" seven, so the file is one byte shorter. That
  // difference shows even if both writes got the same timestamp.
  const auto after = source.items_for(EVERYTHING, ItemFilter::All, open);
  EXPECT_EQ(status_of(after, "FEAT-0001"), "partial");
  EXPECT_EQ(source.files_read(), read + 1);
}

TEST_F(ItemSourceTest, EachListingGivesWhatTheFreshReadingGives) {
  browse::ItemSource source(root);
  const sidebar::NodeListing folder{sidebar::NodeListing::Source::TavrelFolder, ".plans/bugs"};
  const sidebar::NodeListing under{sidebar::NodeListing::Source::UnderPrefix, "web/"};
  const auto bugs = source.items_for(folder, ItemFilter::All, {});
  ASSERT_EQ(bugs.size(), 1u);
  EXPECT_EQ(bugs.front().id, "BUG-0001");
  EXPECT_EQ(bugs, *load::filter_items(root, ".plans/bugs", ItemFilter::All));
  const auto web = source.items_for(under, ItemFilter::All, {});
  ASSERT_EQ(web.size(), 1u);
  EXPECT_EQ(web.front().id, "TASK-0001");
  // The same source has just served listings under another filter, so what it keeps must not
  // depend on the filter of an earlier call.
  const auto open = source.items_for(EVERYTHING, ItemFilter::Open, {});
  EXPECT_EQ(open, load::list_items(root, ItemFilter::Open));
}

TEST_F(ItemSourceTest, ANewFileAndForgetBothShowWhatIsOnDisk) {
  browse::ItemSource source(root);
  (void)source.items_for(EVERYTHING, ItemFilter::All, {});
  dir.write(".plans/features/FEAT-0003-e.md", feature("FEAT-0003", "done"));
  source.note_batch({".plans/features/FEAT-0003-e.md"});
  EXPECT_EQ(status_of(source.items_for(EVERYTHING, ItemFilter::All, {}), "FEAT-0003"), "done");
  EXPECT_EQ(source.files_read(), 5u);  // the new file; the others kept their size and time
  // After this even unchanged files count as unread: five reads so far plus five files on disk
  // make ten.
  source.forget();
  EXPECT_EQ(source.items_for(EVERYTHING, ItemFilter::All, {}).size(), 5u);
  EXPECT_EQ(source.files_read(), 10u);  // everything again
}

}  // namespace
