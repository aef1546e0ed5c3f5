// The self-test as a console program of its own, for CI runs of the core without the
// Windows program: `scrivana_selftest [--repo PATH]`. Exits with 1 when a case failed.
#include <optional>
#include <string>
#include <string_view>

#include "core/src/selftest/selftest.h"

int main(int argc, char** argv) {
  std::optional<std::string> repo;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--repo") {
      if (i + 1 < argc) repo = argv[i + 1];
      break;
    }
  }
  return selftest::run(repo) ? 1 : 0;
}
