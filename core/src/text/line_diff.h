// The line diff that the review shows and that accepting rebuilds files from.
//
// One function computes it for both, because the hunk numbers are the contract
// between them: the user accepts hunk 2 of a file in the review, and accepting
// must find the very same hunk 2 when it diffs the same texts again. So the diff
// is a pure, deterministic function of its two texts.
//
// Lines keep their line ends and are compared whole: a line whose only change is
// "\r\n" to "\n" is a changed line, and rebuilding from the lines gives back every
// untouched byte. The diff is minimal (Myers' algorithm in linear space, with the
// common prefix and suffix stripped and lines that occur on one side only set aside
// first, which keeps it minimal and makes wholesale rewrites cheap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace line_diff {

// The lines of a text, each with its line end: a line ends after "\r\n", after a
// lone "\r" and after "\n"; a last line without an end is a line too. The empty
// text has no lines.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

// The line without the carriage returns and line feeds at its end.
[[nodiscard]] std::string_view strip_line_end(std::string_view line) noexcept;

enum class RunKind : std::uint8_t { Equal, Removed, Added, Replaced };

// A stretch of lines that the diff treats alike: equal in both texts, only in the
// base (removed), only in the proposal (added), or both (replaced). Runs cover both
// texts in order without gaps; two equal runs never follow each other, nor two
// changed ones.
struct Run {
  RunKind kind = RunKind::Equal;
  std::size_t base_start = 0;
  std::size_t base_count = 0;
  std::size_t proposed_start = 0;
  std::size_t proposed_count = 0;
  // For a changed run, the number of the hunk that shows it.
  std::uint32_t hunk = 0;

  friend bool operator==(const Run&, const Run&) = default;
};

// One line of a hunk: ' ' context, '-' removed, '+' added; the text without its line end.
struct HunkLine {
  char tag = ' ';
  std::string_view text;

  friend bool operator==(const HunkLine&, const HunkLine&) = default;
};

// Changes with up to 3 lines of context around them. Starts are 0-based line numbers.
struct Hunk {
  std::uint32_t index = 0;
  std::size_t base_start = 0;
  std::size_t base_count = 0;
  std::size_t proposed_start = 0;
  std::size_t proposed_count = 0;
  std::vector<HunkLine> lines;
};

// "@@ -{},{} +{},{} @@": both starts plus 1 (also when the count is 0), both counts.
[[nodiscard]] std::string hunk_header(const Hunk& hunk);

// The diff of two texts. The views point into the texts given to `diff`, which must
// outlive it.
struct LineDiff {
  std::vector<std::string_view> base;
  std::vector<std::string_view> proposed;
  std::vector<Run> runs;
  std::vector<Hunk> hunks;
};

inline constexpr std::size_t CONTEXT_LINES = 3;

[[nodiscard]] LineDiff diff(std::string_view base, std::string_view proposed);

// The base text with the changed runs of the accepted hunks taken from the proposal:
// accepting every hunk gives the proposal, accepting none the base. Numbers that name
// no hunk are ignored.
[[nodiscard]] std::string rebuild(const LineDiff& diff, std::span<const std::uint32_t> accepted);

}  // namespace line_diff
