/*
 * Pins down what the highlighter returns: style spans for Markdown, toggled checkboxes, the prefix
 * that continues a list, and three compiled patterns. The span tests go from strict to broad: a
 * table compares whole results, a second set of texts checks order, bounds and UTF-16 counts, a
 * third looks for one slice per case, and random texts go through span_checks::violation. Offsets
 * are half-open and kept twice, in bytes and in UTF-16 units, and inputs with multi-byte
 * characters make the two drift apart. When a span check fails, describe prints the spans that
 * came back.
 */
#include "core/src/text/highlight.h"

#include <gtest/gtest.h>
#include <pcre2.h>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/src/base/util.h"
#include "core/tests/text/span_checks.h"

namespace {

using namespace std::string_literals;
using highlight::ListContinuation;
using highlight::StyleSpan;
using S = highlight::MarkdownStyle;

// One expected span, written with the style first so that a table row reads well; StyleSpan takes
// the style last, and the test below reorders the fields. The end offsets are exclusive: a heading
// "# T" at the start of a text is 0-3.
struct Want {
  S style;
  std::uint32_t start_byte;
  std::uint32_t end_byte;
  // The UTF-16 pair differs from the byte pair after a multi-byte character. A leading byte-order
  // mark is 3 bytes but 1 unit, so in "front_matter_bom_and_dots" the id BUG-3 stands at bytes
  // 11-16 and at units 9-14.
  std::uint32_t start_utf16;
  std::uint32_t end_utf16;
};

// One line per span, with the style as its number, for failure messages. It has to cope with wrong
// spans too, since those are what a failing test prints.
std::string describe(const std::vector<StyleSpan>& spans, std::string_view text) {
  std::string out;
  for (const StyleSpan& s : spans) {
    out += std::to_string(s.style) + " " + std::to_string(s.start_byte) + "-" + std::to_string(s.end_byte) + " u16 " +
           std::to_string(s.start_utf16) + "-" + std::to_string(s.end_utf16);
    // A slice is cut out just for a range that lies inside the text. With a start past the end
    // substr would throw, and with the end before the start the unsigned length would wrap, so
    // such a span is shown by its numbers alone.
    if (s.start_byte <= s.end_byte && s.end_byte <= text.size()) {
      out += " |" + std::string(text.substr(s.start_byte, s.end_byte - s.start_byte)) + "|";
    }
    out += "\n";
  }
  return out;
}

// One row of the exact table; the name identifies the row in the failure message.
struct SpanCase {
  const char* name;
  std::string text;
  // The complete result in order, not a selection: an extra span fails the row as much as a
  // missing one. An empty list therefore says that nothing may be styled, as for a lone dash at
  // the end of a text.
  std::vector<Want> want;
};

// Every span of each text, in order, with exact byte and UTF-16 positions; the
// comment after each row is the source slice it covers ("~" for a line feed).
const std::vector<SpanCase>& span_cases() {
  // Built on the first call and kept for the process, so the returned reference stays valid. Some
  // rules the rows fix: front matter includes the line feed after its closing line (0-20, the
  // heading starts at 20), while a heading stops before its own; levels 3 to 6 share Heading3;
  // "Mermaid" and " svg " alone after a fence make a diagram, "mermaid graph" makes plain code; an
  // id inside code gets no span, but one inside an autolink does; three tildes around a word
  // strike nothing through.
  static const std::vector<SpanCase> cases = {
      {"empty", "", {}},
      {"unclosed_front_matter_is_parsed",
       "---\nid: FEAT-1\n# T",
       {
           {S::Rule, 0, 3, 0, 3},          // ---
           {S::ItemRef, 8, 14, 8, 14},     // FEAT-1
           {S::Heading1, 15, 18, 15, 18},  // # T
       }},
      {"front_matter_then_heading",
       "---\nid: FEAT-12\n---\n# T",
       {
           {S::FrontMatter, 0, 20, 0, 20},  // ---~id: FEAT-12~---~
           {S::ItemRef, 8, 15, 8, 15},      // FEAT-12
           {S::Heading1, 20, 23, 20, 23},   // # T
       }},
      {"front_matter_bom_and_dots",
       "\xEF\xBB\xBF---\nid: BUG-3 \n...\nBUG-4",
       {
           {S::FrontMatter, 0, 22, 0, 20},  // .---~id: BUG-3 ~...~
           {S::ItemRef, 11, 16, 9, 14},     // BUG-3
           {S::ItemRef, 22, 27, 20, 25},    // BUG-4
       }},
      {"front_matter_to_end_of_text",
       "---\nx: TASK-1\n---",
       {
           {S::FrontMatter, 0, 17, 0, 17},  // ---~x: TASK-1~---
           {S::ItemRef, 7, 13, 7, 13},      // TASK-1
       }},
      {"heading_with_nested_strong",
       "# Title with **bold**",
       {
           {S::Heading1, 0, 21, 0, 21},  // # Title with **bold**
           {S::Strong, 13, 21, 13, 21},  // **bold**
       }},
      {"headings_of_every_level",
       "# a\n## b\n### c\n#### d\n##### e\n###### f",
       {
           {S::Heading1, 0, 3, 0, 3},      // # a
           {S::Heading2, 4, 8, 4, 8},      // ## b
           {S::Heading3, 9, 14, 9, 14},    // ### c
           {S::Heading3, 15, 21, 15, 21},  // #### d
           {S::Heading3, 22, 29, 22, 29},  // ##### e
           {S::Heading3, 30, 38, 30, 38},  // ###### f
       }},
      {"atx_heading_with_closing_hashes",
       "##   x *y* ##",
       {
           {S::Heading2, 0, 13, 0, 13},  // ##   x *y* ##
           {S::Emphasis, 7, 10, 7, 10},  // *y*
       }},
      {"setext_heading_continuation",
       "Setext *a*\n  b *c*\n===",
       {
           {S::Heading1, 0, 22, 0, 22},    // Setext *a*~  b *c*~===
           {S::Emphasis, 7, 10, 7, 10},    // *a*
           {S::Emphasis, 15, 18, 15, 18},  // *c*
       }},
      {"nested_emphasis_in_heading",
       "## ***a*** and **b *c***",
       {
           {S::Heading2, 0, 24, 0, 24},    // ## ***a*** and **b *c***
           {S::Emphasis, 3, 10, 3, 10},    // ***a***
           {S::Strong, 4, 9, 4, 9},        // **a**
           {S::Strong, 15, 24, 15, 24},    // **b *c***
           {S::Emphasis, 19, 22, 19, 22},  // *c*
       }},
      {"strikethrough_and_emphasis",
       "~a~ ~~b~~ ~~~c~~~ _d_ __e__",
       {
           {S::Strikethrough, 0, 3, 0, 3},  // ~a~
           {S::Strikethrough, 4, 9, 4, 9},  // ~~b~~
           {S::Emphasis, 18, 21, 18, 21},   // _d_
           {S::Strong, 22, 27, 22, 27},     // __e__
       }},
      {"diagram_and_code_blocks",
       "```Mermaid\nBUG-7\n```\n\n~~~ svg \nTASK-1\n~~~\n\n```mermaid graph\nBUG-7\n```\n\n```\nFEAT-1\n```\n\nBUG-7 "
       "after",
       {
           {S::DiagramBlock, 0, 20, 0, 20},    // ```Mermaid~BUG-7~```
           {S::DiagramBlock, 22, 41, 22, 41},  // ~~~ svg ~TASK-1~~~~
           {S::CodeBlock, 43, 69, 43, 69},     // ```mermaid graph~BUG-7~```
           {S::CodeBlock, 71, 85, 71, 85},     // ```~FEAT-1~```
           {S::ItemRef, 87, 92, 87, 92},       // BUG-7
       }},
      {"indented_code_block",
       "para\n\n    BUG-1\n    more\n\nBUG-2",
       {
           {S::CodeBlock, 6, 24, 6, 24},  //     BUG-1~    more
           {S::ItemRef, 26, 31, 26, 31},  // BUG-2
       }},
      {"unclosed_fence_runs_to_end",
       "```js\nFEAT-1",
       {
           {S::CodeBlock, 0, 12, 0, 12},  // ```js~FEAT-1
       }},
      {"code_spans",
       "x `BUG-1` `` a`b `` y ` c ` `\nd` BUG-2",
       {
           {S::InlineCode, 2, 9, 2, 9},      // `BUG-1`
           {S::InlineCode, 10, 19, 10, 19},  // `` a`b ``
           {S::InlineCode, 22, 27, 22, 27},  // ` c `
           {S::InlineCode, 28, 32, 28, 32},  // `~d`
           {S::ItemRef, 33, 38, 33, 38},     // BUG-2
       }},
      {"links_and_images",
       "[l](http://x \"t\") ![i **b**](y) [![i](s)](u) <https://a.b/FEAT-1> [r][] [x\\]](y)\n\n[r]: /u",
       {
           {S::Link, 0, 17, 0, 17},       // [l](http://x "t")
           {S::Image, 18, 31, 18, 31},    // ![i **b**](y)
           {S::Strong, 22, 27, 22, 27},   // **b**
           {S::Link, 32, 44, 32, 44},     // [![i](s)](u)
           {S::Image, 33, 40, 33, 40},    // ![i](s)
           {S::Link, 45, 65, 45, 65},     // <https://a.b/FEAT-1>
           {S::ItemRef, 58, 64, 58, 64},  // FEAT-1
           {S::Link, 66, 71, 66, 71},     // [r][]
           {S::Link, 72, 80, 72, 80},     // [x/]](y)
       }},
      {"multi_line_link_and_html",
       "next [a\n  b](c) <b\nx=\"1\">h</b> [\nd](e)",
       {
           {S::Link, 5, 15, 5, 15},    // [a~  b](c)
           {S::Html, 16, 25, 16, 25},  // <b~x="1">
           {S::Html, 26, 30, 26, 30},  // </b>
           {S::Link, 31, 38, 31, 38},  // [~d](e)
       }},
      {"tasks",
       "- [x] ship it\n- [ ] open\n1.  [X] z\n- [ ] like [x]",
       {
           {S::ListMarker, 0, 1, 0, 1},      // -
           {S::TaskDone, 2, 5, 2, 5},        // [x]
           {S::ListMarker, 14, 15, 14, 15},  // -
           {S::TaskOpen, 16, 19, 16, 19},    // [ ]
           {S::ListMarker, 25, 27, 25, 27},  // 1.
           {S::TaskDone, 29, 32, 29, 32},    // [X]
           // The box's own mark decides, not a "[x]" later on the line.
           {S::ListMarker, 35, 36, 35, 36},  // -
           {S::TaskOpen, 37, 40, 37, 40},    // [ ]
       }},
      {"list_markers",
       "- a\n* b\n\n1. c\n12) d\n+\tt\n-",
       {
           {S::ListMarker, 0, 1, 0, 1},      // -
           {S::ListMarker, 4, 5, 4, 5},      // *
           {S::ListMarker, 9, 11, 9, 11},    // 1.
           {S::ListMarker, 14, 17, 14, 17},  // 12)
           {S::ListMarker, 20, 21, 20, 21},  // +
       }},
      {"item_only_dash_at_end", "a\n\n-", {}},
      {"quote_with_list_and_lazy_line",
       "> - a *b\n>   c* FEAT-1\nlazy *d*\n\n> e\n> > f\n> g *h*",
       {
           {S::Quote, 0, 31, 0, 31},       // > - a *b~>   c* FEAT-1~lazy *d*
           {S::ListMarker, 2, 3, 2, 3},    // -
           {S::Emphasis, 6, 15, 6, 15},    // *b~>   c*
           {S::ItemRef, 16, 22, 16, 22},   // FEAT-1
           {S::Emphasis, 28, 31, 28, 31},  // *d*
           {S::Quote, 33, 50, 33, 50},     // > e~> > f~> g *h*
           {S::Quote, 39, 50, 39, 50},     // > f~> g *h*
           {S::Emphasis, 47, 50, 47, 50},  // *h*
       }},
      {"item_continuation_lines",
       "1. x\n   - y *z*\n     w *v*\n\n   para `q\n   r`",
       {
           {S::ListMarker, 0, 2, 0, 2},      // 1.
           {S::ListMarker, 8, 9, 8, 9},      // -
           {S::Emphasis, 12, 15, 12, 15},    // *z*
           {S::Emphasis, 23, 26, 23, 26},    // *v*
           {S::InlineCode, 36, 44, 36, 44},  // `q~   r`
       }},
      {"tab_indented_quote_content",
       ">\t- a\n>\t  b *c*",
       {
           {S::Quote, 0, 15, 0, 15},       // >	- a~>	  b *c*
           {S::ListMarker, 2, 3, 2, 3},    // -
           {S::Emphasis, 12, 15, 12, 15},  // *c*
       }},
      {"rule_and_html",
       "***\n<div>\nBUG-1\n</div>\n\n<!-- TASK-1 -->\nx <span>BUG-2</span>",
       {
           {S::Rule, 0, 3, 0, 3},         // ***
           {S::Html, 4, 22, 4, 22},       // <div>~BUG-1~</div>
           {S::Html, 24, 39, 24, 39},     // <!-- TASK-1 -->
           {S::Html, 42, 48, 42, 48},     // <span>
           {S::ItemRef, 48, 53, 48, 53},  // BUG-2
           {S::Html, 53, 60, 53, 60},     // </span>
       }},
      {"table_cells",
       "| a | *b* |\n|---|---|\n| \\| *c* | `x\\|y` FEAT-9 |",
       {
           {S::Emphasis, 6, 9, 6, 9},        // *b*
           {S::Emphasis, 27, 30, 27, 30},    // *c*
           {S::InlineCode, 33, 39, 33, 39},  // `x/|y`
           {S::ItemRef, 40, 46, 40, 46},     // FEAT-9
       }},
      {"item_ids",
       "FEAT-1234567 FEAT-123 feat-123 TASK-brave-otter-7K2M xFEAT-1 BUG-1x BUG-\xD9\xA3 FEAT-1\\_",
       {
           {S::ItemRef, 13, 21, 13, 21},  // FEAT-123
           {S::ItemRef, 31, 52, 31, 52},  // TASK-brave-otter-7K2M
           {S::ItemRef, 68, 74, 68, 73},  // BUG-.
           {S::ItemRef, 75, 81, 74, 80},  // FEAT-1
       }},
      {"non_bmp",
       "\xF0\x9F\x98\x80 *a* \xF0\x9F\x98\x80\xF0\x9F\x98\x80 BUG-2 \xC3\xA9`\xF0\x9F\x93\x9D`",
       {
           {S::Emphasis, 5, 8, 3, 6},        // *a*
           {S::ItemRef, 18, 23, 12, 17},     // BUG-2
           {S::InlineCode, 26, 32, 19, 23},  // `.`
       }},
      // Found by fuzzing: the next element's start was read before it was kept
      // inside the text (3 bytes past the end); "[]:" is no definition.
      {"blank_label_is_no_definition",
       "[]:~`\x08`[](\n)",
       {
           {S::InlineCode, 4, 7, 4, 7},  // `.`
           {S::Link, 7, 12, 7, 12},      // [](~)
       }},
      {"definition_before_setext_heading",
       "[a]: /u\n`code`\n===\n",
       {
           {S::Heading1, 8, 18, 8, 18},    // `code`~===
           {S::InlineCode, 8, 14, 8, 14},  // `code`
       }},
      {"link_whose_text_starts_with_a_line_break",
       "[\n![\n]()]()\n",
       {
           {S::Link, 0, 11, 0, 11},  // [~![~]()]()
           {S::Image, 2, 8, 2, 8},   // ![~]()
       }},
      // The definition's title doesn't parse (text follows it), yet its reference
      // link carries it: its line break stands on no line of the paragraph.
      {"definition_title_left_in_the_text",
       "[a]:u\n\"\n\xEF\xBF\x80[a]\"c",
       {
           {S::Link, 11, 14, 9, 12},  // [a]
       }},
      {"definition_title_left_in_the_text_ascii",
       "[a]:u\n\"\nxyz[a]\"c",
       {
           {S::Link, 11, 14, 11, 14},  // [a]
       }},
      {"line_break_in_a_destination",
       "[a](<b c> \"t\nu\") *x* [!\ny](z)",
       {
           {S::Link, 0, 16, 0, 16},        // [a](<b c> "t~u")
           {S::Emphasis, 17, 20, 17, 20},  // *x*
           {S::Link, 21, 29, 21, 29},      // [!~y](z)
       }},
      {"byte_order_mark_before_a_nested_list",
       "\xEF\xBB\xBF- - - a\n      a *b*",
       {
           {S::ListMarker, 3, 4, 1, 2},    // -
           {S::ListMarker, 5, 6, 3, 4},    // -
           {S::ListMarker, 7, 8, 5, 6},    // -
           {S::Emphasis, 19, 22, 17, 20},  // *b*
       }},
      {"strikethrough_over_a_backslash_break",
       "~a~ ~~\\\n&#123;\nb~~",
       {
           {S::Strikethrough, 0, 3, 0, 3},    // ~a~
           {S::Strikethrough, 4, 18, 4, 18},  // ~~/~&#123;~b~~
       }},
      {"escaped_pipes_before_a_backslash_break_in_a_table_paragraph",
       "a \\| b\\\nc *d*\n| x |\n|---|",
       {
           {S::Emphasis, 10, 13, 10, 13},  // *d*
       }},
  };
  return cases;
}

// Compares whole vectors, so the order of the spans counts. An outer span comes before the ones
// inside it, even from the same start: for a setext heading that begins with a code span, Heading1
// 8-18 precedes InlineCode 8-14.
TEST(HighlightSpans, MatchTheTableOfTexts) {
  for (const SpanCase& c : span_cases()) {
    std::vector<StyleSpan> got = highlight::spans(c.text);
    std::vector<StyleSpan> want;
    for (const Want& w : c.want) {
      // The fields are given by position and four of them are offsets, so swapping two here or in
      // StyleSpan would still compile and would compare bytes with UTF-16 units.
      want.push_back(
          StyleSpan{w.start_byte, w.end_byte, w.start_utf16, w.end_utf16, static_cast<std::uint8_t>(w.style)});
    }
    EXPECT_EQ(got, want) << c.name << "\n" << describe(got, c.text);
  }
}

// Texts that stress the position corrections; each must give well-formed spans.
const std::vector<std::string>& tricky_texts() {
  // The text with embedded NUL bytes carries the s suffix, which keeps the literal's full length
  // of 15 bytes; built from a plain pointer, the string would end at the first NUL and hold just
  // "a". The last text mixes CRLF with a lone CR, a combination that the random texts further down
  // don't produce.
  static const std::vector<std::string> texts = {
      "> a *b\n> c* d\n> e `f\n> g` h",
      "- a *b\n  c* d\n\n  lazy\nlazy *x*",
      "[a](<b c> \"t\nu\") *x* [\n\ny](z)",
      ">\t- a\n>\t  b *c*\n>\tlazy `d`",
      "- - - a\n      b *c*\n    d *e*\n  f *g*\nh *i*",
      "1. x\n   > q *r*\n   > s\n   t *u*",
      "a\n    > b *x*\n\t\t*y*",
      "| a \\| b *c* | `x\\|y` *z* |\n|---|---|\n| \\|\\| *q* | r |",
      "\xF0\x9F\x98\x80 *\xF0\x9F\x98\x80*\n> \xC3\xA9 **\xE2\x82\xAC\n> \xF0\x9F\x93\x9D**",
      "<https://a.b/c>\n<mailto:x@y.z> <x@y.z>",
      "a\0b *c*\0 FEAT-1"s,
      "***\n---\n___\n- - -",
      "```\n```\n    x\n<!-- a\nb -->\n<script>\n</script>",
      "- [x]\n- [ ]\n- [x] \n  - [ ] z\n-",
      "Setext\n  *a*\n  ---\n\n# \n#\n## x ##  ",
      "\\*a\\* &amp; &#35; *b* [c]\n\n[c]: <d> 'e\nf'",
      "*a **b** c*\n***a** b*\n*a **b***",
      "![a\n*b*](c)\n[![d\ne](f)](g)",
      "x\r\ny *z*\rw `v`\r\n",
  };
  return texts;
}

// Checks rules that hold for the spans of these texts without listing the spans themselves, so a
// text can be added to tricky_texts without counting positions by hand.
TEST(HighlightSpans, AreSortedInsideTheTextAndCountedInUtf16) {
  for (const std::string& text : tricky_texts()) {
    std::vector<StyleSpan> got = highlight::spans(text);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const StyleSpan& s = got[i];
      // Attaches the full list of spans to whatever fails in this pass of the loop, since a single
      // offset says little without its neighbours.
      SCOPED_TRACE(describe(got, text));
      // These two bounds are asserted, not just expected, because the lines below cut the text at
      // both offsets, and substr throws for a start beyond the end of the text.
      ASSERT_LE(s.start_byte, s.end_byte);
      ASSERT_LE(s.end_byte, text.size());
      // Treats ItemRef as the highest style number. A style numbered above it would fail here
      // until this bound is moved.
      EXPECT_LE(s.style, static_cast<std::uint8_t>(S::ItemRef));
      // The UTF-16 offset is counted afresh from the start of the text for each span, so an error
      // that builds up from one span to the next can't hide. After one four-byte emoji and a
      // space, byte 5 has to be unit 3.
      EXPECT_EQ(s.start_utf16, unicode::utf16_len(text.substr(0, s.start_byte)));
      EXPECT_EQ(s.end_utf16, unicode::utf16_len(text.substr(0, s.end_byte)));
      if (i > 0) {
        const StyleSpan& p = got[i - 1];
        // Sorted by start, and for equal starts the longer span first, so that a container
        // precedes its content. Two spans with the same range are allowed in either order.
        EXPECT_TRUE(p.start_byte < s.start_byte || (p.start_byte == s.start_byte && p.end_byte >= s.end_byte));
      }
    }
  }
}

