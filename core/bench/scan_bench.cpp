// Speed of the repository scan and the item listing over a generated repository of
// 20 000 files, beside a plain recursive walk of the same tree (the floor: listing
// every folder once and touching no file's contents).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/src/os/os.h"
#include "core/src/repo/load.h"
#include "core/src/repo/scan.h"

namespace {

std::filesystem::path g_root;
std::size_t g_files = 0;

void put(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ++g_files;
}

std::string item_text(std::string_view id, std::string_view status, int n) {
  return fmt::format(
      "---\nid: {}\ntitle: \"Item {}: something to do\"\nstatus: {}\npriority: medium\ncreated: 2024-01-{:02}\n"
      "updated: 2024-02-01\n---\n\n# Item {}\n\nSome text about the item.\n\n- [x] first step\n- [ ] second step\n"
      "- [ ] third step\n",
      id, n, status, 1 + n % 28, n);
}

// Three Tavrel folders with 2 000 items each (a quarter of them item folders with
// attachments), and the rest of the 20 000 files as source, docs and dependencies.
void build_repo(const std::filesystem::path& root) {
  put(root / "spec.md", "# Product\n\nThe big picture.\n");
  const char* kinds[] = {"features", "bugs", "tasks"};
  const char* prefixes[] = {"FEAT", "BUG", "TASK"};
  const char* statuses[] = {"proposed", "open", "todo"};
  for (int k = 0; k < 3; ++k) {
    std::filesystem::path folder = root / ".plans" / kinds[k];
    put(folder / ".tavrel.toml", fmt::format("kind = \"{}\"\nformat = 6\n", kinds[k]));
    put(folder / "AGENTS.md", "<!-- tavrel:begin v6 -->\nrules\n<!-- tavrel:end -->\n");
    for (int i = 0; i < 2000; ++i) {
      std::string id = fmt::format("{}-{:04}", prefixes[k], i + 1);
      const char* status = i % 3 == 0 ? "done" : statuses[k];
      if (i % 4 == 0) {
        std::filesystem::path dir = folder / (id + "-item-folder");
        put(dir / "README.md", item_text(id, status, i));
        put(dir / "images" / "screen.png", "png");
      } else {
        put(folder / (id + "-single.md"), item_text(id, status, i));
      }
    }
  }
  int n = 0;
  for (int a = 0; g_files < 17000; ++a) {
    for (int b = 0; b < 10 && g_files < 17000; ++b) {
      std::filesystem::path dir = root / "src" / fmt::format("module{:03}", a) / fmt::format("part{}", b);
      for (int f = 0; f < 20 && g_files < 17000; ++f) put(dir / fmt::format("file{}.cpp", n++), "int x;\n");
    }
  }
  for (int d = 0; d < 50; ++d) put(root / "docs" / fmt::format("topic{}", d) / "spec.md", "# Topic\n");
  for (int i = 0; g_files < 20000; ++i) put(root / "node_modules" / fmt::format("pkg{}", i / 50) / "index.js", "x");
}

// The generated repository is built on first use and removed when the process ends.
struct GeneratedRepo {
  GeneratedRepo() {
    g_root = std::filesystem::temp_directory_path() / fmt::format("scrivana-bench-{}", os::process_id());
    std::filesystem::remove_all(g_root);
    build_repo(g_root);
    std::fprintf(stderr, "generated %zu files under %s\n", g_files, g_root.string().c_str());
  }
  ~GeneratedRepo() {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  }
};

const std::filesystem::path& repo() {
  static GeneratedRepo generated;
  return g_root;
}

void BM_PlainWalk(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t files = 0;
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
    RepoScan scan = scan::scan_repo(repo());
    auto list = load::list_items(repo(), ItemFilter::Open);
    benchmark::DoNotOptimize(scan);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ScanThenListOpen)->Unit(benchmark::kMillisecond);

}  // namespace
