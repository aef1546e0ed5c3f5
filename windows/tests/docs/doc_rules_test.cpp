#include "windows/src/docs/doc_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using docs::Box;

int times_one_and_half(int px) {
  return px * 144 / 96;
}

TEST(LineEnds, CrLfFoldsToLfAndLoneCrStays) {
  EXPECT_EQ(docs::to_lf_line_endings("a\r\nb\r\n"), "a\nb\n");
  EXPECT_EQ(docs::to_lf_line_endings("a\rb\r\n\r"), "a\rb\n\r");
  EXPECT_EQ(docs::to_lf_line_endings("\r\r\n"), "\r\n");
  EXPECT_EQ(docs::to_lf_line_endings(""), "");
}

TEST(LineEnds, RoundTripPutsCrLfOnEveryLine) {
  // One CR LF pair among LF lines: the file counts as CR LF and every line gets it back.
  const std::string file = "---\nid: X\r\n---\nbody\n";
  ASSERT_TRUE(docs::has_crlf(file));
  const std::string lf = docs::to_lf_line_endings(file);
  EXPECT_EQ(lf, "---\nid: X\n---\nbody\n");
  EXPECT_EQ(docs::to_crlf_line_endings(lf), "---\r\nid: X\r\n---\r\nbody\r\n");
  EXPECT_FALSE(docs::has_crlf("a\nb\rc\n"));
}

TEST(TabCaption, CutsAtTwentyNineScalarValuesThenMarksDirty) {
  struct Case {
    std::string name;
    bool dirty;
    std::string caption;
  };
  const std::string s28(28, 'a');
  const std::string s29(29, 'b');
  const std::string e28 = std::string(27, 'b') + "\u2026";
  // 29 two-byte characters: counted as characters, not bytes.
  std::string umlauts;
  for (int i = 0; i < 29; ++i) umlauts += "\u00e4";
  std::string umlauts27;
  for (int i = 0; i < 27; ++i) umlauts27 += "\u00e4";
  std::string emoji28;
  for (int i = 0; i < 28; ++i) emoji28 += "\U0001F600";
  const Case cases[] = {
      {"spec.md", false, "spec.md"},
      {"spec.md", true, "spec.md \u2022"},
      {s28, false, s28},
      {s29, false, e28},
      {s29, true, e28 + " \u2022"},
      {umlauts, false, umlauts27 + "\u2026"},
      {emoji28, false, emoji28},
      {"", true, " \u2022"},
  };
  for (const auto& c : cases) EXPECT_EQ(docs::tab_caption(c.name, c.dirty), c.caption) << c.name;
}

TEST(Eviction, FirstCleanOlderDocumentGoesNeverTheNewOne) {
  std::vector<bool> twelve_clean(13, false);
  EXPECT_EQ(docs::eviction_index(twelve_clean), 0u);
  std::vector<bool> three_dirty(13, false);
  three_dirty[0] = three_dirty[1] = three_dirty[2] = true;
  EXPECT_EQ(docs::eviction_index(three_dirty), 3u);
  std::vector<bool> all_dirty(13, true);
  all_dirty[12] = false;  // the new document is clean but never goes
  EXPECT_EQ(docs::eviction_index(all_dirty), std::nullopt);
  EXPECT_EQ(docs::eviction_index(std::vector<bool>(12, false)), std::nullopt);
  std::vector<bool> fourteen(14, true);
  fourteen[5] = false;
  fourteen[13] = false;
  EXPECT_EQ(docs::eviction_index(fourteen), 5u);
}

