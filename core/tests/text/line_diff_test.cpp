#include "core/src/text/line_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using line_diff::diff;
using line_diff::LineDiff;
using line_diff::RunKind;

// The hunks as a unified-diff-like text: each header, then each line as its tag and text.
std::string render(const LineDiff& d) {
  std::string out;
  for (const line_diff::Hunk& hunk : d.hunks) {
    out += line_diff::hunk_header(hunk) + "\n";
    for (const line_diff::HunkLine& line : hunk.lines) {
      out += line.tag;
      out += line.text;
      out += "\n";
    }
  }
  return out;
}

std::string numbered(int from, int to) {
  std::string out;
  for (int n = from; n <= to; ++n) out += std::to_string(n) + "\n";
  return out;
}

std::vector<std::uint32_t> every_hunk(const LineDiff& d) {
  std::vector<std::uint32_t> all;
  for (const line_diff::Hunk& hunk : d.hunks) all.push_back(hunk.index);
  return all;
}

TEST(LineDiffSplit, CutsAfterEachKindOfLineEnd) {
  EXPECT_EQ(line_diff::split_lines(""), std::vector<std::string_view>{});
  EXPECT_EQ(line_diff::split_lines("a"), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(line_diff::split_lines("a\r\nb\rc\nd"), (std::vector<std::string_view>{"a\r\n", "b\r", "c\n", "d"}));
  // "\n\r" is a line feed ending one line and a lone carriage return ending the next.
  EXPECT_EQ(line_diff::split_lines("a\n\r\n\r"), (std::vector<std::string_view>{"a\n", "\r\n", "\r"}));
  EXPECT_EQ(line_diff::split_lines("\n\n"), (std::vector<std::string_view>{"\n", "\n"}));
  EXPECT_EQ(line_diff::split_lines("x\r\r\n"), (std::vector<std::string_view>{"x\r", "\r\n"}));
}

TEST(LineDiffSplit, StripLineEndRemovesOnlyTheEnd) {
  EXPECT_EQ(line_diff::strip_line_end("a b\r\n"), "a b");
  EXPECT_EQ(line_diff::strip_line_end("\ra\r"), "\ra");
  EXPECT_EQ(line_diff::strip_line_end("a"), "a");
  EXPECT_EQ(line_diff::strip_line_end("\r\n"), "");
}

struct GoldenCase {
  const char* name;
  std::string base;
  std::string proposed;
  std::string hunks;
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.name;
}

class LineDiffGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(LineDiffGolden, Hunks) {
  const GoldenCase& c = GetParam();
  const LineDiff d = diff(c.base, c.proposed);
  EXPECT_EQ(render(d), c.hunks);
  for (std::size_t n = 0; n < d.hunks.size(); ++n) EXPECT_EQ(d.hunks[n].index, n);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineDiffGolden,
    ::testing::Values(
        GoldenCase{"NoChangeNoHunk", "a\nb\n", "a\nb\n", ""}, GoldenCase{"BothEmpty", "", "", ""},
        GoldenCase{"NewFileOfThreeLines", "", "a\nb\nc\n", "@@ -1,0 +1,3 @@\n+a\n+b\n+c\n"},
        GoldenCase{"EmptyProposal", "a\nb\n", "", "@@ -1,2 +1,0 @@\n-a\n-b\n"},
        // Changes at lines 2 and 9 with 6 equal lines between them: one hunk.
        GoldenCase{"SixEqualLinesBetweenKeepOneHunk", numbered(1, 12), "1\ntwo\n3\n4\n5\n6\n7\n8\nnine\n10\n11\n12\n",
                   "@@ -1,12 +1,12 @@\n 1\n-2\n+two\n 3\n 4\n 5\n 6\n 7\n 8\n-9\n+nine\n 10\n 11\n 12\n"},
        // Changes at lines 2 and 10 with 7 equal lines between them: two hunks; line 6 is in neither.
        GoldenCase{"SevenEqualLinesBetweenSplit", numbered(1, 14), "1\ntwo\n3\n4\n5\n6\n7\n8\n9\nten\n11\n12\n13\n14\n",
                   "@@ -1,5 +1,5 @@\n 1\n-2\n+two\n 3\n 4\n 5\n"
                   "@@ -7,7 +7,7 @@\n 7\n 8\n 9\n-10\n+ten\n 11\n 12\n 13\n"},
        GoldenCase{"ContextIsThreeLinesAtEachEnd", numbered(1, 20), numbered(1, 9) + "TEN\n" + numbered(11, 20),
                   "@@ -7,7 +7,7 @@\n 7\n 8\n 9\n-10\n+TEN\n 11\n 12\n 13\n"},
        GoldenCase{"InsertionCountsOnlyProposedLines", numbered(1, 10), numbered(1, 5) + "new\n" + numbered(6, 10),
                   "@@ -3,6 +3,7 @@\n 3\n 4\n 5\n+new\n 6\n 7\n 8\n"},
        GoldenCase{"DeletionCountsOnlyBaseLines", numbered(1, 10), numbered(1, 4) + numbered(6, 10),
                   "@@ -2,7 +2,6 @@\n 2\n 3\n 4\n-5\n 6\n 7\n 8\n"},
        GoldenCase{"ReplacedRunRemovedLinesFirst", "a\nb\nc\nd\n", "a\nX\nY\nd\n",
                   "@@ -1,4 +1,4 @@\n a\n-b\n-c\n+X\n+Y\n d\n"},
        GoldenCase{"ChangeOnFirstLine", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "@@ -1,4 +1,4 @@\n-a\n+A\n b\n c\n d\n"},
        GoldenCase{"AppendAtEnd", "a\nb\n", "a\nb\nc\n", "@@ -1,2 +1,3 @@\n a\n b\n+c\n"},
        // Every line differs by its line end; the shown texts look the same.
        GoldenCase{"CrlfBaseLfProposal", "a\r\nb\r\n", "a\nb\n", "@@ -1,2 +1,2 @@\n-a\n-b\n+a\n+b\n"},
        GoldenCase{"LoneCarriageReturnsEndLines", "a\rb\rc", "a\rX\rc", "@@ -1,3 +1,3 @@\n a\n-b\n+X\n c\n"},
        GoldenCase{"NoFinalLineEnd", "a\nb", "a\nb\n", "@@ -1,2 +1,2 @@\n a\n-b\n+b\n"},
        GoldenCase{"FinalLineEndRemoved", "a\nb\n", "a\nb", "@@ -1,2 +1,2 @@\n a\n-b\n+b\n"},
        // A repeated line: the first copy is kept, the second removed.
        GoldenCase{"RepeatedLineKeepsTheFirst", "a\na\n", "a\n", "@@ -1,2 +1,1 @@\n a\n-a\n"}),
    [](const ::testing::TestParamInfo<GoldenCase>& param_info) { return std::string(param_info.param.name); });

TEST(LineDiffRuns, ReplacedRemovedAndAddedRunsCoverBothTexts) {
  const LineDiff d = diff("a\nb\nc\nd\ne\n", "a\nB\nc\ne\nf\n");
  ASSERT_EQ(d.runs.size(), 6u);
  EXPECT_EQ(d.runs[0], (line_diff::Run{RunKind::Equal, 0, 1, 0, 1, 0}));
  EXPECT_EQ(d.runs[1], (line_diff::Run{RunKind::Replaced, 1, 1, 1, 1, 0}));
  EXPECT_EQ(d.runs[2], (line_diff::Run{RunKind::Equal, 2, 1, 2, 1, 0}));
  EXPECT_EQ(d.runs[3], (line_diff::Run{RunKind::Removed, 3, 1, 3, 0, 0}));
  EXPECT_EQ(d.runs[4], (line_diff::Run{RunKind::Equal, 4, 1, 3, 1, 0}));
  EXPECT_EQ(d.runs[5], (line_diff::Run{RunKind::Added, 5, 0, 4, 1, 0}));
}

TEST(LineDiffRebuild, AcceptingOneOfTwoHunksKeepsTheOtherFromTheBase) {
  const std::string base = numbered(1, 14);
  const std::string proposed = "1\ntwo\n3\n4\n5\n6\n7\n8\n9\nten\n11\n12\n13\n14\n";
  const LineDiff d = diff(base, proposed);
  ASSERT_EQ(d.hunks.size(), 2u);
  const std::uint32_t first[] = {0};
  EXPECT_EQ(line_diff::rebuild(d, first), "1\ntwo\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n");
  const std::uint32_t second[] = {1};
  EXPECT_EQ(line_diff::rebuild(d, second), "1\n2\n3\n4\n5\n6\n7\n8\n9\nten\n11\n12\n13\n14\n");
  // Numbers that name no hunk are ignored.
  const std::uint32_t unknown[] = {2, 7};
  EXPECT_EQ(line_diff::rebuild(d, unknown), base);
}

TEST(LineDiffRebuild, UntouchedLinesKeepTheirOwnEnds) {
  // The base mixes line ends; accepting the change must not normalise the others.
  const std::string base = "a\r\nb\nc\rd";
  const LineDiff d = diff(base, "a\r\nB\nc\rd");
  const std::uint32_t all[] = {0};
  EXPECT_EQ(line_diff::rebuild(d, all), "a\r\nB\nc\rd");
}

// The length of the longest common subsequence, by the textbook table.
std::size_t lcs_length(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    }
  }
  return t[0][0];
}

