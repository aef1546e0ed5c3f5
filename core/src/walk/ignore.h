// Ignore rules in Git's format, as `.gitignore`, `.ignore` and `.git/info/exclude` hold them.
//
// A line is a glob (glob.h); "#" starts a comment, "!" makes the rule keep what an
// earlier rule left out, a trailing "/" limits it to folders, trailing spaces are
// dropped unless escaped, and a line read in CRLF form loses its CR. A glob without
// "/" (other than a trailing one) matches the name at any depth below the file's
// folder; any other glob matches the path relative to that folder. Within one file the
// last matching rule decides. A line whose glob can't be compiled matches nothing, as
// in Git.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/walk/glob.h"

namespace ignore {

struct Rule {
  glob::Pattern pattern;
  bool negated = false;   // "!": keeps instead of leaving out
  bool dir_only = false;  // trailing "/": folders only
  bool anchored = false;  // holds "/": matched against the path, not the name
};

// What the rules say of one path.
enum class Verdict { None, Ignore, Keep };

// The rules of one ignore file.
struct RuleSet {
  std::vector<Rule> rules;
};

// One line as Git reads it. None for a blank line or a comment; an error text when
// the glob can't be compiled.
[[nodiscard]] std::expected<std::optional<Rule>, std::string> parse_line(std::string_view line, bool comments);

// Every usable rule of an ignore file's text (a UTF-8 byte-order mark is skipped).
[[nodiscard]] RuleSet parse(std::string_view text);

// The last rule that matches: `rel` is the path relative to the ignore file's folder
// ("/" separators), `name` its last part.
[[nodiscard]] Verdict match(const RuleSet& set, std::string_view rel, std::string_view name, bool is_dir);
[[nodiscard]] bool rule_matches(const Rule& rule, std::string_view rel, std::string_view name, bool is_dir);

}  // namespace ignore
