/*
 * Tests how ignore lines become rules and how rules decide about a path. Single lines go through
 * parse_line, whose result has two layers: an error for a broken glob, and otherwise a rule or
 * nothing. Whole files go through parse, which drops what it can't read, and match then gives the
 * verdict of the last rule that fits. The flag passed to parse_line decides whether "#" starts a
 * comment.
 */
#include "core/src/walk/ignore.h"

#include <gtest/gtest.h>

namespace {

using ignore::Verdict;

TEST(IgnoreLine, BlankLinesAndCommentsGiveNoRule) {
  for (const char* line : {"", "   ", "# a comment", "#", "!", "/", "\r"}) {
    auto rule = ignore::parse_line(line, true);
    // The outer check says that the line was read without error, the inner one below that it holds
    // no rule.
    ASSERT_TRUE(rule) << line;
    EXPECT_FALSE(*rule) << "line \"" << line << "\"";
  }
}

TEST(IgnoreLine, ReadsLikeGit) {
  const struct {
    const char* line;
    const char* rel;
    bool is_dir;
    bool matches;
    bool negated;
  } cases[] = {
      {"*.log", "a/b/x.log", false, true, false},  // no "/": the name at any depth
      {"*.log", "x.txt", false, false, false},
      {"/top.txt", "top.txt", false, true, false},  // leading "/": this folder only
      {"/top.txt", "sub/top.txt", false, false, false},
      {"doc/*.md", "doc/a.md", false, true, false},  // a "/" in the middle anchors it too
      {"doc/*.md", "x/doc/a.md", false, false, false},
      {"build/", "build", true, true, false},  // trailing "/": folders only
      {"build/", "build", false, false, false},
      {"build/", "x/build", true, true, false},
      {"!keep.log", "keep.log", false, true, true},
      {"\\!bang", "!bang", false, true, false},  // escaped "!" is a character
      {"\\#hash", "#hash", false, true, false},
      {"trail   ", "trail", false, true, false},   // trailing spaces dropped
      {"trail\\ ", "trail ", false, true, false},  // ... unless escaped
      {"crlf\r", "crlf", false, true, false},
      {"**/deep", "a/b/deep", false, true, false},
      {"a/**/z", "a/z", false, true, false},
      {"a/**", "a/b/c", false, true, false},
  };
  for (const auto& c : cases) {
    auto rule = ignore::parse_line(c.line, true);
    // Both layers must be filled before **rule is read.
    ASSERT_TRUE(rule && *rule) << c.line;
    std::string_view rel = c.rel;
    const std::size_t slash = rel.rfind('/');
    // The matcher takes the last path part beside the full path: "a/b/x.log" gives "x.log", and a
    // path without "/" is its own name.
    const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    EXPECT_EQ(ignore::rule_matches(**rule, rel, name, c.is_dir), c.matches) << c.line << " on " << c.rel;
    EXPECT_EQ((*rule)->negated, c.negated) << c.line;
  }
}

TEST(IgnoreLine, ABrokenGlobIsAnErrorForTheSearchAndNoRuleInAFile) {
  auto rule = ignore::parse_line("src/[ab", false);
  ASSERT_FALSE(rule);
  EXPECT_EQ(rule.error(), "unclosed character class");
  // The same broken line is dropped here without an error, and the line after it still counts.
  const ignore::RuleSet set = ignore::parse("src/[ab\n*.tmp\n");
  ASSERT_EQ(set.rules.size(), 1u);
  EXPECT_EQ(ignore::match(set, "x.tmp", "x.tmp", false), Verdict::Ignore);
}

TEST(IgnoreFile, LastMatchingRuleWins) {
  // The text starts with a UTF-8 byte order mark, which must not become part of "*.log", or a.log
  // would match nothing. The "\r" after "!keep.log" must go as well.
  const ignore::RuleSet set = ignore::parse("\xEF\xBB\xBF*.log\n!keep.log\r\n# note\nkeep.log.old\n*.tmp\n!*.tmp\n");
  EXPECT_EQ(ignore::match(set, "a.log", "a.log", false), Verdict::Ignore);
  EXPECT_EQ(ignore::match(set, "keep.log", "keep.log", false), Verdict::Keep);
  EXPECT_EQ(ignore::match(set, "keep.log.old", "keep.log.old", false), Verdict::Ignore);
  // Both tmp rules match, and the later "!*.tmp" decides.
  EXPECT_EQ(ignore::match(set, "x.tmp", "x.tmp", false), Verdict::Keep);
  // None is kept apart from Keep: no rule spoke about this path at all.
  EXPECT_EQ(ignore::match(set, "readme.md", "readme.md", false), Verdict::None);
}

TEST(IgnoreLine, CommentsAreTextWhenAsked) {
  // The search's glob isn't a file line: "#" is a character there.
  auto rule = ignore::parse_line("#tag.md", false);
  ASSERT_TRUE(rule && *rule);
  EXPECT_TRUE(ignore::rule_matches(**rule, "#tag.md", "#tag.md", false));
}

}  // namespace