// Where the parser's own inline columns are off, the spans still cover the markup as written.
TEST(HighlightSpans, InlineRangesCoverTheirMarkupAsWritten) {
  // A text, one style, and the exact source slice that some span of this style must cover. The
  // same text may stand in several rows, each asking for another style or slice.
  struct Case {
    // A std::string rather than a pointer, because two of the texts contain NUL bytes.
    std::string text;
    S style;
    // Written as it stands in the source, with the quote marks, indentation and line ends between
    // the delimiters. A strong span across two quoted lines therefore contains the "> " that opens
    // the second line.
    std::string slice;
  } cases[] = {
      {"- - - a\n      b *c*", S::Emphasis, "*c*"},
      {"- - - a\n    d *e*", S::Emphasis, "*e*"},
      {"- - - a\n  f *g*", S::Emphasis, "*g*"},
      {"- - - a\nh *i*", S::Emphasis, "*i*"},
      {"1. x\n   > q *r*", S::Emphasis, "*r*"},
      {"1. x\n   > q\n   t *u*", S::Emphasis, "*u*"},
      {"a\n\t\t*y*", S::Emphasis, "*y*"},
      {">\t- a\n>\tlazy `d`", S::InlineCode, "`d`"},
      {"[a](<b c> \"t\nu\") *x*", S::Emphasis, "*x*"},
      {"[a](<b c> \"t\nu\") *x*", S::Link, "[a](<b c> \"t\nu\")"},
      {"| \\|\\| *q* | r |\n|---|---|", S::Emphasis, "*q*"},
      {"\xF0\x9F\x98\x80 *\xF0\x9F\x98\x80*", S::Emphasis, "*\xF0\x9F\x98\x80*"},
      {"> \xC3\xA9 **\xE2\x82\xAC\n> \xF0\x9F\x93\x9D**", S::Strong, "**\xE2\x82\xAC\n> \xF0\x9F\x93\x9D**"},
      {"<mailto:x@y.z> <x@y.z>", S::Link, "<mailto:x@y.z>"},
      {"a <x@y.z>", S::Link, "<x@y.z>"},
      {"a\0b *c*\0 FEAT-1"s, S::Emphasis, "*c*"},
      {"a\0b *c*\0 FEAT-1"s, S::ItemRef, "FEAT-1"},
      {"*a **b** c*", S::Strong, "**b**"},
      {"***a** b*", S::Strong, "**a**"},
      {"*a **b***", S::Emphasis, "*a **b***"},
      {"![a\n*b*](c)", S::Image, "![a\n*b*](c)"},
      {"![a\n*b*](c)", S::Emphasis, "*b*"},
      {"[![d\ne](f)](g)", S::Image, "![d\ne](f)"},
      {"x\r\ny *z*\rw `v`\r\n", S::Emphasis, "*z*"},
      {"x\r\ny *z*\rw `v`\r\n", S::InlineCode, "`v`"},
      {"<script>\n</script>\nx", S::Html, "<script>\n</script>"},
      {"    x\n\n", S::CodeBlock, "    x"},
      {"## x ##  ", S::Heading2, "## x ##  "},
      // A table that interrupts a paragraph: the paragraph's lines, its escaped
      // pipes and the header cells.
      {"Some *text* \\| *u*\nmore `c` \\| FEAT-1\n| a | *b* |\n|---|---|", S::Emphasis, "*u*"},
      {"Some *text* \\| *u*\nmore `c` \\| FEAT-1\n| a | *b* |\n|---|---|", S::InlineCode, "`c`"},
      {"Some *text* \\| *u*\nmore `c` \\| FEAT-1\n| a | *b* |\n|---|---|", S::ItemRef, "FEAT-1"},
      {"Some *text* \\| *u*\nmore `c` \\| FEAT-1\n| a | *b* |\n|---|---|", S::Emphasis, "*b*"},
      {"> x *y*\n> | a | *b* \\| *e* |\n> |---|---|", S::Emphasis, "*e*"},
      {"| a |\n|---|\n  | *c* |", S::Emphasis, "*c*"},
      // Backslash hard breaks leave the parser's line count behind.
      {"a *b*\\\nc\\\n\\\nd *e*\nf *g*  \nh *i*", S::Emphasis, "*e*"},
      {"a *b*\\\nc\\\n\\\nd *e*\nf *g*  \nh *i*", S::Emphasis, "*i*"},
      // Reference definitions at a paragraph's start.
      {"> [a]: /u\n> \"t\"\n> x *y* [a]", S::Emphasis, "*y*"},
      {"> [a]: /u\n> \"t\"\n> x *y* [a]", S::Link, "[a]"},
      // Backtick runs that open no code span, tildes that close no strikethrough.
      {"``a *b*", S::Emphasis, "*b*"},
      {"*a ``*", S::Emphasis, "*a ``*"},
      {"FEAT-1 ~*y* *a~* x~", S::ItemRef, "FEAT-1"},
      {"FEAT-1 ~*y* *a~* x~", S::Strikethrough, "~*y* *a~"},
      {"~~a\nb~~ c", S::Strikethrough, "~~a\nb~~"},
      {"[\n](u) ![\n]()", S::Image, "![\n]()"},
      {"[\n](u) ![\n]()", S::Link, "[\n](u)"},
      {"[\nx](y)", S::Link, "[\nx](y)"},
  };
  for (const Case& c : cases) {
    // Comparing slices shows a shifted column at once. In "- - - a\n  f *g*" the emphasis is at
    // bytes 12-15; a span two bytes too early would give "f *" in place of "*g*".
    std::vector<StyleSpan> got = highlight::spans(c.text);
    std::vector<std::string> slices;
    for (const StyleSpan& s : got) {
      // Spans of other styles are left out, so a row isn't satisfied by a span that has the right
      // range under the wrong style.
      if (s.markdown_style() == c.style) slices.push_back(c.text.substr(s.start_byte, s.end_byte - s.start_byte));
    }
    // One match is enough. Extra spans and their order aren't looked at here; the exact table
    // covers those for its own texts.
    EXPECT_NE(std::find(slices.begin(), slices.end(), c.slice), slices.end()) << c.text << "\n"
                                                                              << describe(got, c.text);
  }
}