// Random texts from a few lines that differ in their ends, so that lines repeat,
// change only by "\r\n" versus "\n", and the last one often has no end.
std::string random_text(std::mt19937& rng, std::size_t max_lines) {
  static constexpr std::string_view PIECES[] = {"a\n", "b\n", "a\r\n", "a\r", "a", "c\n", "", "- [ ] box\n"};
  std::uniform_int_distribution<std::size_t> count(0, max_lines);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(PIECES) - 1);
  std::string out;
  for (std::size_t n = count(rng); n > 0; --n) out += PIECES[piece(rng)];
  return out;
}

TEST(LineDiffProperty, AcceptingAllGivesTheProposalAndNoneTheBase) {
  std::mt19937 rng(20261226);
  std::uniform_int_distribution<int> coin(0, 2);
  for (int round = 0; round < 20000; ++round) {
    const std::string base = random_text(rng, round % 50 == 0 ? 60 : 12);
    std::string proposed = random_text(rng, 12);
    // A third of the pairs are small edits of the base, the rest unrelated texts.
    if (coin(rng) == 0) {
      proposed = base;
      proposed.insert(proposed.size() / 2, random_text(rng, 2));
    }
    const LineDiff d = diff(base, proposed);
    ASSERT_EQ(line_diff::rebuild(d, every_hunk(d)), proposed) << "base: " << base << "\nproposed: " << proposed;
    ASSERT_EQ(line_diff::rebuild(d, {}), base) << "base: " << base << "\nproposed: " << proposed;

    // Minimal: the equal runs hold as many lines as the longest common subsequence.
    std::size_t equal = 0;
    for (const line_diff::Run& run : d.runs) {
      if (run.kind == RunKind::Equal) equal += run.base_count;
    }
    ASSERT_EQ(equal, lcs_length(d.base, d.proposed)) << "base: " << base << "\nproposed: " << proposed;

    // Each header's counts are the lines its hunk shows of each side, and hunks
    // follow each other without overlapping.
    std::size_t base_end = 0;
    for (const line_diff::Hunk& hunk : d.hunks) {
      std::size_t from_base = 0, from_proposed = 0;
      for (const line_diff::HunkLine& line : hunk.lines) {
        if (line.tag != '+') ++from_base;
        if (line.tag != '-') ++from_proposed;
      }
      ASSERT_EQ(from_base, hunk.base_count);
      ASSERT_EQ(from_proposed, hunk.proposed_count);
      ASSERT_GE(hunk.base_start, base_end);
      base_end = hunk.base_start + hunk.base_count;
    }
    ASSERT_EQ(d.hunks.empty(), base == proposed);
  }
}

TEST(LineDiffProperty, SameTextsGiveTheSameHunks) {
  // Review and accept diff the same texts apart; their hunks must agree.
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    const std::string base = random_text(rng, 30);
    const std::string proposed = random_text(rng, 30);
    EXPECT_EQ(render(diff(base, proposed)), render(diff(std::string(base), std::string(proposed))));
  }
}

}  // namespace
