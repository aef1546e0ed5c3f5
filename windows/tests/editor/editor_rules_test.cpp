/*
 * Checks the editor's decision rules as plain function calls on UTF-16 text and small structs,
 * with no window or control involved. Positions are absolute offsets into the whole text, and line
 * numbers count from 0. The cases lean on the edges: positions outside the text, an empty last
 * line, modifier keys, the longest selection that is still taken. Each test builds its own input,
 * so they can run in any order.
 */
#include "windows/src/editor/editor_rules.h"

#include <gtest/gtest.h>

namespace {

using editor::EnterAction;
using highlight::MarkdownStyle;

TEST(LineAt, FindsTheSourceLineAroundAPosition) {
  const std::u16string text = u"ab\ncd\n\nef";
  struct Case {
    std::int64_t position;
    editor::Line line;
  };
  const Case cases[] = {
      {0, {0, 0, u"ab"}}, {2, {0, 0, u"ab"}}, {3, {1, 3, u"cd"}},  {5, {1, 3, u"cd"}},
      {6, {2, 6, u""}},   {7, {3, 7, u"ef"}}, {99, {3, 7, u"ef"}}, {-5, {0, 0, u"ab"}},
  };
  for (const auto& c : cases) EXPECT_EQ(editor::line_at(text, c.position), c.line) << c.position;
  EXPECT_EQ(editor::line_at(u"", 0), (editor::Line{0, 0, u""}));
  // The position just after a final LF is on an empty line of its own, number 1 starting at 2.
  EXPECT_EQ(editor::line_at(u"a\n", 2), (editor::Line{1, 2, u""}));
}

TEST(LineStart, NumbersPastTheEndHaveNone) {
  EXPECT_EQ(editor::line_start(u"a\nbb\n", 0), 0);
  EXPECT_EQ(editor::line_start(u"a\nbb\n", 1), 2);
  EXPECT_EQ(editor::line_start(u"a\nbb\n", 2), 5);  // the empty last line
  EXPECT_EQ(editor::line_start(u"a\nbb\n", 3), std::nullopt);
  EXPECT_EQ(editor::line_start(u"a", -1), std::nullopt);
}

TEST(StyleLook, FixedColoursPerModeAndPaletteColours) {
  // Three different values, so that a result shows which palette entry it was taken from.
  const editor::PaletteColors palette{0x111111, 0x222222, 0x333333};
  // Headings: #0054A6 light, #6EC8FF dark (COLORREF is 0x00BBGGRR), bold.
  EXPECT_EQ(editor::style_look(MarkdownStyle::Heading2, false, palette), (editor::StyleLook{0xA65400, true}));
  EXPECT_EQ(editor::style_look(MarkdownStyle::Heading3, true, palette), (editor::StyleLook{0xFFC86E, true}));
  const auto code = editor::style_look(MarkdownStyle::InlineCode, false, palette);
  // Blue is the high byte here too: 0x1515A3 is #A31515, and the link's 0xCC6600 below is #0066CC.
  EXPECT_EQ(code.color, 0x1515A3u);
  EXPECT_EQ(code.background, 0xF3F3F3u);
  EXPECT_EQ(editor::style_look(MarkdownStyle::CodeBlock, true, palette).background, 0x2D2D2Du);
  EXPECT_EQ(editor::style_look(MarkdownStyle::DiagramBlock, true, palette).color, 0xFF96C8u);
  const auto link = editor::style_look(MarkdownStyle::Link, false, palette);
  EXPECT_EQ(link.color, 0xCC6600u);
  EXPECT_TRUE(link.underline);
  EXPECT_FALSE(link.bold);
  EXPECT_EQ(editor::style_look(MarkdownStyle::TaskDone, false, palette).color, 0x107C10u);
  EXPECT_EQ(editor::style_look(MarkdownStyle::TaskDone, true, palette).color, 0x78D26Eu);
  EXPECT_EQ(editor::style_look(MarkdownStyle::ItemRef, true, palette).color, 0xD2D25Au);
  EXPECT_EQ(editor::style_look(MarkdownStyle::ListMarker, false, palette), (editor::StyleLook{0x333333, true}));
  EXPECT_EQ(editor::style_look(MarkdownStyle::Emphasis, true, palette), (editor::StyleLook{0x111111, false, true}));
  EXPECT_EQ(editor::style_look(MarkdownStyle::Strikethrough, false, palette),
            (editor::StyleLook{0x222222, false, false, false, true}));
  EXPECT_EQ(editor::style_look(MarkdownStyle::Quote, false, palette), (editor::StyleLook{0x222222, false, true}));
  EXPECT_EQ(editor::style_look(MarkdownStyle::FrontMatter, true, palette), (editor::StyleLook{0x222222}));
  EXPECT_EQ(editor::style_look(MarkdownStyle::Html, false, palette), (editor::StyleLook{0x222222}));
}

// The line starts at 10, not 0, so a rule that takes the absolute caret for an offset within the
// line gives a wrong answer. For "- item", six units long, the caret is at 16.
editor::EnterInput caret_at_end(std::u16string line) {
  editor::EnterInput in;
  in.caret_line = {4, 10, line};
  in.selection_start = in.selection_end = 10 + static_cast<std::int32_t>(line.size());
  return in;
}

TEST(EnterAction, ListLinesContinueOrEnd) {
  struct Case {
    std::u16string line;
    EnterAction action;
  };
  // The number goes up by one and the indent and delimiter are kept; a ticked box continues as an
  // empty one. A marker with nothing after it ends the list and carries no text to insert.
  const Case cases[] = {
      {u"- item", {EnterAction::Continue, u"\n- "}},
      {u"3. three", {EnterAction::Continue, u"\n4. "}},
      {u"  1) a", {EnterAction::Continue, u"\n  2) "}},
      {u"- [x] done", {EnterAction::Continue, u"\n- [ ] "}},
      {u"- ", {EnterAction::EndList, u""}},
      {u"plain text", {EnterAction::PassOn, u""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor::enter_action(caret_at_end(c.line)), c.action);
  }
}

// Each input starts as one that would continue the list and differs in one respect, so that
// respect alone must cause the pass-on.
TEST(EnterAction, ModifiersSelectionsAndMidLineCaretsPassOn) {
  auto inside = caret_at_end(u"- item");
  inside.selection_start = inside.selection_end = 13;  // '- it|em'
  EXPECT_EQ(editor::enter_action(inside).kind, EnterAction::PassOn);
  auto shift = caret_at_end(u"- item");
  shift.shift = true;
  EXPECT_EQ(editor::enter_action(shift).kind, EnterAction::PassOn);
  auto ctrl = caret_at_end(u"- item");
  ctrl.ctrl = true;
  EXPECT_EQ(editor::enter_action(ctrl).kind, EnterAction::PassOn);
  auto alt = caret_at_end(u"- item");
  alt.alt = true;
  EXPECT_EQ(editor::enter_action(alt).kind, EnterAction::PassOn);
  auto selected = caret_at_end(u"- item");
  // The selection runs from 12 to 16: its end is still the line's end, so only its not being empty
  // can matter.
  selected.selection_start -= 4;  // 'item' selected at the end
  EXPECT_EQ(editor::enter_action(selected).kind, EnterAction::PassOn);
}

TEST(FindText, TakesShortSingleLineSelections) {
  EXPECT_EQ(editor::find_text_from_selection(u"word"), u"word");
  EXPECT_EQ(editor::find_text_from_selection(u""), std::nullopt);
  EXPECT_EQ(editor::find_text_from_selection(u"two\nlines"), std::nullopt);
  EXPECT_EQ(editor::find_text_from_selection(u"two\rlines"), std::nullopt);
  // 199 units is the longest selection taken; 200 gives none, not a shortened text.
  EXPECT_EQ(editor::find_text_from_selection(std::u16string(199, u'a')), std::u16string(199, u'a'));
  EXPECT_EQ(editor::find_text_from_selection(std::u16string(200, u'a')), std::nullopt);
}

TEST(FindText, BufferTextStopsAtTheFirstZeroOrTheEnd) {
  const char16_t buffer[4] = {u'a', u'b', 0, u'c'};
  EXPECT_EQ(editor::buffer_text(buffer, 4), u"ab");
  // No terminating zero here, so the count alone must stop the read.
  const char16_t full[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(editor::buffer_text(full, 3), u"xyz");
  EXPECT_EQ(editor::buffer_text(full, 0), u"");
}

}  // namespace
