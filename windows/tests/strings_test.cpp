/*
 * Exercises the conversions between UTF-8 and UTF-16 and the text helpers built for paths,
 * Explorer parameters and dialog labels. Each test passes literals in and compares the whole
 * result, with no shared state. Malformed text must convert to U+FFFD and never fail, while the
 * path and label helpers must leave alone any input that lacks the part they strip.
 */
#include "windows/src/strings.h"

#include <gtest/gtest.h>

namespace {

TEST(Strings, Utf8ToUtf16AndBack) {
  const std::string text = "Gr\u00FC\u00DFe \u2014 \U0001F600";
  const std::u16string wide = util::utf8_to_utf16(text);
  EXPECT_EQ(wide, u"Gr\u00FC\u00DFe \u2014 \U0001F600");
  // Eight characters take one unit each and the emoji takes two, which makes 10.
  EXPECT_EQ(wide.size(), 10u);  // the emoji is a surrogate pair
  EXPECT_EQ(util::utf16_to_utf8(wide), text);
}

TEST(Strings, IllFormedInputBecomesReplacementCharacters) {
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  EXPECT_EQ(util::utf8_to_utf16("a\xFF"
                                "b"),
            u"a\uFFFDb");
  EXPECT_EQ(util::utf16_to_utf8(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a\uFFFDb");
  EXPECT_EQ(util::utf16_to_utf8(std::u16string(1, char16_t(0xDC00))), "\uFFFD");
  EXPECT_EQ(util::utf16_to_utf8(std::u16string(1, char16_t(0xD83D))), "\uFFFD");
}

TEST(Strings, NulIsKeptInTheConversion) {
  // The explicit length 3 is needed, since building the string from the literal alone would stop
  // at the NUL.
  const std::u16string wide = util::utf8_to_utf16(std::string("a\0b", 3));
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[1], u'\0');
}

TEST(Strings, BufferReadsToNulOrWholeCapacity) {
  const char16_t with_nul[] = {u'a', u'b', 0, u'c'};
  EXPECT_EQ(util::utf16_buffer_to_utf8(with_nul, 4), "ab");
  const char16_t without_nul[] = {u'x', u'y', u'z'};
  // Without a terminator the capacity is the only bound on the read.
  EXPECT_EQ(util::utf16_buffer_to_utf8(without_nul, 3), "xyz");
  EXPECT_EQ(util::utf16_buffer_to_utf8(nullptr, 3), "");
  EXPECT_EQ(util::utf16_buffer_to_utf8(without_nul, 0), "");
}

TEST(Strings, ShellPathsDropTheVerbatimPrefix) {
  EXPECT_EQ(util::shell_path("\\\\?\\C:\\Users\\me\\repo"), "C:\\Users\\me\\repo");
  EXPECT_EQ(util::shell_path("\\\\?\\UNC\\server\\share\\repo"), "\\\\server\\share\\repo");
  // The UNC marker is matched without regard to case.
  EXPECT_EQ(util::shell_path("\\\\?\\unc\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(util::shell_path("C:\\plain"), "C:\\plain");
  EXPECT_EQ(util::shell_path("\\\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(util::shell_path("https://example.org/a?b"), "https://example.org/a?b");
}

TEST(Strings, RevealParametersQuoteThePathWhole) {
  EXPECT_EQ(util::reveal_parameters("C:\\My Repo\\a file.md"), "/select,\"C:\\My Repo\\a file.md\"");
  EXPECT_EQ(util::reveal_parameters("\\\\?\\C:\\r\\x.md"), "/select,\"C:\\r\\x.md\"");
}

TEST(Strings, NamesFromLabelsLoseTrailingColons) {
  EXPECT_EQ(util::name_from_label("New name:"), "New name");
  // Every colon at the end goes, while one inside the text stays, as in the next case.
  EXPECT_EQ(util::name_from_label("Title::"), "Title");
  EXPECT_EQ(util::name_from_label("Key: value"), "Key: value");
  EXPECT_EQ(util::name_from_label(":"), "");
}

}  // namespace
