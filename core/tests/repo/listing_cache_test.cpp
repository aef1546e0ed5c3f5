#include "core/src/repo/listing_cache.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/src/repo/scan.h"
#include "core/tests/support/host_link.h"
#include "core/tests/support/test_support.h"

using testing_support::TempDir;

namespace {

namespace fs = std::filesystem;

// A repository with every way of being a Tavrel folder and of being an item: a marked
// folder, a folder by name, a folder by content, nested folders, item folders with
// attachments, files without front matter, a file that isn't UTF-8 and broken YAML.
void make_repo(const TempDir& dir) {
  dir.write(".plans/features/.tavrel.toml", "kind = \"features\"\n");
  dir.write(".plans/features/FEAT-0001-login.md",
            "---\nid: FEAT-0001\ntitle: Login\nstatus: proposed\ntags:\n  - auth\n  - web\nowner:\n  name: Ann\n"
            "---\n\n# Login\n\n- [x] form\n- [ ] reset\n");
  dir.write(".plans/features/FEAT-0002-export.md", "---\nid: FEAT-2\nstatus: done\n---\n# Export\n");
  dir.write(".plans/features/FEAT-0003-sync/README.md",
            "---\nid: FEAT-0003\ncreated: 2024-03-01\nimplementation: none\n---\n# Sync\n");
  dir.write(".plans/features/FEAT-0003-sync/images/a.png", "png");
  dir.write(".plans/features/2024/q1/FEAT-0004-deep.md", "---\nid: FEAT-0004\n---\n# Deep\n");
  dir.write(".plans/features/2024/notes.md", "# Zed notes\n\n- [ ] one\n");
  dir.write(".plans/features/garbled.md", "bad \xFF bytes\n");
  dir.write(".plans/features/broken.md", "---\nid: [FEAT-9\n---\n# Broken yaml\n");
  dir.write(".plans/bugs/.tavrel.toml", "kind = \"bugs\"\n");
  dir.write(".plans/bugs/BUG-0001-crash.md", "---\nid: BUG-0001\nstatus: open\n---\nSteps to reproduce\n");
  dir.write(".plans/bugs/BUG-0002-typo.md", "---\nid: BUG-0002\nfix: fixed\nverified: yes\n---\n");
  dir.write("web/tasks/TASK-0001-deploy.md", "---\nid: TASK-0001\ndone: no\n---\n# Deploy\n");
  dir.write("web/tasks/cleanup.md", "# Clean up\n\n1. [x] a\n2) [ ] b\n");
  dir.write("journal/2024-01.md", "---\nid: TASK-0100\n---\n# January\n");
  dir.write("journal/2024-02.md", "# February\n");
  dir.write("src/main.cpp", "int main() {}\n");
  dir.write("spec.md", "# Product\n");
}

// A "/"-separated relative path under the root (a \\?\ root takes no "/").
fs::path in(const fs::path& root, std::string_view rel) {
  return *util::join_repo_path(root, rel);
}

std::vector<std::string> rel_files(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out.push_back(util::rel_slash_path(root, it->path()));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> rel_dirs(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory()) out.push_back(util::rel_slash_path(root, it->path()));
  std::sort(out.begin(), out.end());
  return out;
}

// Compares the cache with fresh readings from disk under every view and for every folder.
void expect_same_as_fresh(load::ListingCache& cache, const fs::path& root, const std::string& step) {
  for (ItemFilter filter : {ItemFilter::All, ItemFilter::Open, ItemFilter::Done}) {
    ASSERT_EQ(cache.list(filter), load::list_items(root, filter)) << step << ", view " << int(filter);
  }
  for (const auto& folder : scan::scan_repo(root).folders) {
    auto cached = cache.folder_items(folder.rel_path, ItemFilter::Open);
    auto fresh = load::filter_items(root, folder.rel_path, ItemFilter::Open);
    ASSERT_EQ(cached.has_value(), fresh.has_value()) << step << ", folder " << folder.rel_path;
    if (fresh) {
      ASSERT_EQ(*cached, *fresh) << step << ", folder " << folder.rel_path;
    } else {
      ASSERT_EQ(cached.error().text, fresh.error().text) << step;
    }
  }
}

// Writes new bytes of the same length and puts the old modification time back, as a
// quick second save within one tick of a coarse clock would leave the file.
void rewrite_same_stamp(const fs::path& file, std::string text) {
  auto when = fs::last_write_time(file);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  fs::last_write_time(file, when);
}

TEST(ListingCache, MatchesAFreshListingAfterRandomChanges) {
  for (unsigned seed : {1U, 2U, 3U, 4U, 5U, 6U}) {
    TempDir dir;
    make_repo(dir);
    fs::path root = *os::canonical(dir.path());
    load::ListingCache cache(root);
    expect_same_as_fresh(cache, root, "start");
    std::mt19937 rng(seed);
    auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
    const std::vector<std::string> texts = {
        "---\nid: FEAT-0042\nstatus: done\n---\n# Done one\n",
        "---\nid: BUG-0042\nstatus: open\n---\n# A bug\n\n- [x] a\n- [x] b\n",
        "---\ntitle: No id\npriority: High\n---\nSteps to reproduce\n",
        "# Just a heading\n\n- [ ] task\n",
        "---\nid: TASK-0042\ndone: yes\nattachments: []\n---\n",
        "---\nid: [broken\n---\n",
        "not \xFE utf8\n",
        "---\nid: banana\ntype: task\nstatus: Dropped\n---\n# Banana\n",
    };
    for (int step = 0; step < 60; ++step) {
      std::vector<std::string> changed;
      auto files = rel_files(root);
      std::vector<std::string> md;
      for (const auto& f : files)
        if (f.ends_with(".md")) md.push_back(f);
      int op = static_cast<int>(rng() % 10);
      std::string what;
      if (op <= 2 && !md.empty()) {  // an edit, the most common change
        std::string f = pick(md);
        dir.write(f, pick(texts));
        changed = {f};
        what = "edit " + f;
      } else if (op == 3 && !md.empty()) {  // same size, same modification time
        std::string f = pick(md);
        std::string text = dir.read(f);
        std::size_t at = text.find("[ ]");
        if (at != std::string::npos) {
          text.replace(at, 3, "[x]");
        } else if ((at = text.find("status: open")) != std::string::npos) {
          text.replace(at, 12, "status: done");
        } else if (!text.empty()) {
          text[text.size() - 1] = text.back() == 'x' ? 'y' : 'x';
        }
        rewrite_same_stamp(in(root, f), text);
        changed = {f};
        what = "same-stamp edit " + f;
      } else if (op == 4) {  // a new item file or item folder
        std::string folder = pick({".plans/features", ".plans/bugs", "web/tasks", "journal", ".plans/features/2024"});
        std::string f = folder + (rng() % 2 ? "/new" + std::to_string(step) + ".md"
                                            : "/NEW-" + std::to_string(step) + "/README.md");
        dir.write(f, pick(texts));
        changed = {f};
        if (f.ends_with("README.md")) changed.push_back(f.substr(0, f.rfind('/')));
        what = "add " + f;
      } else if (op == 5 && !md.empty()) {
        std::string f = pick(md);
        fs::remove(in(root, f));
        changed = {f};
        what = "delete " + f;
      } else if (op == 6 && !md.empty()) {
        std::string f = pick(md);
        std::string to = f.substr(0, f.rfind('/') + 1) + "renamed" + std::to_string(step) + ".md";
        fs::rename(in(root, f), in(root, to));
        changed = {f, to};
        what = "rename " + f;
      } else if (op == 7) {  // a folder moved elsewhere
        auto dirs = rel_dirs(root);
        std::string d = pick(dirs);
        std::string dest = pick({".plans/features", ".plans/bugs", "web", "journal"});
        std::string to = dest + "/moved" + std::to_string(step);
        if (to.starts_with(d + "/") || d == dest) continue;
        fs::create_directories(in(root, dest));
        fs::rename(in(root, d), in(root, to));
        changed = {d, to};
        what = "move " + d + " to " + to;
      } else if (op == 8) {  // an attachment added to or removed from an item folder
        std::vector<std::string> readmes;
        for (const auto& f : md)
          if (f.ends_with("/README.md")) readmes.push_back(f);
        if (readmes.empty()) continue;
        std::string f = pick(readmes);
        std::string a = f.substr(0, f.rfind('/')) + "/attachments/file.txt";
        if (dir.exists(a)) {
          fs::remove(in(root, a));
        } else {
          dir.write(a, "x");
        }
        changed = {a};
        what = "attachment " + a;
      } else {  // a marker written or removed
        std::string m = pick({"journal/.tavrel.toml", "web/tasks/.tavrel.toml", ".plans/bugs/.tavrel.toml"});
        if (dir.exists(m)) {
          fs::remove(in(root, m));
        } else {
          dir.write(m, "kind = \"mixed\"\n");
        }
        changed = {m};
        what = "marker " + m;
      }
      cache.note_changes(changed);
      expect_same_as_fresh(cache, root,
                           "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": " + what);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(ListingCache, RereadsANamedFileWhoseSizeAndTimeStayed) {
  TempDir dir;
  make_repo(dir);
  fs::path root = *os::canonical(dir.path());
  load::ListingCache cache(root);
  auto bug = [](const std::vector<Item>& list) {
    auto it = std::find_if(list.begin(), list.end(), [](const Item& i) { return i.id == "BUG-0001"; });
    return it == list.end() ? std::optional<Item>() : *it;
  };
  ASSERT_EQ(bug(cache.list(ItemFilter::All)).value().status, "open");
  rewrite_same_stamp(in(root, ".plans/bugs/BUG-0001-crash.md"),
                     "---\nid: BUG-0001\nstatus: done\n---\nSteps to reproduce\n");
  cache.note_changes({".plans/bugs/BUG-0001-crash.md"});
  auto all = cache.list(ItemFilter::All);
  EXPECT_EQ(bug(all).value().status, "done");
  EXPECT_EQ(all, load::list_items(root, ItemFilter::All));
}

TEST(ListingCache, ClearReadsEverythingAgain) {
  TempDir dir;
  make_repo(dir);
  fs::path root = *os::canonical(dir.path());
  load::ListingCache cache(root);
  (void)cache.list(ItemFilter::All);
  rewrite_same_stamp(in(root, "web/tasks/TASK-0001-deploy.md"), "---\nid: TASK-0001\ndone: ye\n---\n# Deploy\n");
  cache.clear();
  auto all = cache.list(ItemFilter::All);
  auto it = std::find_if(all.begin(), all.end(), [](const Item& i) { return i.id == "TASK-0001"; });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->done, TriState::Unset);
}

TEST(ListingCache, AFolderOutsideTheScanIsReadAsFilterItemsReadsIt) {
  TempDir dir;
  make_repo(dir);
  fs::path root = *os::canonical(dir.path());
  load::ListingCache cache(root);
  auto missing = cache.folder_items("nowhere", ItemFilter::All);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "The folder \u201Cnowhere\u201D doesn't exist.");
  auto deep = cache.folder_items(".plans/features/2024", ItemFilter::All);
  ASSERT_TRUE(deep);
  EXPECT_EQ(*deep, *load::filter_items(root, ".plans/features/2024", ItemFilter::All));
}

// A Tavrel folder large enough to be read on several threads: 150 task files and 60
// task item folders whose names sort in the opposite order of their ids, and among
// them a nested Tavrel folder of 70 bugs. The ids say where each item must end up.
void make_large_repo(const TempDir& dir) {
  dir.write(".plans/tasks/.tavrel.toml", "kind = \"tasks\"\n");
  for (int n = 1; n <= 210; ++n) {
    std::string text =
        fmt::format("---\nid: TASK-{:04}\ncreated: 2024-01-01\n---\n# Task {}\n\n- [x] a\n- [ ] b\n", n, n);
    if (n <= 150) {
      dir.write(fmt::format(".plans/tasks/{:03}-task.md", 999 - n), text);
    } else {
      dir.write(fmt::format(".plans/tasks/{:03}-dir/README.md", 999 - n), text);
      dir.write(fmt::format(".plans/tasks/{:03}-dir/images/shot.png", 999 - n), "png");
    }
  }
  dir.write(".plans/tasks/500-bugs/.tavrel.toml", "kind = \"bugs\"\n");
  for (int n = 1; n <= 70; ++n)
    dir.write(fmt::format(".plans/tasks/500-bugs/{:03}-bug.md", 999 - n),
              fmt::format("---\nid: BUG-{:04}\nstatus: open\n---\n# Bug {}\n", n, n));
  // Files that can't be read as text, between the others: a file and an item folder's
  // README that aren't UTF-8.
  dir.write(".plans/tasks/900-garbled.md", "---\nid: TASK-0999\n---\nbad \xFF bytes\n");
  dir.write(".plans/tasks/830-garbled/README.md", "---\nid: TASK-0998\n---\nbad \xC3 bytes\n");
}

// The ids of a listing, in its order.
std::vector<std::string> ids_of(const std::vector<Item>& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.id.value_or("(none)"));
  return out;
}

// TASK-0001 … TASK-0210, then BUG-0001 … BUG-0070, less the ones left out.
std::vector<std::string> large_repo_ids(const std::vector<std::string>& left_out = {}) {
  std::vector<std::string> out;
  for (int n = 1; n <= 210; ++n) out.push_back(fmt::format("TASK-{:04}", n));
  for (int n = 1; n <= 70; ++n) out.push_back(fmt::format("BUG-{:04}", n));
  std::erase_if(out, [&](const std::string& id) { return std::ranges::find(left_out, id) != left_out.end(); });
  return out;
}

TEST(ListingCache, FilesReadTogetherKeepTheirOrderAndFolders) {
  TempDir dir;
  make_large_repo(dir);
  fs::path root = *os::canonical(dir.path());
  load::ListingCache cache(root);
  auto all = cache.list(ItemFilter::All);
  ASSERT_EQ(ids_of(all), large_repo_ids());
  EXPECT_EQ(all, load::list_items(root, ItemFilter::All));
  // Items keep the folder they were read for, and item folders their attachments.
  EXPECT_EQ(all[0].folder, ".plans/tasks");
  EXPECT_EQ(all[0].path, ".plans/tasks/998-task.md");
  EXPECT_EQ(all[0].item_type, ItemType(ItemType::Task));
  EXPECT_EQ(all[150].path, ".plans/tasks/848-dir/README.md");
  EXPECT_EQ(all[150].item_dir, ".plans/tasks/848-dir");
  EXPECT_EQ(all[150].attachments, 1u);
  EXPECT_EQ(all[150].checked, 1u);
  EXPECT_EQ(all[150].total, 2u);
  EXPECT_EQ(all[210].folder, ".plans/tasks/500-bugs");
  EXPECT_EQ(all[210].path, ".plans/tasks/500-bugs/998-bug.md");
  EXPECT_EQ(all[210].item_type, ItemType(ItemType::Bug));
  // The counting that the scan asks of the listing is the scan's own.
  std::vector<TavrelFolder> folders = scan::scan_repo(root).folders;
  auto folder = [&](std::string_view rel) {
    auto it = std::ranges::find_if(folders, [&](const TavrelFolder& f) { return f.rel_path == rel; });
    return it == folders.end() ? TavrelFolder{} : *it;
  };
  // (The counting reads the text before the first broken byte, so it counts the two
  // garbled files by their ids; the listing leaves them out.)
  EXPECT_EQ(folder(".plans/tasks").counts, (FolderCounts{0, 0, 212, 0}));
  EXPECT_EQ(folder(".plans/tasks/500-bugs").counts, (FolderCounts{0, 70, 0, 0}));
  EXPECT_EQ(folder(".plans/tasks/500-bugs").parent, ".plans/tasks");
  auto bugs = cache.folder_items(".plans/tasks/500-bugs", ItemFilter::All);
  ASSERT_TRUE(bugs);
  const std::vector<std::string> ids = large_repo_ids();
  EXPECT_EQ(ids_of(*bugs), std::vector<std::string>(ids.begin() + 210, ids.end()));
}

TEST(ListingCache, AFileThatCantBeReadMidListingIsLeftOutAsAFreshListingLeavesIt) {
  TempDir dir;
  make_large_repo(dir);
  fs::path root = *os::canonical(dir.path());
  const fs::path task = in(root, ".plans/tasks/899-task.md");          // TASK-0100
  const fs::path readme = in(root, ".plans/tasks/819-dir/README.md");  // TASK-0180
  const fs::path bug = in(root, ".plans/tasks/500-bugs/964-bug.md");   // BUG-0035
  load::ListingCache cache(root);
  {
    testing_support::ScopedFaults faults([&](os::FaultOp op, const fs::path& p) -> std::optional<os::SysError> {
      if (op == os::FaultOp::Read && (p == task || p == readme || p == bug)) return testing_support::access_denied();
      return std::nullopt;
    });
    auto all = cache.list(ItemFilter::All);
    EXPECT_EQ(ids_of(all), large_repo_ids({"TASK-0100", "TASK-0180", "BUG-0035"}));
    EXPECT_EQ(all, load::list_items(root, ItemFilter::All));
  }
  // Readable again and named by the watcher: back in its place.
  cache.note_changes(
      {".plans/tasks/899-task.md", ".plans/tasks/819-dir/README.md", ".plans/tasks/500-bugs/964-bug.md"});
  EXPECT_EQ(ids_of(cache.list(ItemFilter::All)), large_repo_ids());
}

TEST(ReadFileStamped, GivesTheBytesAndTheStampOfARegularFileOnly) {
  TempDir dir;
  const fs::path file = dir.write("a.md", "twelve bytes");
  std::optional<os::FileStamp> stamp;
  auto bytes = os::read_file_stamped(file, stamp);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "twelve bytes");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, 12u);
  EXPECT_EQ(stamp, os::file_stamp(file));

  stamp = os::FileStamp{1, 1};
  EXPECT_FALSE(os::read_file_stamped(dir.at("missing.md"), stamp));
  EXPECT_FALSE(stamp);

  // A link is read through, with the stamp file_stamp gives it: none of its own.
  auto link = testing_support::HostLink::symlink(file, dir.at("link.md"));
  if (!link) GTEST_SKIP() << *link.error;
  stamp = os::FileStamp{1, 1};
  bytes = os::read_file_stamped(dir.at("link.md"), stamp);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "twelve bytes");
  EXPECT_EQ(stamp, os::file_stamp(dir.at("link.md")));
  // Wine 8 shows a link of the Linux side to both calls as the file it leads to.
  if (!os::running_under_wine()) {
    EXPECT_FALSE(stamp);
  }
}

