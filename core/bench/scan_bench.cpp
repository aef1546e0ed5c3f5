// Speed of the repository scan and the item listing over the generated repository of
// 20 000 files (bench_repo.cpp), beside a plain recursive walk of the same tree (the floor: listing
// every folder once and touching no file's contents).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/bench/bench_repo.h"
#include "core/src/os/os.h"
#include "core/src/repo/load.h"
#include "core/src/repo/scan.h"

namespace {

const std::filesystem::path& repo() {
  // Built on the first call and shared by the benchmarks here; the destructor deletes the tree at
  // normal process exit.
  static struct Holder {
    // `+=` extends the last path component without a separator, so process 123 gets
    // `scrivana-bench-123-scan`. The separate name matters because build() first wipes its folder,
    // and the listing benchmarks use the plain name.
    bench_repo::Generated g = bench_repo::build(bench_repo::temp_dir() += "-scan");
    ~Holder() { bench_repo::remove(g); }
  } holder;
  return holder.g.root;
}

void BM_PlainWalk(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t files = 0;
    // Folders are walked through but only regular files are counted, each adding 1 through the
    // bool.
    for (auto it = std::filesystem::recursive_directory_iterator(repo());
         it != std::filesystem::recursive_directory_iterator(); ++it)
      files += it->is_regular_file();
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond);

void BM_ScanRepo(benchmark::State& state) {
  std::size_t folders = 0;
  for (auto _ : state) {
    RepoScan scan = scan::scan_repo(repo());
    // Overwritten on each pass, not summed, so the counter reports the folders of a single scan.
    folders = scan.folders.size();
    benchmark::DoNotOptimize(scan);
  }
  state.counters["folders"] = static_cast<double>(folders);
}
BENCHMARK(BM_ScanRepo)->Unit(benchmark::kMillisecond);

void BM_ListItems(benchmark::State& state) {
  std::size_t items = 0;
  for (auto _ : state) {
    auto list = load::list_items(repo(), ItemFilter::All);
    items = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_ListItems)->Unit(benchmark::kMillisecond);

void BM_ScanThenListOpen(benchmark::State& state) {
  for (auto _ : state) {
    // The listing below gets only the root and not this scan, so the row times two separate calls
    // back to back.
    RepoScan scan = scan::scan_repo(repo());
    auto list = load::list_items(repo(), ItemFilter::Open);
    benchmark::DoNotOptimize(scan);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ScanThenListOpen)->Unit(benchmark::kMillisecond);

}  // namespace
