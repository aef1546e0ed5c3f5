#include "windows/src/shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(CommandLineSplit, FollowsTheRuntimesRules) {
  struct Case {
    const char* line;
    Args args;
  };
  const Case cases[] = {
      {"scrivana.exe", {}},
      {"", {}},
      {"scrivana.exe   ", {}},
      {"scrivana.exe a b", {"a", "b"}},
      {"scrivana.exe a\tb  \t c", {"a", "b", "c"}},
      {R"(scrivana.exe "a b" c)", {"a b", "c"}},
      {R"(scrivana.exe a"b c"d)", {"ab cd"}},
      {R"(scrivana.exe "" x)", {"", "x"}},
      {R"(scrivana.exe x "")", {"x", ""}},
      {R"(scrivana.exe "")", {""}},
      {"scrivana.exe \"a\tb\"", {"a\tb"}},
      // Backslashes are literal unless a quote follows them.
      {R"(scrivana.exe C:\repo\ x)", {R"(C:\repo\)", "x"}},
      {R"(scrivana.exe a\\b)", {R"(a\\b)"}},
      // 2n backslashes before a quote: n backslashes, and the quote groups.
      {R"(scrivana.exe "C:\repo\\" x)", {R"(C:\repo\)", "x"}},
      {R"(scrivana.exe a\\\\"b c")", {R"(a\\b c)"}},
      // 2n+1: n backslashes and a literal quote.
      {R"(scrivana.exe a\"b)", {R"(a"b)"}},
      {R"(scrivana.exe a\\\"b)", {R"(a\"b)"}},
      {R"(scrivana.exe "a\" b")", {R"(a" b)"}},
      // A doubled quote inside a quoted part is one literal quote.
      {R"(scrivana.exe "a""b" c)", {R"(a"b)", "c"}},
      {R"(scrivana.exe "say ""hi""")", {R"(say "hi")"}},
      // An unclosed quote runs to the end.
      {R"(scrivana.exe "a b)", {"a b"}},
      // The program name: quotes group, backslashes stay, no escapes.
      {R"("C:\Program Files\scrivana.exe" --repo x)", {"--repo", "x"}},
      {R"(C:\a\"b c" d)", {"d"}},
      {R"("C:\dir\\" x)", {"x"}},
      // Text beyond ASCII passes through unchanged.
      {"scrivana.exe \"C:\\Dokumente\\Übersicht\" ✓", {"C:\\Dokumente\\Übersicht", "✓"}},
  };
  for (const Case& c : cases) EXPECT_EQ(entry::split_command_line(c.line), c.args) << c.line;
}

TEST(CommandLineRead, ModesAndTheRepository) {
  using entry::LaunchOptions;
  struct Case {
    Args args;
    LaunchOptions options;
  };
  const Case cases[] = {
      {{}, {std::nullopt, false, false}},
      {{"--repo", "A", "B"}, {"A", false, false}},
      {{"B", "--repo", "A"}, {"A", false, false}},
      {{"B", "--repo"}, {"B", false, false}},
      {{"--repo"}, {std::nullopt, false, false}},
      {{"--repo", "A", "--repo", "B"}, {"A", false, false}},
      {{"--repo", "--ui-test"}, {"--ui-test", true, false}},
      {{"--repo", ""}, {"", false, false}},
      {{"--ui-test", "P"}, {"P", true, false}},
      {{"", "P"}, {"", false, false}},
      {{"-", "P"}, {"-", false, false}},
      {{"--unknown", "P"}, {"P", false, false}},
      {{"--selftest", "--ui-test"}, {std::nullopt, false, true}},
      {{"--selftest", "P"}, {std::nullopt, false, true}},
      {{"P", "--selftest"}, {std::nullopt, false, true}},
      {{"--selftest", "--repo", "P"}, {"P", false, true}},
      {{"--repo", "P", "--selftest"}, {"P", false, true}},
      {{"--selftest", "--repo"}, {std::nullopt, false, true}},
      // Only the exact switch counts; anything else beginning with "--" is ignored.
      {{"--SELFTEST"}, {std::nullopt, false, false}},
      {{"--selftest=1", "P"}, {"P", false, false}},
      {{"--ui-test "}, {std::nullopt, false, false}},
      {{"--Repo", "A"}, {"A", false, false}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(entry::read_arguments(c.args), c.options) << shown;
  }
}

}  // namespace