TEST(TavrelTestMemo, AsksTheDiskOncePerFolder) {
  TempDir dir;
  dir.write("tasks/a.md", "# A\n");
  dir.write("marked/.tavrel.toml", "kind = \"bugs\"\n");
  dir.mkdir("plain");
  classify::TavrelTestMemo memo;
  EXPECT_TRUE(memo.looks_like_tavrel_folder(dir.at("tasks")));
  EXPECT_TRUE(memo.looks_like_tavrel_folder(dir.at("marked")));
  EXPECT_FALSE(memo.looks_like_tavrel_folder(dir.at("plain")));
  // A README.md makes a folder by name an ordinary one; the memo keeps its first answer.
  dir.write("tasks/README.md", "# Readme\n");
  dir.write("plain/.tavrel.toml", "kind = \"tasks\"\n");
  EXPECT_FALSE(classify::looks_like_tavrel_folder(dir.at("tasks")));
  EXPECT_TRUE(classify::looks_like_tavrel_folder(dir.at("plain")));
  EXPECT_TRUE(memo.looks_like_tavrel_folder(dir.at("tasks")));
  EXPECT_FALSE(memo.looks_like_tavrel_folder(dir.at("plain")));
  EXPECT_FALSE(classify::looks_like_tavrel_folder(dir.at("tasks"), nullptr));
}

