// The listing benchmark as a plain program, for Windows under Wine (Google Benchmark
// isn't cross-built): the same repository and rows as list_bench.cpp, each row in a
// process of its own so that its peak memory is its own.
//
//   list_timing <dir> gen         writes the repository into <dir>
//   list_timing <dir> <row> [n]   times a row n times (default 9) and prints the median:
//                                 bare, fresh, cold, nochange, onefile, rescan (a new
//                                 item file saved and removed in turn)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bench/bench_repo.h"
#include "core/bench/peak_memory.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/listing_cache.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: list_timing <dir> gen|bare|fresh|cold|nochange|onefile|rescan [runs]\n");
    return 2;
  }
  std::filesystem::path dir = os::path_from_utf8(argv[1]);
  std::string row = argv[2];
  int runs = argc > 3 ? std::atoi(argv[3]) : 9;
  if (row == "gen") {
    auto g = bench_repo::build(dir);
    std::printf("generated %zu files, %zu items\n", g.files, g.items.size());
    return 0;
  }
  std::filesystem::path root = *os::canonical(dir);
  // The item files, found the way the program finds them (outside the timing; not for
  // the rows that list, so that their memory and warmed caches are their own).
  std::vector<std::filesystem::path> items;
  if (row == "bare" || row == "nochange" || row == "onefile" || row == "rescan") {
    for (const auto& item : load::list_items(root, ItemFilter::All))
      items.push_back(*util::join_repo_path(root, item.path));
  }
  std::size_t base_memory = peak_memory_bytes();

  load::ListingCache warm(root);
  std::filesystem::path changed;
  std::string changed_rel, text_a, text_b;
  const std::filesystem::path added = root / ".plans" / "tasks" / "TASK-9999-added.md";
  const std::string added_rel = util::rel_slash_path(root, added);
  if (row == "nochange" || row == "onefile" || row == "rescan") {
    (void)warm.list(ItemFilter::All);
    changed = items[items.size() / 2 + 1];
    changed_rel = util::rel_slash_path(root, changed);
    text_a = *os::read_file(changed);
    text_b = text_a;
    auto box = text_b.find("- [x]");
    if (box == std::string::npos) box = text_b.find("- [ ]");
    text_b[box + 3] = text_b[box + 3] == 'x' ? ' ' : 'x';
  }
  std::vector<double> times;
  std::size_t result = 0;
  for (int r = 0; r < runs; ++r) {
    if (row == "onefile") (void)os::write_file(changed, r % 2 ? text_a : text_b, false);
    if (row == "rescan") {
      if (r % 2 == 0) {
        (void)os::write_file(added, text_a, false);
      } else {
        (void)os::delete_file(added);
      }
    }
    auto start = Clock::now();
    if (row == "bare") {
      for (const auto& f : items) result += os::read_file(f).value_or(std::string()).size();
    } else if (row == "fresh") {
      result = load::list_items(root, ItemFilter::All).size();
    } else if (row == "cold") {
      load::ListingCache cache(root);
      result = cache.list(ItemFilter::All).size();
    } else if (row == "nochange") {
      result = warm.list(ItemFilter::Open).size();
    } else if (row == "onefile") {
      warm.note_changes({changed_rel});
      result = warm.list(ItemFilter::Open).size();
    } else if (row == "rescan") {
      warm.note_changes({added_rel});
      result = warm.list(ItemFilter::Open).size();
    } else {
      std::fprintf(stderr, "unknown row %s\n", row.c_str());
      return 2;
    }
    times.push_back(ms_since(start));
  }
  if (row == "onefile") (void)os::write_file(changed, text_a, false);
  if (row == "rescan") (void)os::delete_file(added);
  std::sort(times.begin(), times.end());
  std::printf("%-9s median %8.2f ms  min %8.2f ms  max %8.2f ms  peak %6.1f MB (+%.1f MB over the start)  [%zu]\n",
              row.c_str(), times[times.size() / 2], times.front(), times.back(),
              static_cast<double>(peak_memory_bytes()) / 1048576.0,
              static_cast<double>(peak_memory_bytes() - base_memory) / 1048576.0, result);
  return 0;
}
