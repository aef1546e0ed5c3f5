// Recolouring by difference: final looks of overlapping spans, where an edit may have
// changed text, carrying runs across it, and the stretches left to restyle.
#include "windows/src/editor/recolour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/base/unicode.h"
#include "core/src/text/highlight.h"

namespace {

using editor::EditExtent;
using editor::Range;
using editor::rgb;
using Runs = std::vector<editor::Run>;
using editor::StyleLook;
using highlight::MarkdownStyle;

const editor::PaletteColors PALETTE{rgb(1, 1, 1), rgb(2, 2, 2), rgb(3, 3, 3)};

StyleLook look(editor::Color color, bool bold = false, bool italic = false, bool underline = false,
               std::optional<editor::Color> background = std::nullopt) {
  StyleLook l;
  l.color = color;
  l.bold = bold;
  l.italic = italic;
  l.underline = underline;
  l.background = background;
  return l;
}

const StyleLook BASE = look(rgb(1, 1, 1));
const StyleLook HEADING = look(rgb(0x00, 0x54, 0xA6), true);
const StyleLook LINK = look(rgb(0x00, 0x66, 0xCC), false, false, true);
const StyleLook CODE = look(rgb(0xA3, 0x15, 0x15), false, false, false, rgb(0xF3, 0xF3, 0xF3));
const StyleLook QUOTE = look(rgb(2, 2, 2), false, true);
const StyleLook ITEM_REF_ON_CODE = look(rgb(0x0E, 0x6E, 0x73), true, false, false, rgb(0xF3, 0xF3, 0xF3));
const StyleLook EMPHASIS = look(rgb(1, 1, 1), false, true);

highlight::StyleSpan span(std::uint32_t start, std::uint32_t end, MarkdownStyle style) {
  return {start, end, start, end, static_cast<std::uint8_t>(style)};
}

editor::Run run(std::uint32_t start, std::uint32_t end, const StyleLook& l) {
  return editor::Run{start, end, l, true};
}
editor::Run unknown(std::uint32_t start, std::uint32_t end) {
  return editor::Run{start, end, StyleLook{}, false};
}

TEST(Recolour, FlattenGivesEachStretchTheLookOfTheLastSpanOverIt) {
  struct Case {
    const char* name;
    std::vector<highlight::StyleSpan> spans;
    std::uint32_t length;
    Runs expected;
  };
  const std::vector<Case> cases = {
      {"no spans", {}, 5, {run(0, 5, BASE)}},
      {"empty text", {span(0, 3, MarkdownStyle::Heading1)}, 0, {}},
      {"a link inside a heading",
       {span(0, 20, MarkdownStyle::Heading1), span(7, 16, MarkdownStyle::Link)},
       25,
       {run(0, 7, HEADING), run(7, 16, LINK), run(16, 20, HEADING), run(20, 25, BASE)}},
      // The background is only set by code spans: a later span over code keeps it.
      {"a span over code keeps the code's background",
       {span(0, 20, MarkdownStyle::Quote), span(2, 8, MarkdownStyle::InlineCode), span(3, 5, MarkdownStyle::ItemRef)},
       20,
       {run(0, 2, QUOTE), run(2, 3, CODE), run(3, 5, ITEM_REF_ON_CODE), run(5, 8, CODE), run(8, 20, QUOTE)}},
      {"touching spans of one look merge",
       {span(0, 2, MarkdownStyle::Emphasis), span(2, 4, MarkdownStyle::Emphasis)},
       4,
       {run(0, 4, EMPHASIS)}},
      {"a span past the end is cut", {span(3, 99, MarkdownStyle::Link)}, 6, {run(0, 3, BASE), run(3, 6, LINK)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor::flatten(c.spans, c.length, false, PALETTE), c.expected) << c.name;
  }
}

TEST(Recolour, EditExtentCoversEveryPlaceTheEditCouldHaveBeen) {
  struct Case {
    const char* name;
    std::u16string before, after;
    std::uint32_t head, tail;
    EditExtent expected;
  };
  const std::uint32_t none = editor::NO_EDIT;
  const std::vector<Case> cases = {
      {"insertion", u"hello world", u"hello, world", none, none, {5, 5, 6}},
      {"deletion", u"abcdef", u"abdef", none, none, {2, 3, 2}},
      // An 'a' typed into "aa" could have gone before, between or after them.
      {"insertion in a repeated stretch", u"xaay", u"xaaay", none, none, {1, 3, 4}},
      {"deletion in a repeated stretch", u"x---y", u"x--y", none, none, {1, 4, 3}},
      {"replacement of equal length", u"abXde", u"abYde", none, none, {2, 3, 3}},
      {"no change", u"same text", u"same text", none, none, {9, 9, 9}},
      // The same characters typed over a selection: only the seen edit tells where.
      {"same text over a seen edit", u"same text", u"same text", 2, 3, {2, 6, 6}},
      {"a seen edit before the difference", u"abcdef", u"abcXdef", 1, none, {1, 3, 4}},
      {"a seen edit after the difference", u"abcdefgh", u"abcXdefgh", none, 2, {3, 6, 7}},
      {"from nothing", u"", u"abc", none, none, {0, 0, 3}},
      {"to nothing", u"abc", u"", none, none, {0, 3, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor::edit_extent(c.before, c.after, c.head, c.tail), c.expected) << c.name;
  }
}

TEST(Recolour, RunsAcrossAnEditKeepTheirLooksAndTheEditedStretchIsUnknown) {
  const Runs shown = {run(0, 4, HEADING), run(4, 10, BASE), run(10, 12, LINK)};
  // Units 5 and 6 replaced by four new ones.
  EXPECT_EQ(editor::shift_runs(shown, {5, 7, 9}),
            (Runs{run(0, 4, HEADING), run(4, 5, BASE), unknown(5, 9), run(9, 12, BASE), run(12, 14, LINK)}));
  // A deletion that takes a run's end and the next run's start.
  EXPECT_EQ(editor::shift_runs(shown, {2, 11, 2}), (Runs{run(0, 2, HEADING), run(2, 3, LINK)}));
  // Nothing known before stays nothing known apart from the edit.
  EXPECT_EQ(editor::shift_runs({}, {0, 0, 3}), (Runs{unknown(0, 3)}));
}

TEST(Recolour, DifferencesAreTheUnknownAndChangedStretches) {
  const Runs shown = {run(0, 4, HEADING), run(4, 5, BASE), unknown(5, 9), run(9, 12, BASE), run(12, 14, LINK)};
  EXPECT_EQ(editor::differences(shown, Runs{run(0, 4, HEADING), run(4, 12, BASE), run(12, 14, HEADING)}),
            (std::vector<Range>{{5, 9}, {12, 14}}));
  // Only the changed part of a run counts: [9, 10) stays plain, [12, 14) stays a link.
  EXPECT_EQ(editor::differences(shown, Runs{run(0, 4, HEADING), run(4, 10, BASE), run(10, 14, LINK)}),
            (std::vector<Range>{{5, 9}, {10, 12}}));
  // A change that touches the unknown stretch joins it.
  EXPECT_EQ(editor::differences(shown, Runs{run(0, 4, HEADING), run(4, 5, BASE), run(5, 14, LINK)}),
            (std::vector<Range>{{5, 12}}));
  // Equal runs: nothing to do, however they are cut.
  EXPECT_EQ(editor::differences(Runs{run(0, 3, BASE), run(3, 6, BASE)}, Runs{run(0, 6, BASE)}), std::vector<Range>{});
  // Past the end of what is known, everything is to do.
  EXPECT_EQ(editor::differences(Runs{run(0, 3, BASE)}, Runs{run(0, 8, BASE)}), (std::vector<Range>{{3, 8}}));
}

TEST(Recolour, TheVisibleStretchComesFirstThenWhatFollowsThenWhatPrecedes) {
  const std::vector<Range> ranges = {{0, 10}, {20, 30}, {40, 50}};
  EXPECT_EQ(editor::visible_first(ranges, {25, 45}),
            (std::vector<Range>{{25, 30}, {40, 45}, {45, 50}, {0, 10}, {20, 25}}));
  EXPECT_EQ(editor::visible_first(ranges, {60, 70}), ranges);
}

TEST(Recolour, OverlayTakesTheAppliedStretchesFromTheWantedRuns) {
  const Runs shown = {run(0, 10, BASE)};
  const Runs wanted = {run(0, 5, HEADING), run(5, 10, LINK)};
  const std::vector<Range> applied = {{2, 7}};
  EXPECT_EQ(editor::overlay(shown, wanted, applied),
            (Runs{run(0, 2, BASE), run(2, 5, HEADING), run(5, 7, LINK), run(7, 10, BASE)}));
  EXPECT_EQ(editor::runs_within(wanted, {3, 8}), (Runs{run(3, 5, HEADING), run(5, 8, LINK)}));
}

// The whole road on real highlighter output: what an edit leaves to restyle.
struct Edited {
  std::vector<Range> todo;
  Runs shown_after;
  Runs wanted;
};
Edited restyle(const std::string& before, const std::string& after) {
  const std::u16string b = unicode::utf8_to_utf16(before), a = unicode::utf8_to_utf16(after);
  const auto shown = editor::flatten(highlight::spans(before), static_cast<std::uint32_t>(b.size()), false, PALETTE);
  Edited out;
  out.wanted = editor::flatten(highlight::spans(after), static_cast<std::uint32_t>(a.size()), false, PALETTE);
  const auto moved = editor::shift_runs(shown, editor::edit_extent(b, a));
  out.todo = editor::differences(moved, out.wanted);
  out.shown_after = editor::overlay(moved, out.wanted, out.todo);
  return out;
}

TEST(Recolour, OnlyWhatAnEditChangedIsLeftToRestyle) {
  const std::string tail = "\n\nSome *text* here.\n\n## Next\n\nMore text.\n";
  // Typing inside a heading: the heading's new unit, nothing else (the heading's look
  // is the same on both sides of it).
  {
    const Edited e = restyle("# Title" + tail, "# Titlex" + tail);
    EXPECT_EQ(e.todo, (std::vector<Range>{{7, 8}}));
    EXPECT_EQ(e.shown_after, e.wanted);
  }
  // Opening a fence turns everything after it into code: all of it is to restyle.
  {
    const std::string before = "# Title" + tail;
    const std::string after = "# Title\n```" + tail;
    const Edited e = restyle(before, after);
    // The fence could be "\n```" or "```\n": restyling starts at 7 and runs to the
    // last line break (52 units), which is plain before and after.
    ASSERT_EQ(after.size(), 52u);
    EXPECT_EQ(e.todo, (std::vector<Range>{{7, 51}}));
    EXPECT_EQ(e.shown_after, e.wanted);
  }
  // A deletion across spans: from inside the emphasis to inside the next heading.
  {
    const std::string before = "# Title" + tail;
    const std::string after = "# Title\n\nSome *tNext\n\nMore text.\n";
    const Edited e = restyle(before, after);
    EXPECT_EQ(e.shown_after, e.wanted);
    ASSERT_FALSE(e.todo.empty());
    EXPECT_GE(e.todo.front().start, 9u);  // the heading and the blank line stay as they are
  }
}

}  // namespace