TEST(ScanFolders, CountingAllFoldersAfterTheWalkGivesTheSameFolders) {
  TempDir dir;
  make_repo(dir);
  make_large_repo(dir);
  fs::path root = *os::canonical(dir.path());
  std::vector<std::string> asked;
  auto batch = scan::scan_folders(root, scan::CountAllFolderItems([&](const std::vector<fs::path>& folders) {
                                    std::vector<FolderCounts> counts;
                                    for (const auto& f : folders) {
                                      asked.push_back(util::rel_slash_path(root, f));
                                      counts.push_back(scan::count_folder_items(f));
                                    }
                                    return counts;
                                  }),
                                  nullptr);
  auto each = scan::scan_folders(root, scan::CountFolderItems{});
  EXPECT_EQ(batch, each);
  EXPECT_EQ(asked, (std::vector<std::string>{".plans", ".plans/bugs", ".plans/features", ".plans/tasks",
                                             ".plans/tasks/500-bugs", "journal", "web/tasks"}));
  // A short answer counts the rest as empty, and their kind falls back as for no items.
  auto empty = scan::scan_folders(
      root, scan::CountAllFolderItems([](const std::vector<fs::path>&) { return std::vector<FolderCounts>{}; }),
      nullptr);
  ASSERT_EQ(empty.size(), each.size());
  for (const auto& f : empty) EXPECT_EQ(f.counts, (FolderCounts{})) << f.rel_path;
}

}  // namespace
