#include "core/src/ai/tool_regex.h"

#include <gtest/gtest.h>

#include <string>

#include "core/tests/ai/tool_fixture.h"

namespace {

using nlohmann::json;
using tool_test::ToolRepo;

bool is_limit(const std::string& text) {
  return text == tools::REGEX_TOO_LONG || text == tools::REGEX_TOO_BIG;
}

std::string spread_a(int count, int gap) {
  std::string line;
  for (int k = 0; k < count; ++k) line += std::string(static_cast<std::size_t>(gap), 'x') + "a";
  return line;
}

// Patterns that backtrack without end on these lines: the engine's limits stop each
// one with an error instead of letting it run. Asserted on the limit's error, never on time.
TEST(SearchRegex, CatastrophicPatternsEndAtALimit) {
  const std::string as = std::string(5000, 'a') + "b";
  const struct {
    const char* pattern;
    std::string line;
  } cases[] = {
      {"(a+)+$", as},
      {"(a|aa)+$", as},
      {"(a|a)+$", as},
      {"(.*a){20}", as},
      {"^(\\w+\\s?)*$", std::string(3000, 'w') + "!"},
  };
  for (bool jit : {true, false}) {
    for (const auto& c : cases) {
      auto regex = tools::SearchRegex::compile(c.pattern, jit);
      ASSERT_TRUE(regex) << c.pattern;
      auto found = regex->find(c.line);
      ASSERT_FALSE(found) << c.pattern << (jit ? " (JIT)" : " (interpreter)") << " gave " << *found;
      EXPECT_TRUE(is_limit(found.error())) << c.pattern << ": " << found.error();
    }
  }
  // Nineteen "a"s spread over a long line: no match is possible. The interpreter hits its
  // limit; the JIT may prove it sooner. Either way the call ends with an answer.
  for (bool jit : {true, false}) {
    auto regex = tools::SearchRegex::compile("(.*a){20}", jit);
    ASSERT_TRUE(regex);
    auto found = regex->find(spread_a(19, 40));
    if (found) {
      EXPECT_FALSE(*found);
      EXPECT_TRUE(jit) << "the interpreter can't prove it within its limit";
    } else {
      EXPECT_TRUE(is_limit(found.error())) << found.error();
    }
  }
}

TEST(SearchRegex, OrdinaryPatternsOnLongLinesStayWithinTheLimits) {
  const std::string line = std::string(1'000'000, 'x') + "needle" + std::string(1000, 'y');
  for (bool jit : {true, false}) {
    for (const char* pattern : {"needle", "x+needle", ".*needle.*", "^x*needle", "(?i)NEEDLE", "ne+dle(?=y)"}) {
      auto regex = tools::SearchRegex::compile(pattern, jit);
      ASSERT_TRUE(regex) << pattern;
      auto found = regex->find(line);
      ASSERT_TRUE(found) << pattern << ": " << found.error();
      EXPECT_TRUE(*found) << pattern;
    }
    auto absent = tools::SearchRegex::compile("absent", jit);
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->find(line), false);
  }
}

TEST(SearchRegex, JitRunsWhereTheSystemHasIt) {
  auto with = tools::SearchRegex::compile("a", true);
  auto without = tools::SearchRegex::compile("a", false);
  ASSERT_TRUE(with && without);
  EXPECT_FALSE(without->uses_jit());
  RecordProperty("jit", with->uses_jit() ? "yes" : "no");
}

TEST(SearchTool, ACatastrophicPatternFailsTheCallWithTheLimitsText) {
  ToolRepo repo;
  repo.dir().write("ok.txt", "fine\n");
  repo.dir().write("z.txt", std::string(5000, 'a') + "b\n");
  for (const char* pattern : {"(a+)+$", "(a|aa)+$", "(.*a){20}"}) {
    const std::string text = repo.text("search", json{{"pattern", pattern}});
    ASSERT_TRUE(text.starts_with("Error: ")) << pattern << ": " << text;
    EXPECT_TRUE(is_limit(text.substr(7))) << text;
  }
}

}  // namespace
