/*
 * Checks the glob compiler and matcher from several sides: a table of pattern, text and result, a
 * table of malformed patterns with their exact error texts, a comparison with a slow reference
 * matcher on random input, and bounds on the steps taken by patterns built to be costly. A test
 * first compiles a pattern, then asserts that this worked before it uses the result. The reference
 * matcher works on vectors of code points and expects patterns that have already compiled, so the
 * random test calls it only after a successful compile.
 */
#include "core/src/walk/glob.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/src/base/unicode.h"

namespace {

// One row of the table below. A text with a raw byte is written as adjacent literals, as in
// "a\xFF" "b", because "\xFFb" would be read as one longer hex escape.
struct Case {
  const char* pattern;
  const char* text;
  bool matches;
};

// Git's wildmatch cases for paths (WM_PATHNAME), and a few of our own.
const Case CASES[] = {
    {"foo", "foo", true},
    {"bar", "foo", false},
    {"", "", true},
    {"???", "foo", true},
    {"??", "foo", false},
    {"*", "foo", true},
    {"f*", "foo", true},
    {"*f", "foo", false},
    {"*foo*", "foo", true},
    {"*ob*a*r*", "foobar", true},
    {"*ab", "aaaaaaabababab", true},
    {"foo\\*", "foo*", true},
    {"foo\\*bar", "foobar", false},
    {"f\\\\oo", "f\\oo", true},
    {"*[al]?", "ball", true},
    {"[ten]", "ten", false},
    {"**[!te]", "ten", true},
    {"**[!ten]", "ten", false},
    {"t[a-g]n", "ten", true},
    {"t[!a-g]n", "ten", false},
    {"t[!a-g]n", "ton", true},
    {"t[^a-g]n", "ton", true},
    {"a[]]b", "a]b", true},
    {"a[]-]b", "a-b", true},
    {"a[]-]b", "a]b", true},
    {"a[]-]b", "aab", false},
    {"a[]a-]b", "aab", true},
    {"]", "]", true},
    {"foo*bar", "foo/baz/bar", false},
    {"foo**bar", "foo/baz/bar", false},
    {"foo**bar", "foobazbar", true},
    {"foo/**/bar", "foo/baz/bar", true},
    {"foo/**/**/bar", "foo/baz/bar", true},
    {"foo/**/bar", "foo/b/a/z/bar", true},
    {"foo/**/**/bar", "foo/b/a/z/bar", true},
    {"foo/**/bar", "foo/bar", true},
    {"foo/**/**/bar", "foo/bar", true},
    {"foo?bar", "foo/bar", false},
    {"foo[/]bar", "foo/bar", false},
    {"foo[^a-z]bar", "foo/bar", false},
    {"f[^eiu][^eiu][^eiu][^eiu][^eiu]r", "foo/bar", false},
    {"f[^eiu][^eiu][^eiu][^eiu][^eiu]r", "foo-bar", true},
    {"**/foo", "foo", true},
    {"**/foo", "XXX/foo", true},
    {"**/foo", "bar/baz/foo", true},
    {"*/foo", "bar/baz/foo", false},
    {"**/bar*", "foo/bar/baz", false},
    {"**/bar/*", "deep/foo/bar/baz", true},
    {"**/bar/*", "deep/foo/bar/baz/", false},
    {"**/bar/**", "deep/foo/bar/baz/", true},
    {"**/bar/*", "deep/foo/bar", false},
    {"**/bar/**", "deep/foo/bar/", true},
    {"**/bar**", "foo/bar/baz", false},
    {"*/bar/**", "foo/bar/baz/x", true},
    {"*/bar/**", "deep/foo/bar/baz/x", false},
    {"**/bar/*/*", "deep/foo/bar/baz/x", true},
    {"a/**", "a", false},
    {"a/**", "a/b/c", true},
    {"**", "a/b/c", true},
    {"a[c-c]st", "acrt", false},
    {"a[c-c]rt", "acrt", true},
    {"[!]-]", "]", false},
    {"[!]-]", "a", true},
    {"@foo", "@foo", true},
    {"@foo", "foo", false},
    {"\\[ab]", "[ab]", true},
    {"[[]ab]", "[ab]", true},
    {"[[:]ab]", "[ab]", true},
    {"[\\[:]ab]", "[ab]", true},
    {"\\??\\?b", "?a?b", true},
    {"\\a\\b\\c", "abc", true},
    {"[[:alpha:]][[:digit:]][[:upper:]]", "a1B", true},
    {"[[:digit:][:upper:][:space:]]", "a", false},
    {"[[:digit:][:upper:][:space:]]", "A", true},
    {"[[:digit:][:upper:][:space:]]", "1", true},
    {"[[:digit:][:upper:][:space:]]", " ", true},
    {"[[:digit:][:upper:][:space:]]", ".", false},
    {"[[:digit:][:punct:][:space:]]", ".", true},
    {"[[:xdigit:]]", "5", true},
    {"[[:xdigit:]]", "f", true},
    {"[[:xdigit:]]", "D", true},
    {"[[:xdigit:]]", "g", false},
    {"[a-c[:digit:]x-z]", "5", true},
    {"[a-c[:digit:]x-z]", "b", true},
    {"[a-c[:digit:]x-z]", "y", true},
    {"[a-c[:digit:]x-z]", "q", false},
    {"[\\-_]", "-", true},
    {"[\\]]", "]", true},
    {"[\\]]", "\\]", false},
    {"[\\\\]", "\\", true},
    {"[!\\\\]", "\\", false},
    {"[A-\\\\]", "G", true},
    {"[-]", "-", true},
    {"[--A]", "-", true},
    {"[--A]", "5", true},
    {"[ --]", " ", true},
    {"[ --]", "$", true},
    {"[ --]", "-", true},
    {"[ --]", "0", false},
    {"[---]", "-", true},
    {"[------]", "-", true},
    {"[a-e-n]", "j", false},
    {"[a-e-n]", "-", true},
    {"[!------]", "a", true},
    {"[]-a]", "[", false},
    {"[]-a]", "^", true},
    {"[!]-a]", "^", false},
    {"[!]-a]", "[", true},
    {"[a^bc]", "^", true},
    {"[a-]b]", "-b]", true},
    {"[,]", ",", true},
    {"[\\\\,]", ",", true},
    {"[\\\\,]", "\\", true},
    {"b*a", "aaabbb", false},
    {"*ba*", "aabcaa", false},
    {"XXX/*/*/*/*/*/*/12/*/*/*/m/*/*/*", "XXX/adobe/courier/bold/o/normal//12/120/75/75/m/70/iso8859/1", true},
    {"XXX/*/*/*/*/*/*/12/*/*/*/m/*/*/*", "XXX/adobe/courier/bold/o/normal//12/120/75/75/X/70/iso8859/1", false},
    {"**/*a*b*g*n*t", "abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txt", true},
    {"**/*a*b*g*n*t", "abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txtz", false},
    {"*/*/*", "foo", false},
    {"*/*/*", "foo/bar", false},
    {"*/*/*", "foo/bba/arr", true},
    {"*/*/*", "foo/bb/aa/rr", false},
    {"**/**/**", "foo/bb/aa/rr", true},
    {"*X*i", "abcXdefXghi", true},
    {"*/*X*/*/*i", "ab/cXd/efXg/hi", true},
    {"**/*X*/**/*i", "ab/cXd/efXg/hi", true},
    {"-*-*-*-*-*-*-12-*-*-*-m-*-*-*", "-adobe-courier-bold-o-normal--12-120-75-75-m-70-iso8859-1", true},
    {"-*-*-*-*-*-*-12-*-*-*-m-*-*-*", "-adobe-courier-bold-o-normal--12-120-75-75-X-70-iso8859-1", false},
    {"-*-*-*-*-*-*-12-*-*-*-m-*-*-*", "-adobe-courier-bold-o-normal--12-120-75-75-/-70-iso8859-1", false},
    {"*.rs", "main.rs", true},
    {"*.rs", "src/main.rs", false},
    // Characters are Unicode scalar values.
    {"?", "\u00E9", true},
    {"??", "\u00E9", false},
    {"caf?", "caf\u00E9", true},
    {"[\u00E9\u00E8]", "\u00E8", true},
    {"[a-z]", "\u00E9", false},
    {"[\u00E0-\u00FF]", "\u00E9", true},
    {"*\u00E9", "caf\u00E9", true},
    // An invalid byte is one character.
    {"a?b",
     "a\xFF"
     "b",
     true},
};

TEST(GlobMatch, CasesOfGitsWildmatch) {
  for (const Case& c : CASES) {
    auto pattern = glob::Pattern::compile(c.pattern);
    // A row that doesn't compile ends the whole test, since the next line dereferences the result.
    // The message is built only on failure, so error() isn't called on a good pattern.
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(c.text), c.matches) << "pattern " << c.pattern << " text " << c.text;
  }
}