// Markdown pieces put together at random (with a fixed seed), LF line ends only:
// every span must lie in the text on character boundaries, keep the order, count
// UTF-16 right and cover its markup as written (span_checks.h, which the fuzz
// target checks too). The pieces include those of the faults fuzzing found:
// link reference definitions before paragraphs and setext headings, titles and
// destinations across lines, backslash breaks, a leading byte-order mark.
TEST(HighlightSpans, GeneratedTextsGiveSpansThatCoverTheirMarkup) {
  // Openers and closers are separate pieces, so unbalanced and oddly nested markup comes up often,
  // next to whole constructs such as a small table or a definition. Multi-byte characters of 2, 3
  // and 4 bytes keep the two kinds of offset apart. The NUL piece is built with a count, since the
  // literal "\0" converted to a string would be empty.
  const std::vector<std::string> pieces = {"*",
                                           "**",
                                           "_",
                                           "~",
                                           "~~",
                                           "`",
                                           "``",
                                           "[",
                                           "]",
                                           "(",
                                           ")",
                                           "![",
                                           "<",
                                           ">",
                                           "> ",
                                           "- ",
                                           "1. ",
                                           "\n",
                                           "\n\n",
                                           "\t",
                                           "  ",
                                           "    ",
                                           "#",
                                           "# ",
                                           "|",
                                           "\\|",
                                           "\\",
                                           "\\\n",
                                           "---\n",
                                           "\n===\n",
                                           "```",
                                           "```mermaid\n",
                                           "[ ] ",
                                           "[x] ",
                                           "FEAT-1",
                                           "BUG-22",
                                           "a",
                                           "bc ",
                                           " ",
                                           "\xF0\x9F\x98\x80",
                                           "\xC3\xA9",
                                           "\xEF\xBF\x80",
                                           "<b>",
                                           "</b>",
                                           "<!--",
                                           "-->",
                                           "&amp;",
                                           "&#123;",
                                           "http://x",
                                           "<a@b.c>",
                                           "\"",
                                           "'",
                                           std::string(1, '\0'),
                                           "===",
                                           "+ ",
                                           "12) ",
                                           ":",
                                           "]:",
                                           "[a]: /u\n",
                                           "[a]:u\n\"",
                                           "\"t\"\n",
                                           "[a]",
                                           "](\n",
                                           "](u)",
                                           "(<b c> \"t\nu\")",
                                           "<div>\n",
                                           "| a | b |\n|---|---|\n"};
  // The output of mt19937 for a given seed is fixed by the standard, and the plain modulo below
  // adds nothing that depends on the library, so a failing round comes back on the next run.
  // Adding, removing or reordering pieces changes which ones are picked, and with them the texts.
  std::mt19937 rng(20261221);
  for (int round = 0; round < 6000; ++round) {
    std::string text;
    // Both openings matter only at the very start of a text, where random pieces would seldom form
    // them: one round in eight on average begins with front matter, one with a byte-order mark,
    // and the other six with neither.
    switch (rng() % 8) {
      case 0:
        text = "---\nid: FEAT-3\n---\n";
        break;
      case 1:
        text = "\xEF\xBB\xBF";
        break;
      default:
        break;
    }
    // Between 0 and 39 pieces, so a text can also be empty or consist of its opening alone.
    for (std::uint32_t n = rng() % 40; n > 0; --n) text += pieces[rng() % pieces.size()];
    std::vector<StyleSpan> got = highlight::spans(text);
    // An empty string means that no rule was broken; otherwise it is the message to print.
    std::string wrong = span_checks::violation(text, got);
    // Stops at the first bad text, so the output holds one text with its spans and not thousands.
    ASSERT_TRUE(wrong.empty()) << wrong << " in\n" << text << "\n" << describe(got, text);
  }
}