TEST(CloseIndex, TheSameDocumentStaysCurrentOrTheNeighbourTakesOver) {
  struct Case {
    std::optional<std::size_t> current;
    std::size_t closed;
    std::size_t remaining;
    std::size_t expected;
  };
  const Case cases[] = {
      {1, 1, 2, 1},             // the middle of three: the third (now second)
      {2, 2, 2, 1},             // the last: the new last
      {2, 0, 2, 1},             // left of the current: the same document
      {0, 2, 2, 0},             // right of the current: unchanged
      {std::nullopt, 1, 2, 0},  // none current: the first
      {0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(docs::index_after_close(c.current, c.closed, c.remaining), c.expected) << c.closed;
  }
}

TEST(Stamp, SplicesInUtf16Units) {
  // "é" is one UTF-16 unit, the emoji two: the edit's positions count units, not bytes.
  const std::string text = "---\ntitle: \u00e9\U0001F600\nupdated: 2020-01-01\n---\nbody";
  // "---\n" 4, "title: " 7, "é" 1, the emoji 2, "\n" 1: the line starts at unit 15.
  const frontmatter::StampEdit edit{"updated: 2026-12-26", 15, 19};
  EXPECT_EQ(docs::apply_stamp(text, edit), "---\ntitle: \u00e9\U0001F600\nupdated: 2026-12-26\n---\nbody");
  // Start and length past the end are clamped.
  EXPECT_EQ(docs::apply_stamp("abc", {"X", 2, 10}), "abX");
  EXPECT_EQ(docs::apply_stamp("abc", {"X", 9, 1}), "abcX");
}

TEST(Stamp, SelectionEndsAfterTheEditMove) {
  // A line of 17 units becomes 19 (delta +2) at start 10.
  const frontmatter::StampEdit edit{"updated: 2026-12-26", 10, 17};
  struct Case {
    docs::Selection before;
    docs::Selection after;
  };
  const Case cases[] = {
      {{40, 40}, {42, 42}},  // caret in the body
      {{5, 5}, {5, 5}},      // caret before the line
      {{10, 10}, {10, 10}},  // at the edit's start: stays
      {{5, 40}, {5, 42}},    // a selection across the line: only its end moves
      {{11, 12}, {13, 14}},  // inside the line
  };
  for (const auto& c : cases) EXPECT_EQ(docs::shift_selection(c.before, edit), c.after);
  // A line that gets shorter moves ends back.
  EXPECT_EQ(docs::shift_selection({30, 31}, {"updated: 2026-12-26", 0, 25}), (docs::Selection{24, 25}));
}

TEST(HeaderTexts, IdApprovalAndProgress) {
  EXPECT_EQ(docs::id_text("FEAT-12", "feature"), "FEAT-12  \u00b7  feature");
  EXPECT_EQ(docs::id_text("", "feature"), "  \u00b7  feature");
  EXPECT_EQ(docs::id_text("X-1", "item"), "X-1  \u00b7  item");
  EXPECT_EQ(docs::approval_text(true, "2026-01-02"), "\u2713 Approved 2026-01-02");
  EXPECT_EQ(docs::approval_text(true, ""), "\u2713 Approved");
  EXPECT_EQ(docs::approval_text(false, "2026-01-02"), "Not approved");
  EXPECT_EQ(docs::progress_text(3, 5, 0), "\u2611 3/5");
  EXPECT_EQ(docs::progress_text(0, 0, 2), "  \U0001F4CE 2");
  EXPECT_EQ(docs::progress_text(1, 2, 3), "\u2611 1/2  \U0001F4CE 3");
  EXPECT_EQ(docs::progress_text(0, 0, 0), "");
}

docs::HeaderInput item_header(int width) {
  docs::HeaderInput in;
  in.panel_width = width;
  in.id_width = 100;
  in.approval_width = 90;
  in.progress_width = 50;
  in.status_caption_width = 40;
  in.priority_caption_width = 50;
  in.status_list_width = 118;
  in.priority_list_width = 100;
  in.status_content_width = 110;
  in.priority_content_width = 80;
  return in;
}

TEST(HeaderLayout, WideOneRowWithCaptions) {
  const auto out = docs::layout_header(item_header(1000));
  // R = 986; from the right: progress, approval, priority list, its caption, status list, its caption.
  EXPECT_EQ(out.progress, (Box{936, 42, 50, 20, true}));
  EXPECT_EQ(out.approval, (Box{838, 42, 90, 20, true}));
  EXPECT_EQ(out.priority_list, (Box{730, 37, 100, 300, true}));
  EXPECT_EQ(out.priority_caption, (Box{672, 42, 50, 20, true}));
  EXPECT_EQ(out.status_list, (Box{546, 37, 118, 300, true}));
  EXPECT_EQ(out.status_caption, (Box{498, 42, 40, 20, true}));
  EXPECT_EQ(out.id, (Box{14, 40, 100, 20, true}));
  EXPECT_EQ(out.title, (Box{14, 58, 972, 30, true}));
  EXPECT_TRUE(out.captions_shown);
}

TEST(HeaderLayout, NarrowingHidesCaptionsThenMovesTextsThenLists) {
  // id 100: avail = W - 14 - 130. T = 156, C = 234 (206 once shrunk), K = 106.
  // Captions hidden once avail < K + C + T = 496.
  auto hidden = docs::layout_header(item_header(600));  // avail 456
  EXPECT_FALSE(hidden.captions_shown);
  EXPECT_FALSE(hidden.status_caption.shown);
  EXPECT_FALSE(hidden.texts_second_row);
  EXPECT_EQ(hidden.priority_list, (Box{586 - 50 - 8 - 90 - 8 - 100, 37, 100, 300, true}));

  // avail 300 < C + T = 390: the lists shrink to their content (C = 206); 300 < 362, so
  // approval and progress go to the title's row.
  auto texts_down = docs::layout_header(item_header(444));
  EXPECT_TRUE(texts_down.texts_second_row);
  EXPECT_FALSE(texts_down.lists_second_row);
  EXPECT_EQ(texts_down.progress, (Box{380, 64, 50, 20, true}));
  EXPECT_EQ(texts_down.approval, (Box{282, 64, 90, 20, true}));
  EXPECT_EQ(texts_down.priority_list, (Box{350, 37, 80, 300, true}));
  EXPECT_EQ(texts_down.status_list, (Box{232, 37, 110, 300, true}));
  EXPECT_EQ(texts_down.title, (Box{14, 58, 260, 30, true}));

  // avail 150 < C = 206: the lists go to the second row as well.
  auto all_down = docs::layout_header(item_header(294));
  EXPECT_TRUE(all_down.lists_second_row);
  EXPECT_EQ(all_down.progress, (Box{230, 64, 50, 20, true}));
  EXPECT_EQ(all_down.approval, (Box{132, 64, 90, 20, true}));
  EXPECT_EQ(all_down.priority_list, (Box{44, 59, 80, 300, true}));
  EXPECT_EQ(all_down.status_list, (Box{-74, 59, 110, 300, true}));
  EXPECT_EQ(all_down.title.width, 0);  // 280 - 14 - 362 is negative
}

TEST(HeaderLayout, SpecShowsNoListsOrCaptions) {
  auto in = item_header(1000);
  in.is_spec = true;
  in.approval_width = 0;
  in.progress_width = 0;
  const auto out = docs::layout_header(in);
  EXPECT_FALSE(out.status_list.shown);
  EXPECT_FALSE(out.priority_list.shown);
  EXPECT_FALSE(out.status_caption.shown);
  EXPECT_FALSE(out.approval.shown);
  EXPECT_TRUE(out.title.shown);
  EXPECT_EQ(out.title.width, 972);
}

TEST(HeaderLayout, ScalesAt144Dpi) {
  auto in = item_header(1500);
  in.scale = &times_one_and_half;
  const auto out = docs::layout_header(in);
  EXPECT_EQ(out.id, (Box{21, 60, 100, 30, true}));
  EXPECT_EQ(out.progress.x, 1500 - 21 - 50);
  EXPECT_EQ(out.progress.y, 48 + 15);
}

TEST(PageRects, ContentRectAtSeveralDpis) {
  EXPECT_EQ(docs::content_rect(800, 600, false, nullptr), (docs::Rect{0, 0, 800, 600}));
  EXPECT_EQ(docs::content_rect(800, 600, true, nullptr), (docs::Rect{0, 130, 800, 569}));
  // 144 dpi: 48 + 102 + 45 at the top, 45 and one unscaled pixel at the bottom.
  EXPECT_EQ(docs::content_rect(1200, 900, true, &times_one_and_half), (docs::Rect{0, 195, 1200, 854}));
}

TEST(PageRects, SplitEditorWidth) {
  EXPECT_EQ(docs::split_editor_width(806, 0.5), 403);
  EXPECT_EQ(docs::split_editor_width(805, 0.5), 402);  // toward zero
  EXPECT_EQ(docs::split_editor_width(100, std::nan("")), 0);
  EXPECT_EQ(docs::split_editor_width(100, 1e12), 2147483647);
  EXPECT_EQ(docs::split_editor_width(100, -1e12), -2147483647 - 1);
}

docs::ActionBarInput bar(int width, bool icons) {
  docs::ActionBarInput in;
  in.bar_width = width;
  in.icon_font = icons;
  in.icon_width = icons ? 22 : 0;
  in.label_widths = {70, 60, 75, 62, 80, 90};
  in.expand_label_width = 70;
  return in;
}

TEST(ActionBar, ThreeLevelsWithAnIconFont) {
  // Labelled attach buttons: sum of (label + 22 + 20 + 4) = 437 + 6 * 46 = 713.
  EXPECT_EQ(docs::attach_buttons_width({70, 60, 75, 62, 80, 90}, 22, false, nullptr), 713);
  EXPECT_EQ(docs::attach_buttons_width({70, 60, 75, 62, 80, 90}, 22, true, nullptr), 6 * 38);
  // Expand Spec: 70 + 22 + 24 = 116; room = W - 28 - 116.
  const auto wide = docs::layout_action_bar(bar(857, true));  // room 713
  EXPECT_FALSE(wide.attach_compact);
  EXPECT_EQ(wide.expand, (Box{857 - 116 - 8, 4, 116, 24, true}));
  EXPECT_EQ(wide.separator, (Box{857 - 116 - 16, 7, 1, 18, true}));
  EXPECT_EQ(wide.attach[0], (Box{8, 4, 112, 24, true}));
  EXPECT_TRUE(wide.attach[5].shown);

  const auto icons_only = docs::layout_action_bar(bar(856, true));
  EXPECT_TRUE(icons_only.attach_compact);
  EXPECT_FALSE(icons_only.expand_compact);
  EXPECT_EQ(icons_only.attach[1], (Box{8 + 34 + 4, 4, 34, 24, true}));

  const auto all_icons = docs::layout_action_bar(bar(144 + 227, true));  // room 227 < 228
  EXPECT_TRUE(all_icons.expand_compact);
  EXPECT_EQ(all_icons.expand.width, 22 + 12 + 4);
  EXPECT_EQ(all_icons.expand.x, 371 - 38 - 8);
}

TEST(ActionBar, WithoutAnIconFontButtonsHideFromTheRight) {
  const auto out = docs::layout_action_bar(bar(400, false));
  EXPECT_FALSE(out.attach_compact);
  EXPECT_FALSE(out.expand_compact);
  // x_e = 400 - 94 - 8 = 298; a button shows while its right edge stays 12 before it.
  EXPECT_EQ(out.expand.x, 298);
  EXPECT_EQ(out.attach[0], (Box{8, 4, 90, 24, true}));
  EXPECT_EQ(out.attach[1], (Box{102, 4, 80, 24, true}));
  EXPECT_EQ(out.attach[2], (Box{186, 4, 95, 24, true}));  // 281 <= 286
  EXPECT_EQ(out.attach[3], (Box{285, 4, 82, 24, false}));
  EXPECT_FALSE(out.attach[5].shown);
}

TEST(PageTabs, Captions) {
  EXPECT_EQ(docs::page_tab_captions(false, 3), (std::vector<std::string>{"Item", "Attachments (3)"}));
  EXPECT_EQ(docs::page_tab_captions(true, 0), (std::vector<std::string>{"Spec", "Attachments"}));
}

}  // namespace
