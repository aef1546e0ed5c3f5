// Self-test mode of the program: the console, the core's cases and the three checks of
// the Windows user interface (icon font, menu icons, toolbar images), without any
// window on screen and without a message loop.
#pragma once

#include <optional>
#include <string>

namespace entry {

// Runs the whole self-test and returns the process's exit code (0 or 1).
[[nodiscard]] int run_selftest_mode(const std::optional<std::string>& repo);

}  // namespace entry