// Takes the spans of a plain ASCII text as the measure and puts one, two and then three emoji in
// front of it. The styles must stay the same and the offsets move by a fixed step per emoji.
TEST(HighlightSpans, EachCharacterAboveTheBmpShiftsBytesByFourAndUtf16ByTwo) {
  // The leading space separates the emoji from the markup. Without a prefix the spans are emphasis
  // at 1-4, the id at 5-10 and the code span at 11-14, with bytes and UTF-16 units equal.
  const std::string tail = " *a* BUG-1 `c`";
  std::vector<StyleSpan> base = highlight::spans(tail);
  ASSERT_EQ(base.size(), 3u);
  std::string prefix;
  for (std::uint32_t k = 1; k <= 3; ++k) {
    // The prefix grows from round to round, so it holds k emoji when the spans are taken.
    prefix += "\xF0\x9F\x98\x80";
    std::vector<StyleSpan> got = highlight::spans(prefix + tail);
    // Asserted because the loop below indexes base with the positions of got.
    ASSERT_EQ(got.size(), base.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].style, base[i].style);
      // Four bytes per emoji: with k = 2 the emphasis moves from bytes 1-4 to 9-12.
      EXPECT_EQ(got[i].start_byte, base[i].start_byte + 4 * k);
      EXPECT_EQ(got[i].end_byte, base[i].end_byte + 4 * k);
      // Two units per emoji, a surrogate pair: with k = 2 the same emphasis moves from units 1-4
      // to 5-8.
      EXPECT_EQ(got[i].start_utf16, base[i].start_utf16 + 2 * k);
      EXPECT_EQ(got[i].end_utf16, base[i].end_utf16 + 2 * k);
    }
  }
}

