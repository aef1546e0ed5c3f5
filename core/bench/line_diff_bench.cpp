// The review's line diff on spec-sized texts: a spec with a few scattered edits
// (what an assistant run usually proposes), the same at growing sizes (the cost
// should grow with the size, not with its square, while the edits are few), and the
// harder cases: many edits, a wholesale rewrite, and moved sections.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/src/text/line_diff.h"

namespace {

// A spec-like document of about `bytes` bytes, line by line.
std::vector<std::string> spec_lines(std::size_t bytes) {
  std::vector<std::string> lines = {
      "---\n", "title: Generated spec\n", "updated: 2026-01-01\n", "---\n", "\n", "# Product spec\n", "\n"};
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size();
  for (std::size_t n = 1; size < bytes; ++n) {
    const std::string k = std::to_string(n);
    const std::vector<std::string> section = {
        "## Requirement " + k + "\n",
        "\n",
        "The editor keeps FEAT-" + k + " in view while the user types; see [the notes](notes/" + k + ".md).\n",
        "A second line of requirement " + k + " explains what happens when the file changes on disk.\n",
        "\n",
        "- [x] the first check of " + k + "\n",
        "- [ ] the second check of " + k + "\n",
        "\n",
        "```\n",
        "example " + k + "\n",
        "```\n",
        "\n",
    };
    for (const std::string& line : section) {
      lines.push_back(line);
      size += line.size();
    }
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

// The document with `edits` changes spread evenly over it: in turn a changed line,
// an inserted paragraph line and a removed line.
std::string scattered_edits(std::vector<std::string> lines, std::size_t edits) {
  if (edits == 0) return join(lines);
  const std::size_t step = lines.size() / (edits + 1);
  for (std::size_t e = edits; e >= 1; --e) {
    const std::size_t at = e * step;
    switch (e % 3) {
      case 0:
        lines[at] = "A changed line " + std::to_string(e) + " of the proposal.\n";
        break;
      case 1:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "An inserted line " + std::to_string(e) + "\n");
        break;
      default:
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    }
  }
  return join(lines);
}

void BM_ScatteredEdits(benchmark::State& state) {
  const std::vector<std::string> lines = spec_lines(static_cast<std::size_t>(state.range(0)));
  const std::string base = join(lines);
  const std::string proposed = scattered_edits(lines, static_cast<std::size_t>(state.range(1)));
  std::size_t hunks = 0;
  for (auto _ : state) {
    line_diff::LineDiff d = line_diff::diff(base, proposed);
    hunks = d.hunks.size();
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(base.size() + proposed.size()));
  state.SetComplexityN(state.range(0));
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["hunks"] = static_cast<double>(hunks);
}
// 1 MB with 1 to 1000 edits.
BENCHMARK(BM_ScatteredEdits)->ArgsProduct({{1 << 20}, {1, 10, 100, 1000}})->Unit(benchmark::kMillisecond);

// 10 edits at growing sizes: the fitted complexity should come out linear.
void BM_ScatteredEditsBySize(benchmark::State& state) {
  BM_ScatteredEdits(state);
}
BENCHMARK(BM_ScatteredEditsBySize)
    ->ArgsProduct({{1 << 18, 1 << 19, 1 << 20, 1 << 21, 1 << 22}, {10}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// What accepting does on top: the diff again, then the file rebuilt from every hunk.
void BM_AcceptRebuild(benchmark::State& state) {
  const std::vector<std::string> lines = spec_lines(1 << 20);
  const std::string base = join(lines);
  const std::string proposed = scattered_edits(lines, 100);
  for (auto _ : state) {
    line_diff::LineDiff d = line_diff::diff(base, proposed);
    std::vector<std::uint32_t> all;
    for (const line_diff::Hunk& h : d.hunks) all.push_back(h.index);
    std::string text = line_diff::rebuild(d, all);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(base.size() + proposed.size()));
}
BENCHMARK(BM_AcceptRebuild)->Unit(benchmark::kMillisecond);

// Every line rewritten apart from the blank ones and the fences the two texts share.
void BM_Rewrite(benchmark::State& state) {
  const std::vector<std::string> lines = spec_lines(1 << 20);
  const std::string base = join(lines);
  std::vector<std::string> changed = lines;
  for (std::string& line : changed) {
    if (line.size() > 4) line.insert(0, "New: ");
  }
  const std::string proposed = join(changed);
  for (auto _ : state) benchmark::DoNotOptimize(line_diff::diff(base, proposed));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(base.size() + proposed.size()));
}
BENCHMARK(BM_Rewrite)->Unit(benchmark::kMillisecond);

// The second half of the document moved before the first: the distance is the size.
void BM_MovedHalves(benchmark::State& state) {
  const std::vector<std::string> lines = spec_lines(static_cast<std::size_t>(state.range(0)));
  const std::string base = join(lines);
  std::vector<std::string> moved(lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2), lines.end());
  moved.insert(moved.end(), lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2));
  const std::string proposed = join(moved);
  for (auto _ : state) benchmark::DoNotOptimize(line_diff::diff(base, proposed));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(base.size() + proposed.size()));
}
BENCHMARK(BM_MovedHalves)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
