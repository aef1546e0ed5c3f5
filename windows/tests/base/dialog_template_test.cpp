/*
 * Builds dialog templates with dialogs::template_words and checks the result unit by unit, without
 * opening a window. The builder returns 32-bit words while the layout is defined in 16-bit units,
 * so the tests split the words first and then index fixed positions. Style checks need only the
 * first word, which holds the whole style value.
 */
#include "windows/src/base/dialog_template.h"

#include <gtest/gtest.h>

namespace {

// The template as 16-bit units, the way the dialog manager reads it.
std::vector<std::uint16_t> units(const std::vector<std::uint32_t>& words) {
  // The low half goes first because that is the order of the two halves in little-endian memory:
  // 0x00460104 gives 0x0104, then 0x0046.
  std::vector<std::uint16_t> out;
  for (std::uint32_t w : words) {
    out.push_back(static_cast<std::uint16_t>(w & 0xFFFF));
    out.push_back(static_cast<std::uint16_t>(w >> 16));
  }
  return out;
}

std::uint32_t style_of(const std::vector<std::uint32_t>& words) {
  return words.at(0);
}

TEST(DialogTemplate, HeaderTitleAndFont) {
  const auto words = dialogs::template_words(u"New Feature", 260, 70, 0, u"Segoe UI");
  const auto u = units(words);
  // style, extended style, 0 items, x 0, y 0, cx, cy, no menu, default class.
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(u[4], 0);
  EXPECT_EQ(u[5], 0);
  EXPECT_EQ(u[6], 0);
  EXPECT_EQ(u[7], 260);
  EXPECT_EQ(u[8], 70);
  EXPECT_EQ(u[9], 0);
  EXPECT_EQ(u[10], 0);
  // Eleven header units come first, so the 11 letters of the title fill units 11 to 21 and its
  // terminator is unit 22.
  const std::u16string title(u.begin() + 11, u.begin() + 22);
  EXPECT_EQ(title, u"New Feature");
  EXPECT_EQ(u[22], 0);
  EXPECT_EQ(u[23], dialogs::TEMPLATE_POINT_SIZE);
  const std::u16string face(u.begin() + 24, u.begin() + 32);
  EXPECT_EQ(face, u"Segoe UI");
  EXPECT_EQ(u[32], 0);
  // 33 units: padded to 34 so the words hold it exactly.
  EXPECT_EQ(u.size(), 34u);
  EXPECT_EQ(u[33], 0);
}

TEST(DialogTemplate, EvenLengthNeedsNoPadding) {
  // 11 header units + "ab\0" + 9 + "Tahoma\0" = 11 + 3 + 1 + 7 = 22.
  EXPECT_EQ(dialogs::template_words(u"ab", 1, 1, 0, u"Tahoma").size(), 11u);
}

TEST(DialogTemplate, TopLevelStyleBecomesACaptionedModalPopup) {
  const std::uint32_t style = style_of(dialogs::template_words(u"t", 1, 1, 0, u"f"));
  EXPECT_EQ(style, dialogs::STYLE_POPUP | dialogs::STYLE_CAPTION | dialogs::STYLE_SYSMENU | dialogs::STYLE_MODALFRAME |
                       dialogs::STYLE_SETFONT);
  const std::uint32_t resizable = style_of(dialogs::template_words(u"t", 1, 1, dialogs::STYLE_THICKFRAME, u"f"));
  EXPECT_TRUE(resizable & dialogs::STYLE_THICKFRAME);
  EXPECT_TRUE(resizable & dialogs::STYLE_CAPTION);
}

TEST(DialogTemplate, ChildPagesGetOnlySetFontAndControl) {
  const std::uint32_t style = style_of(dialogs::template_words(u"AI", 300, 340, dialogs::STYLE_CHILD, u"f"));
  EXPECT_EQ(style, dialogs::STYLE_CHILD | dialogs::STYLE_SETFONT | dialogs::STYLE_CONTROL);
  EXPECT_FALSE(style & dialogs::STYLE_CAPTION);
  EXPECT_FALSE(style & dialogs::STYLE_POPUP);
}

TEST(DialogTemplate, EmbeddedNulEndsTheTitle) {
  // The explicit length 3 keeps the NUL and the "b" in the argument; without it the string would
  // already end at "a". The point size at unit 13 proves that "b" was dropped.
  const auto u = units(dialogs::template_words(std::u16string(u"a\0b", 3), 1, 1, 0, u"f"));
  EXPECT_EQ(u[11], u'a');
  EXPECT_EQ(u[12], 0);
  EXPECT_EQ(u[13], dialogs::TEMPLATE_POINT_SIZE);
}

}  // namespace