// The whole document goes through a single call, and the last span is checked as well as the
// number of spans, so offsets have to stay right over the full length.
TEST(HighlightSpans, OneCallServesAMegabyteDocument) {
  std::string text;
  while (text.size() < (1u << 20)) text += "- [ ] item FEAT-12 with *emphasis* and `code`\n";
  std::vector<StyleSpan> got = highlight::spans(text);
  // A line is 46 bytes with its line feed, so the loop stops after 22796 lines, at 1048616 bytes,
  // and 113980 spans are due.
  std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // Marker, box, id, emphasis and code on every line.
  EXPECT_EQ(got.size(), lines * 5);
  // The last span is the code span of the last line, which ends just before the final line feed;
  // hence the 1. The text is ASCII, so this is also its end in bytes.
  EXPECT_EQ(got.back().end_utf16, unicode::utf16_len(text) - 1);
}

TEST(HighlightPatterns, HaveTheirSourcesAndAreCompiledOncePerProcess) {
  // The lengths stand in for the pattern texts: an edit that changes the length of a pattern needs
  // its number here changed too, which makes such an edit a deliberate one.
  EXPECT_EQ(highlight::item_id_regex().source.size(), 69u);
  EXPECT_EQ(highlight::list_item_regex().source.size(), 46u);
  EXPECT_EQ(highlight::checkbox_regex().source.size(), 37u);
  // Sized before the threads start. Each thread writes its own element and the vector doesn't
  // grow, so no lock is needed.
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // i is captured by value because the loop goes on changing it while the threads run; seen is
    // captured by reference and outlives them.
    threads.emplace_back([&seen, i] { seen[i] = highlight::item_id_regex().code; });
  }
  // All threads are joined before the results are read, which makes their writes visible here.
  for (auto& t : threads) t.join();
  for (const void* p : seen) {
    EXPECT_NE(p, nullptr);
    // Equal pointers mean that every thread was given the same compiled pattern and none got a
    // copy of its own.
    EXPECT_EQ(p, seen.front());
  }
  // The function must return a reference to one lasting object, so two calls give the same
  // address.
  EXPECT_EQ(&highlight::checkbox_regex(), &highlight::checkbox_regex());
}