// The error text is part of what is checked, so rewording a message means changing this table. In
// "a[]b" the "]" comes first and is a member, so the class takes in "b" as well and never closes.
// In "[\]" the escape does the same to the only "]".
TEST(GlobMatch, MalformedPatternsAreErrors) {
  const struct {
    const char* pattern;
    const char* error;
  } bad[] = {
      {"ab[", "unclosed character class"},
      {"a[]b", "unclosed character class"},
      {"[!", "unclosed character class"},
      {"[a-", "unclosed character class"},
      {"[\\]", "unclosed character class"},
      {"*[[:alpha:]", "unclosed character class"},
      {"[[:nope:]]", "unknown character class \"[:nope:]\""},
      {"[[::]ab]", "unknown character class \"[::]\""},
      {"\\", "the glob ends with a lone \"\\\""},
      {"*/\\", "the glob ends with a lone \"\\\""},
  };
  for (const auto& b : bad) {
    auto pattern = glob::Pattern::compile(b.pattern);
    // This has to hold before error() is read, and it names the pattern if something malformed
    // compiles after all.
    ASSERT_FALSE(pattern) << b.pattern;
    EXPECT_EQ(pattern.error(), b.error) << b.pattern;
  }
}

// A backtracking matcher written from Git's description, as an independent oracle
// for small inputs (exponential, so only for tiny patterns).
enum class Ref { Match, NoMatch };

