// The item listing over the generated repository (bench_repo.cpp): a fresh list_items,
// the listing cache cold, refreshed with nothing changed, after one saved item and
// after a file was added or removed (a rescan), and the floor they are measured against,
// reading every item file whole on one thread.
#include <benchmark/benchmark.h>

#include "core/bench/bench_repo.h"
#include "core/bench/peak_memory.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/listing_cache.h"

namespace {

const bench_repo::Generated& repo() {
  static struct Holder {
    bench_repo::Generated g = bench_repo::build(bench_repo::temp_dir());
    ~Holder() { bench_repo::remove(g); }
  } holder;
  return holder.g;
}

void memory(benchmark::State& state) {
  state.counters["peak_MB"] = static_cast<double>(peak_memory_bytes()) / (1024.0 * 1024.0);
}

void BM_BareRead(benchmark::State& state) {
  const auto& g = repo();
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& f : g.items) bytes += os::read_file(f).value_or(std::string()).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["files"] = static_cast<double>(g.items.size());
  memory(state);
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond);

void BM_ListItemsFresh(benchmark::State& state) {
  const auto& g = repo();
  std::size_t items = 0;
  for (auto _ : state) {
    auto list = load::list_items(g.root, ItemFilter::All);
    items = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["items"] = static_cast<double>(items);
  memory(state);
}
BENCHMARK(BM_ListItemsFresh)->Unit(benchmark::kMillisecond);

void BM_CacheCold(benchmark::State& state) {
  const auto& g = repo();
  for (auto _ : state) {
    load::ListingCache cache(g.root);
    auto list = cache.list(ItemFilter::All);
    benchmark::DoNotOptimize(list);
  }
  memory(state);
}
BENCHMARK(BM_CacheCold)->Unit(benchmark::kMillisecond);

void BM_CacheNoChange(benchmark::State& state) {
  const auto& g = repo();
  load::ListingCache cache(g.root);
  (void)cache.list(ItemFilter::All);
  for (auto _ : state) {
    auto list = cache.list(ItemFilter::Open);
    benchmark::DoNotOptimize(list);
  }
  memory(state);
}
BENCHMARK(BM_CacheNoChange)->Unit(benchmark::kMillisecond);

// An autosave: one item file rewritten (a box ticked or unticked), the watcher's batch
// naming it, the list refilled.
void BM_CacheOneFile(benchmark::State& state) {
  const auto& g = repo();
  load::ListingCache cache(g.root);
  (void)cache.list(ItemFilter::All);
  const std::filesystem::path file = g.items[g.items.size() / 2 + 1];
  const std::string rel = util::rel_slash_path(g.root, file);
  const int n = static_cast<int>(g.items.size() / 2 + 1) - 2000;  // the bugs folder's item
  bool variant = false;
  for (auto _ : state) {
    state.PauseTiming();
    variant = !variant;
    (void)os::write_file(file, bench_repo::item_text("BUG", n, variant), false);
    state.ResumeTiming();
    cache.note_changes({rel});
    auto list = cache.list(ItemFilter::Open);
    benchmark::DoNotOptimize(list);
  }
  memory(state);
}
BENCHMARK(BM_CacheOneFile)->Unit(benchmark::kMillisecond);

// A new item file saved and removed again in turn, each named by the watcher: a change
// the folder list may follow, so the repository is scanned again, and every other item
// is taken from the cache once its size and time are seen unchanged.
void BM_CacheRescan(benchmark::State& state) {
  const auto& g = repo();
  load::ListingCache cache(g.root);
  (void)cache.list(ItemFilter::All);
  const std::filesystem::path file = g.root / ".plans" / "tasks" / "TASK-9999-added.md";
  const std::string rel = util::rel_slash_path(g.root, file);
  bool present = false;
  for (auto _ : state) {
    state.PauseTiming();
    present = !present;
    if (present) {
      (void)os::write_file(file, bench_repo::item_text("TASK", 9998, false), false);
    } else {
      (void)os::delete_file(file);
    }
    state.ResumeTiming();
    cache.note_changes({rel});
    auto list = cache.list(ItemFilter::Open);
    benchmark::DoNotOptimize(list);
  }
  if (present) (void)os::delete_file(file);
  memory(state);
}
BENCHMARK(BM_CacheRescan)->Unit(benchmark::kMillisecond);

}  // namespace