TEST(HighlightPatterns, UseUnicodeDigitsSpacesAndBoundaries) {
  // Arabic-Indic digits are \d, a no-break space is \s, and a letter with an
  // accent before the prefix is a word character, so no \b.
  std::vector<StyleSpan> got = highlight::spans(
      "BUG-\xD9\xA3\xD9\xA4 \xC3\xA9"
      "FEAT-1");
  // The id after the accented letter yields nothing, which leaves the one with the Arabic-Indic
  // digits. The literal is split before FEAT-1 because F, E and A are hex digits and would be read
  // as part of the escape \xA9.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].start_byte, 0u);
  // Four bytes for "BUG-" and two for each of the two digits.
  EXPECT_EQ(got[0].end_byte, 8u);
  // Split for the same reason: the letter a would continue the escape \xA0.
  auto cont = highlight::list_continuation(
      "\xC2\xA0-\xC2\xA0"
      "a");
  ASSERT_TRUE(cont.has_value());
  // The no-break spaces come back as they were typed and aren't turned into plain ones.
  EXPECT_EQ(cont->prefix, "\xC2\xA0-\xC2\xA0");
  // The number is a non-ASCII digit and the gap before the box an em space. Both are kept, and the
  // mark in the box is the one character that changes.
  EXPECT_EQ(highlight::toggle_checkbox("\xD9\xA3.\xE2\x80\x83[ ] a"), "\xD9\xA3.\xE2\x80\x83[x] a");
}

