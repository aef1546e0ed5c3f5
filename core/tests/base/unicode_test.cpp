/*
 * Tests the text helpers: trimming by Unicode White_Space, full lower-casing, length in UTF-16
 * units, and conversion between UTF-8 and UTF-16. The lenient conversions put U+FFFD in place of
 * ill-formed input, while utf16_to_utf8_strict gives nullopt, so a caller chooses between a
 * damaged text and none.
 */
#include "core/src/base/unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, TrimLowerAndCount) {
  EXPECT_EQ(unicode::trim("\xE3\x80\x80 x y\t\xC2\xA0"), "x y");
  EXPECT_EQ(unicode::trim("\xE2\x80\x8B"
                          "x"),
            "\xE2\x80\x8B"
            "x");  // U+200B is not White_Space
  // U+0130 becomes two code points, "i" and U+0307, so lower-casing can make a text longer.
  EXPECT_EQ(unicode::to_lower_full("\xC3\x84\xC3\x96 ABC \xC4\xB0"), "\xC3\xA4\xC3\xB6 abc i\xCC\x87");
  // "a" and U+00E9 take one unit each and U+1F4DD takes two, which makes 4.
  EXPECT_EQ(unicode::utf16_len("a\xC3\xA9\xF0\x9F\x93\x9D"), 4u);
  // The literal is split because \xFF would otherwise take the "b" as a further hex digit.
  EXPECT_EQ(unicode::to_valid_utf8("a\xFF"
                                   "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Unicode, TrimEndOfAsciiAndOtherEndings) {
  struct Case {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"x \t\r\n", "x"},
      {"a\x0B\x0C", "a"},
      {"a\x1F", "a\x1F"},                   // not White_Space
      {"x\xC2\xA0 ", "x"},                  // U+00A0 before a space
      {"x\xE2\x80\x8B ", "x\xE2\x80\x8B"},  // U+200B isn't White_Space
      {"\xFF ", "\xFF"},                    // a broken byte stays
      {"\xE3\x80\x80", ""},                 // U+3000 alone
      {"a \xC2\x85\t", "a"},                // NEL between ASCII white space
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::trim_end(c.text), c.trimmed) << c.text;
}

TEST(Utf16, Utf8ToUtf16AndBack) {
  const std::string text = "Gr\u00FC\u00DFe \u2014 \U0001F600";
  const std::u16string wide = unicode::utf8_to_utf16(text);
  EXPECT_EQ(wide, u"Gr\u00FC\u00DFe \u2014 \U0001F600");
  // Eight units come before the emoji, and its pair makes 10.
  EXPECT_EQ(wide.size(), 10u);  // the emoji is a surrogate pair
  EXPECT_EQ(unicode::utf16_to_utf8(wide), text);
}

TEST(Utf16, IllFormedInputBecomesReplacementCharacters) {
  EXPECT_EQ(unicode::utf8_to_utf16("a\xFF"
                                   "b"),
            u"a\uFFFDb");
  EXPECT_EQ(unicode::utf16_to_utf8(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a\uFFFDb");
  EXPECT_EQ(unicode::utf16_to_utf8(std::u16string(1, char16_t(0xDC00))), "\uFFFD");
  // A high surrogate at the very end has no partner to read, so it is replaced like any other lone
  // one.
  EXPECT_EQ(unicode::utf16_to_utf8(std::u16string(1, char16_t(0xD83D))), "\uFFFD");
}

TEST(Utf16, NulIsKeptInTheConversion) {
  // Without the length the string would end after "a".
  const std::u16string wide = unicode::utf8_to_utf16(std::string("a\0b", 3));
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[1], u'\0');
}

TEST(Utf16, BufferReadsToNulOrWholeCapacity) {
  const char16_t with_nul[] = {u'a', u'b', 0, u'c'};
  // The NUL at index 2 ends the reading, so "c" is never reached.
  EXPECT_EQ(unicode::utf16_buffer_to_utf8(with_nul, 4), "ab");
  const char16_t without_nul[] = {u'x', u'y', u'z'};
  // Here only the capacity stops the reading, so it must not be larger than the array.
  EXPECT_EQ(unicode::utf16_buffer_to_utf8(without_nul, 3), "xyz");
  EXPECT_EQ(unicode::utf16_buffer_to_utf8(nullptr, 3), "");
  EXPECT_EQ(unicode::utf16_buffer_to_utf8(without_nul, 0), "");
}

TEST(Utf16, StrictConversionRefusesLoneSurrogates) {
  EXPECT_EQ(unicode::utf16_to_utf8_strict(u"a\U0001F600"), std::optional<std::string>("a\U0001F600"));
  EXPECT_EQ(unicode::utf16_to_utf8_strict(std::u16string(u"a") + char16_t(0xD800) + u"b"), std::nullopt);
  EXPECT_EQ(unicode::utf16_to_utf8_strict(std::u16string(1, char16_t(0xDC00))), std::nullopt);
  // Empty input succeeds with an empty string, so failure has to be told by the optional and not
  // by the text.
  EXPECT_EQ(unicode::utf16_to_utf8_strict(u""), std::optional<std::string>(""));
}

}  // namespace
