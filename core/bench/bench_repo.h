// The generated repository of the scan and listing benchmarks, shaped like a large
// real one (how, in bench_repo.cpp), built once under the temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench_repo {

struct Generated {
  std::filesystem::path root;                // canonical
  std::vector<std::filesystem::path> items;  // every item file (README of an item folder included)
  std::size_t files = 0;                     // every file written
};

// Exactly `total` files in `dir` (made afresh); removed again by remove().
[[nodiscard]] Generated build(const std::filesystem::path& dir, std::size_t total = 20000);
// A folder of its own under the temporary folder.
[[nodiscard]] std::filesystem::path temp_dir();
void remove(const Generated& repo);

// The text of item `n` of the given type ("FEAT", "BUG", "TASK"); `variant` changes one
// checklist box and keeps the size, so a benchmark can alternate two texts.
[[nodiscard]] std::string item_text(std::string_view prefix, int n, bool variant);

}  // namespace bench_repo
