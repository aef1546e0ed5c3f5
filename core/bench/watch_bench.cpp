// Latency of the watcher: from a write on disk to the notifier's message, and
// from an atomic save to the batch (which includes the 300 ms quiet period).
// Manual timing: each iteration is one write and the wait for its report.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/src/base/util.h"
#include "core/src/os/notify.h"
#include "core/src/repo/watch.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Scratch {
  std::filesystem::path base;
  std::filesystem::path root;
  Scratch() {
    base = std::filesystem::temp_directory_path() / ("scrivana-watch-bench-" + std::to_string(os::process_id()));
    std::filesystem::create_directories(base / "repo" / "items");
    root = os::canonical(base / "repo").value_or(base / "repo");
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
};

void BM_WriteToNotifierMessage(benchmark::State& state) {
  Scratch s;
  auto [tx, rx] = conc::channel<os::NotifyMessage>();
  auto notifier = os::RecursiveNotifier::create(std::move(tx));
  if (!notifier || !(*notifier)->watch(s.root)) {
    state.SkipWithError("couldn't watch");
    return;
  }
  int k = 0;
  for (auto _ : state) {
    auto file = s.root / "items" / ("f" + std::to_string(k++) + ".md");
    auto t0 = Clock::now();
    if (!os::write_file(file, "x", false)) {
      state.SkipWithError("write failed");
      return;
    }
    for (;;) {
      auto got = rx.receive_until(Clock::now() + std::chrono::seconds(5));
      if (got.kind != conc::Received<os::NotifyMessage>::Kind::Value) {
        state.SkipWithError("no notification");
        return;
      }
      const auto* c = std::get_if<os::FsChange>(&*got.value);
      if (c && std::find(c->paths.begin(), c->paths.end(), file) != c->paths.end()) break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    while (rx.try_receive().kind == conc::Received<os::NotifyMessage>::Kind::Value) {
    }
  }
}
BENCHMARK(BM_WriteToNotifierMessage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_AtomicSaveToBatch(benchmark::State& state) {
  Scratch s;
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> seen;
  Clock::time_point arrived;
  auto w = watch::start(s.root, [&](watch::ChangeBatch b) {
    std::lock_guard lock(m);
    arrived = Clock::now();
    seen.insert(seen.end(), b.paths.begin(), b.paths.end());
    cv.notify_all();
  });
  if (!w) {
    state.SkipWithError("couldn't watch");
    return;
  }
  int k = 0;
  for (auto _ : state) {
    std::string name = "FEAT-" + std::to_string(k++) + ".md";
    auto t0 = Clock::now();
    if (!util::write_atomic(s.root / "items" / name, "---\nid: FEAT-0001\n---\n")) {
      state.SkipWithError("write failed");
      return;
    }
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return util::contains_string(seen, "items/" + name); })) {
      state.SkipWithError("no batch");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(arrived - t0).count());
  }
  watch::stop_watcher(*w);
}
BENCHMARK(BM_AtomicSaveToBatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The debounce loop's work for one notification that names `state.range(0)` distinct
// paths (a checkout, an unpacked archive): filtering, de-duplication and the batch.
// The source is scripted and the clock still, so only the loop's own work is timed.
void BM_DebounceOneLargeNotification(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  // A root that doesn't exist: no path can be canonicalised, so each is taken as given.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "scrivana-bench-no-such-root";
  os::FsChange change{os::ChangeKind::Created, {}};
  change.paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    change.paths.push_back(root / "items" / ("dir" + std::to_string(i % 97)) / ("FEAT-" + std::to_string(i) + ".md"));
  std::size_t delivered = 0;
  for (auto _ : state) {
    int step = 0;
    watch::DebounceIo io{
        [] { return watch::Clock::time_point{}; },
        [&](watch::Clock::time_point) {
          using Received = conc::Received<os::NotifyMessage>;
          switch (step++) {
            case 0:
              return Received::of(change);
            case 1:
              return Received::timed_out();
            default:
              return Received::closed();
          }
        },
    };
    watch::debounce_thread(io, root, [&](watch::ChangeBatch batch) { delivered = batch.paths.size(); });
  }
  if (delivered != count) state.SkipWithError("the batch lost paths");
}
BENCHMARK(BM_DebounceOneLargeNotification)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