// Tests t against the class that opens at p[i], and leaves i on the closing "]" so that the
// caller's own ++pi steps past it. There are no bounds checks: the class must be closed, which a
// successful compile ensures. Named classes such as "[:alpha:]" aren't handled here, and the
// random alphabet has no ":" that could form one.
bool ref_class(const std::vector<char32_t>& p, std::size_t& i, char32_t t) {
  ++i;  // past "["
  bool negated = false;
  if (p[i] == '!' || p[i] == '^') {
    negated = true;
    ++i;
  }
  bool matched = false;
  // The last single member, which a following "-" can use as the low end of a range. Zero means
  // there is none, so that "-" is an ordinary member.
  char32_t prev = 0;
  bool first = true;
  for (;; ++i) {
    char32_t c = p[i];
    // A "]" in first place is a member. "[]-a]" therefore starts with "]" and goes on as the range
    // "]" to "a", which holds "^" but not "[".
    if (c == ']' && !first) break;
    first = false;
    if (c == '\\') {
      // The escaped character is taken as it is, so "\]" doesn't close the class and "\-" doesn't
      // make a range. It can still be the low end of one.
      c = p[++i];
      if (t == c) matched = true;
      prev = c;
    } else if (c == '-' && prev && p[i + 1] != ']') {
      // A "-" right before the closing "]" doesn't get here and is a plain member. Otherwise the
      // high end is the next character, or the one after a backslash, as in "[A-\\]".
      char32_t hi = p[++i];
      if (hi == '\\') hi = p[++i];
      if (t >= prev && t <= hi) matched = true;
      // A range's end can't start another range. In "[a-e-n]" the first "-" gives a to e, and the
      // second finds no low end, so it is a member: "-" and "n" match but "j" doesn't.
      prev = 0;
    } else {
      if (t == c) matched = true;
      prev = c;
    }
  }
  // A "/" is refused even when the class lists it or is negated, so neither "foo[/]bar" nor
  // "foo[^a-z]bar" matches "foo/bar".
  return matched != negated && t != '/';
}

