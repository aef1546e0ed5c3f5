// The program's command line: split into arguments by the Microsoft C runtime's rules
// and read into the mode and the repository path. No window code, so that the rules
// are tested natively.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace entry {

// The arguments after the program name in a whole command line (UTF-8), split as the
// C runtime splits them: blanks and tabs separate; double quotes group; 2n backslashes
// before a quote give n backslashes and the quote toggles grouping, 2n+1 give n
// backslashes and a literal quote; other backslashes are literal; inside a quoted part
// a doubled quote gives one literal quote. The program name ends at the first blank or
// tab outside quotes, and backslashes in it are plain characters.
[[nodiscard]] std::vector<std::string> split_command_line(std::string_view command_line);

struct LaunchOptions {
  // The repository path of the chosen mode, unchanged.
  std::optional<std::string> repo;
  bool ui_test = false;
  bool selftest = false;

  friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;
};

// "--selftest" anywhere selects the self-test, which takes its repository only from
// "--repo"; else "--ui-test" anywhere sets UI-test mode and the repository is the
// argument after the first "--repo", or the first argument not beginning with "--".
[[nodiscard]] LaunchOptions read_arguments(const std::vector<std::string>& args);

}  // namespace entry
