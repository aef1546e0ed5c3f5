#include "core/src/settings/toml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Found by fuzzing: toml++ 3.3's white-space test runs into undefined behaviour
// for these characters (the sanitizer build reports it) between tokens, in broken
// tokens and after a backslash in a string. Texts that aren't TOML read as none.
TEST(TomlText, NonAsciiBetweenTokensIsNoToml) {
  for (const char* text : {"\xC2\xB7=  =", "\xC3\xA9 = 1\n", "a = 1 \xD0\x96\n", "[t\xE2\xB4\x80]\n", "a =\xC2\xA0 1\n",
                           "b=2_\"\"\"97ther\xCB\x8B_w", "\"\"\":\\\n\t\xC9\x9D", "\"\"\":\\ \xEF\xB9\xBF",
                           "a = \"\xF4\x80\x80\x80\"\n"}) {
    EXPECT_FALSE(settings::toml_text::parse(text).has_value()) << text;
  }
}

TEST(TomlText, ALineEndingBackslashBeforeNonAsciiKeepsIt) {
  auto table = settings::toml_text::parse("a = \"\"\"x \\\n   \xC3\xA9mile \xE3\x80\x80\xD0\x96\"\"\"\n");
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ((*table)["a"].value_or(std::string()), "x \xC3\xA9mile \xE3\x80\x80\xD0\x96");
}

TEST(TomlText, NonAsciiInStringsAndCommentsStillReads) {
  const std::string text =
      "\xEF\xBB\xBF# caf\xC3\xA9\n"
      "path = \"C:\\\\Users\\\\Ren\xC3\xA9\"\n"
      "lit = 'caf\xC3\xA9 \"x\"'\n"
      "\"k\xC3\xA9y\" = 1 # \xD0\x96\n"
      "multi = \"\"\"a \"\"\xC3\xA9\n\"\"\"\"\"\n"
      "raw = '''\xC3\xA9''''\n";
  auto table = settings::toml_text::parse(text);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ((*table)["path"].value_or(std::string()), "C:\\Users\\Ren\xC3\xA9");
  EXPECT_EQ((*table)["lit"].value_or(std::string()), "caf\xC3\xA9 \"x\"");
  EXPECT_EQ((*table)["k\xC3\xA9y"].value_or(0), 1);
  EXPECT_EQ((*table)["multi"].value_or(std::string()), "a \"\"\xC3\xA9\n\"\"");
  EXPECT_EQ((*table)["raw"].value_or(std::string()), "\xC3\xA9'");
}

}  // namespace
