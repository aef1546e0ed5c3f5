/*
 * Turns a raw command line into launch options in two steps. split_command_line skips the program
 * name and cuts the rest into arguments, and read_arguments scans that list for switches and a
 * path. Neither keeps state.
 */
#include "windows/src/shell/command_line.h"

#include <algorithm>

namespace entry {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::size_t i = 0;
  // The program name: quotes group, nothing is escaped.
  bool quoted = false;
  while (i < line.size() && (quoted || !is_blank(line[i]))) {
    if (line[i] == '"') quoted = !quoted;
    ++i;
  }

  std::vector<std::string> args;
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string arg;
    quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '\\') {
        std::size_t run = 0;
        while (i < line.size() && line[i] == '\\') {
          ++run;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          arg.append(run / 2, '\\');
          // Three backslashes and a quote give run 3: one backslash is added, then a literal
          // quote.
          if (run % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even run leaves the quote to the next turn, where it toggles grouping.
        } else {
          arg.append(run, '\\');
        }
      } else if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if (is_blank(c) && !quoted) {
        break;
      } else {
        arg += c;
        ++i;
      }
    }
    // Reached even when arg is empty, so a bare pair of quotes still yields an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

LaunchOptions read_arguments(const std::vector<std::string>& args) {
  LaunchOptions options;
  const auto repo_switch = std::ranges::find(args, "--repo");
  // The next argument is taken whatever it looks like; a final "--repo" with nothing after it sets
  // nothing.
  if (repo_switch != args.end() && repo_switch + 1 != args.end()) options.repo = *(repo_switch + 1);

  // Returns before the search for a bare path, so a stray path never becomes the self-test's
  // repository.
  if (std::ranges::find(args, "--selftest") != args.end()) {
    options.selftest = true;
    return options;
  }
  options.ui_test = std::ranges::find(args, "--ui-test") != args.end();
  if (!options.repo) {
    const auto path = std::ranges::find_if(args, [](const std::string& a) { return !a.starts_with("--"); });
    if (path != args.end()) options.repo = *path;
  }
  return options;
}

}  // namespace entry
