/*
 * Turns ignore-file text into rules and decides from them whether a path is kept or left out.
 * `parse` cuts the text at line feeds, and `parse_line` peels the markers off each line before
 * compiling what remains as a glob. Rules keep their file order, and `match` searches from the
 * end.
 */
#include "core/src/walk/ignore.h"

#include <utility>

namespace ignore {

namespace {

// Git's rule: trailing spaces go unless the last of them is escaped with "\".
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t end = line.size();
  // Start of the current run of unescaped spaces. For "a\" followed by two spaces, the first space
  // is escaped and only the second is cut.
  std::optional<std::size_t> last_space;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (!last_space) last_space = i;
    } else if (c == '\\') {
      ++i;
      if (i >= line.size()) return line;
      last_space.reset();
    } else {
      last_space.reset();
    }
  }
  if (last_space) end = *last_space;
  return line.substr(0, end);
}

}  // namespace

std::expected<std::optional<Rule>, std::string> parse_line(std::string_view line, bool comments) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (comments && !line.empty() && line[0] == '#') return std::optional<Rule>();
  line = trim_trailing_spaces(line);
  Rule rule;
  if (!line.empty() && line[0] == '!') {
    rule.negated = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    rule.dir_only = true;
    line.remove_suffix(1);
  }
  // Lines such as "!" or "/" have nothing left once their markers are gone and give no rule.
  if (line.empty()) return std::optional<Rule>();
  // This must come after the trailing "/" is removed and before the leading one is: "build/" stays
  // a name match, while "/build" is anchored although its glob is just "build".
  rule.anchored = line.find('/') != std::string_view::npos;
  if (!line.empty() && line[0] == '/') line.remove_prefix(1);
  auto pattern = glob::Pattern::compile(line);
  if (!pattern) return std::unexpected(std::move(pattern.error()));
  rule.pattern = std::move(*pattern);
  return std::optional<Rule>(std::move(rule));
}

RuleSet parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  RuleSet set;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto rule = parse_line(text.substr(start, end - start), true);
    if (rule && *rule) set.rules.push_back(std::move(**rule));
    start = end + 1;
  }
  return set;
}

bool rule_matches(const Rule& rule, std::string_view rel, std::string_view name, bool is_dir) {
  if (rule.dir_only && !is_dir) return false;
  return rule.pattern.matches(rule.anchored ? rel : name);
}

Verdict match(const RuleSet& set, std::string_view rel, std::string_view name, bool is_dir) {
  for (auto it = set.rules.rbegin(); it != set.rules.rend(); ++it)
    if (rule_matches(*it, rel, name, is_dir)) return it->negated ? Verdict::Keep : Verdict::Ignore;
  return Verdict::None;
}

}  // namespace ignore