// Matches p from pi against t from ti, and both must be used up together. Plain characters, "?"
// and classes take one character per turn of the loop; a star calls the function again for each
// length it could cover and returns from inside the loop. The pattern must have compiled, because
// escapes and classes read ahead unchecked.
Ref ref_match(const std::vector<char32_t>& p, std::size_t pi, const std::vector<char32_t>& t, std::size_t ti) {
  for (; pi < p.size(); ++pi, ++ti) {
    const char32_t c = p[pi];
    // Only a star can match nothing, so anything else fails at the end of the text. This also
    // keeps the reads of t[ti] below in range.
    if (ti >= t.size() && c != '*') return Ref::NoMatch;
    if (c == '\\') {
      if (t[ti] != p[++pi]) return Ref::NoMatch;
    } else if (c == '?') {
      if (t[ti] == '/') return Ref::NoMatch;
    } else if (c == '[') {
      // ref_class moves pi to the closing "]" through its reference parameter.
      if (!ref_class(p, pi, t[ti])) return Ref::NoMatch;
    } else if (c == '*') {
      // A run of stars is handled as one: end is the first position after it.
      std::size_t end = pi;
      while (end < p.size() && p[end] == '*') ++end;
      bool all = false;
      const bool slash = end < p.size() && p[end] == '/';
      // An escaped slash after "**" bounds it just as a plain one does, but takes two pattern
      // characters, hence end + 2 below.
      const bool escaped_slash = end + 1 < p.size() && p[end] == '\\' && p[end + 1] == '/';
      // Two or more stars cross folders only when they fill a whole path part. In "foo**bar" they
      // don't, so they act as one "*" and can't match "foo/baz/bar".
      if (end - pi >= 2 && (pi == 0 || p[pi - 1] == '/') && (end == p.size() || slash || escaped_slash)) {
        if (slash && ref_match(p, end + 1, t, ti) == Ref::Match) return Ref::Match;
        if (escaped_slash && ref_match(p, end + 2, t, ti) == Ref::Match) return Ref::Match;
        all = true;
      }
      if (end == p.size()) {
        if (all) return Ref::Match;
        // A single star at the end takes the rest of the text only if that rest stays within one
        // path part.
        for (std::size_t k = ti; k < t.size(); ++k)
          if (t[k] == '/') return Ref::NoMatch;
        return Ref::Match;
      }
      // Tries the rest of the pattern after the star has taken 0, 1, 2 and more characters, up to
      // and including the end of the text, where the rest may match nothing.
      for (std::size_t k = ti;; ++k) {
        if (ref_match(p, end, t, k) == Ref::Match) return Ref::Match;
        if (k >= t.size() || (!all && t[k] == '/')) return Ref::NoMatch;
      }
    } else if (t[ti] != c) {
      return Ref::NoMatch;
    }
  }
  return ti == t.size() ? Ref::Match : Ref::NoMatch;
}

// Splits UTF-8 text into the characters that the reference matcher compares. next_char moves pos
// forward, which is what ends the loop.
std::vector<char32_t> chars(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(unicode::next_char(s, pos));
  return out;
}