// The box must directly follow a list marker and whitespace: "-[ ] a" and "text [ ]" are refused,
// and so are a box with nothing in it and one with another letter. Whitespace or text after the
// box isn't required, as "* [ ]" and "12)\t[ ]tail" show.
TEST(HighlightToggleCheckbox, TogglesTheFirstBoxOfATaskLine) {
  struct Case {
    const char* line;
    // The whole new line, or nothing when the line has no box to toggle. A capital X is cleared
    // like a small one, but a box is ticked with a small x, so toggling "[X]" twice doesn't
    // restore it.
    std::optional<std::string> want;
  } cases[] = {
      {"  - [ ] a [ ] b", "  - [x] a [ ] b"},
      {"1. [X] a", "1. [ ] a"},
      {"- [x] done", "- [ ] done"},
      {"* [ ]", "* [x]"},
      {"12)\t[ ]tail", "12)\t[x]tail"},
      {"- [] a", std::nullopt},
      {"text [ ]", std::nullopt},
      {"-[ ] a", std::nullopt},
      {"", std::nullopt},
      {"- [y] a", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = highlight::toggle_checkbox(c.line);
    EXPECT_EQ(got, c.want) << c.line;
    if (got) {
      // One byte is exchanged for another, so offsets into the line stay valid after a toggle.
      EXPECT_EQ(got->size(), std::string_view(c.line).size()) << c.line;
    }
  }
}

// Covers the three answers to a line: continue with a prefix, end the list, or nothing because the
// line isn't a list item.
TEST(HighlightListContinuation, ContinuesOrEndsAList) {
  // The answer for an item that has a marker, and perhaps a box, but no content. There is no
  // prefix to insert, so it is empty.
  const ListContinuation END{ListContinuation::EndList, {}};
  // The prefix keeps the indentation, the marker style and the spacing after the marker; a number
  // goes up by one and a box comes back unticked. So "  3) [x] done" continues with "  4) [ ] ".
  auto cont = [](std::string prefix) { return ListContinuation{ListContinuation::Continue, std::move(prefix)}; };
  struct Case {
    const char* line;
    // Nothing for a line that is no list item, such as "1.a", where no whitespace follows the
    // marker. "- [ ]" without trailing whitespace counts as an item whose text is "[ ]", so it
    // continues with a plain "- ", while "- [ ] " ends the list.
    std::optional<ListContinuation> want;
  } cases[] = {
      {"- ", END},
      {"- [ ] ", END},
      {"  3) [x]   ", END},
      {"9. nine", cont("10. ")},
      {"- [ ]", cont("- ")},
      {"\t- a", cont("\t- ")},
      {"  3) [x] done", cont("  4) [ ] ")},
      {"* item", cont("* ")},
      {"+   wide", cont("+   ")},
      {"- [X]\ta", cont("- [ ] ")},
      {"007. a", cont("8. ")},
      {"123456789012345678901. a", cont("1. ")},
      {"18446744073709551614. a", cont("18446744073709551615. ")},
      // The largest unsigned 64-bit number has no successor: start again at 1.
      {"18446744073709551615. a", cont("1. ")},
      {"\xD9\xA3. a", cont("1. ")},
      {"a line", std::nullopt},
      {"-a", std::nullopt},
      {"", std::nullopt},
      {"1.a", std::nullopt},
  };
  for (const Case& c : cases) {
    // Numbers are read as values, so leading zeros go: 007 is followed by 8. One that doesn't fit
    // into 64 bits, or is written in other digits than ASCII ones, is followed by 1.
    EXPECT_EQ(highlight::list_continuation(c.line), c.want) << c.line;
  }
}

}  // namespace
