// The saving helper of the kill test: saves the file named by SCRIVANA_SAVE_LOOP_TARGET
// with util::write_atomic, the second text first and then the two in turns, until it is
// killed. It says "ready" once the first save is on disk, so that every kill lands in
// the loop. A save that fails ends it with the error on standard error.
#include <cstdio>

#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/tests/faults/kill_contents.h"

int main() {
  const auto target = os::get_env(kill_test::TARGET_VARIABLE);
  if (!target || target->empty()) {
    std::fprintf(stderr, "%s isn't set\n", kill_test::TARGET_VARIABLE);
    return 2;
  }
  const std::filesystem::path path = os::path_from_utf8(*target);
  const std::string texts[2] = {kill_test::content(0), kill_test::content(1)};
  for (unsigned long long n = 1;; ++n) {
    if (auto saved = util::write_atomic(path, texts[n % 2]); !saved) {
      std::fprintf(stderr, "save %llu failed: %s\n", n, saved.error().text.c_str());
      return 1;
    }
    if (n == 1) {
      std::fputs(kill_test::READY_LINE, stdout);
      std::fflush(stdout);
    }
  }
}