TEST(GlobMatch, AgreesWithABacktrackingMatcherOnRandomInputs) {
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  // Nearly all of these characters have a meaning in globs, so short random strings often form
  // stars, classes, ranges and escapes.
  const std::string pattern_alphabet = "ab/*?[]!-\\";
  const std::string text_alphabet = "ab/-]!";
  std::size_t compared = 0;
  for (int round = 0; round < 200000 && compared < 60000; ++round) {
    std::string pattern, text;
    // Lengths run from 0 to 8, which includes the empty pattern and the empty text and keeps the
    // exponential matcher quick.
    const int pn = static_cast<int>(rng() % 9), tn = static_cast<int>(rng() % 9);
    for (int k = 0; k < pn; ++k) pattern += pattern_alphabet[rng() % pattern_alphabet.size()];
    for (int k = 0; k < tn; ++k) text += text_alphabet[rng() % text_alphabet.size()];
    auto compiled = glob::Pattern::compile(pattern);
    // Malformed patterns don't count as compared. They must not reach ref_match, which would read
    // past the end of an unclosed class or a lone backslash.
    if (!compiled) continue;
    ++compared;
    const bool expected = ref_match(chars(pattern), 0, chars(text), 0) == Ref::Match;
    std::uint64_t steps = 0;
    ASSERT_EQ(compiled->matches(text, &steps), expected) << "pattern " << pattern << " text " << text;
    // At most two visits of every state per character, and one more round at the start.
    EXPECT_LE(steps, 2 * compiled->state_count() * (text.size() + 1)) << pattern;
  }
  // Guards against an empty success: if compile began to refuse most patterns, the loop would
  // compare little and still find no difference.
  EXPECT_GT(compared, 30000u);
}

TEST(GlobMatch, HostileGlobsTakeLinearSteps) {
  // "**/**/…/**/*a*a*a…*a*b" against a deep path of "a"s: a backtracking matcher tries
  // every way to split the path among the stars; this one visits each state once per character.
  std::string pattern;
  for (int k = 0; k < 40; ++k) pattern += "**/";
  for (int k = 0; k < 40; ++k) pattern += "*a";
  pattern += "*b";
  std::string text;
  for (int k = 0; k < 200; ++k) text += k % 10 == 9 ? '/' : 'a';
  text += std::string(60, 'a');  // the last part: many "a"s, and no "b"
  auto compiled = glob::Pattern::compile(pattern);
  ASSERT_TRUE(compiled);
  std::uint64_t steps = 0;
  EXPECT_FALSE(compiled->matches(text, &steps));
  EXPECT_LE(steps, 2 * compiled->state_count() * (text.size() + 1));
  // The pattern has 202 characters. A count above 200 shows that the step bound is tested on a
  // large set of states.
  EXPECT_GT(compiled->state_count(), 200u);

  // The same shape that does match.
  std::uint64_t steps_match = 0;
  // The last part is now sixty "a"s and a "b", enough for the forty "*a" and the final "*b". The
  // text is one character longer, hence + 2 in the bound below.
  EXPECT_TRUE(compiled->matches(text + "b", &steps_match));
  EXPECT_LE(steps_match, 2 * compiled->state_count() * (text.size() + 2));

  // Many single stars over a long name.
  std::string stars;
  // Here a single path part is long: 500 stars against 5000 "a"s, failing only because no "x" ever
  // comes.
  for (int k = 0; k < 500; ++k) stars += "*a";
  stars += "*x";
  auto many = glob::Pattern::compile(stars);
  ASSERT_TRUE(many);
  const std::string name(5000, 'a');
  std::uint64_t steps_many = 0;
  EXPECT_FALSE(many->matches(name, &steps_many));
  EXPECT_LE(steps_many, 2 * many->state_count() * (name.size() + 1));
}

// Patterns without wildcards must cover the whole text, not just its start, and escaped wildcards
// count as plain characters.
TEST(GlobMatch, LiteralPatternsCompareWhole) {
  auto p = glob::Pattern::compile("README.md");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->matches("README.md"));
  EXPECT_FALSE(p->matches("README.mdx"));
  EXPECT_FALSE(p->matches("readme.md"));  // case matters
  auto escaped = glob::Pattern::compile("\\*literal\\?");
  ASSERT_TRUE(escaped);
  EXPECT_TRUE(escaped->matches("*literal?"));
  EXPECT_FALSE(escaped->matches("xliteral?"));
}

}  // namespace
