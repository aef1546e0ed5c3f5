/*
 * Works out which stretches of the text must be recoloured, using sorted, non-overlapping runs of
 * looks over half-open UTF-16 ranges. flatten turns overlapping highlighter spans into the wanted
 * runs, while edit_extent and shift_runs carry the runs already shown across an edit. differences
 * compares the two lists, visible_first puts the resulting ranges in painting order, and overlay
 * merges what was painted back into the shown runs. No state is kept here between calls, so the
 * caller holds the shown runs.
 */
#include "windows/src/editor/recolour.h"

#include <algorithm>
#include <numeric>
#include <queue>

namespace editor {
namespace {

// Must name the same styles to which style_look gives a background. flatten replaces the
// background with the one found through this test, so a style missing here would lose its own.
bool has_background(highlight::MarkdownStyle style) {
  return style == highlight::MarkdownStyle::InlineCode || style == highlight::MarkdownStyle::CodeBlock ||
         style == highlight::MarkdownStyle::DiagramBlock;
}

// An unknown run equals nothing, not even another unknown run, so it is never joined to a
// neighbour and differences reports it wherever a wanted run covers it.
bool same(const Run& a, const Run& b) {
  return a.known && b.known && a.look == b.look;
}

// Appends a run, joining it to the last one when they touch and look the same.
void push(std::vector<Run>& out, Run run) {
  if (run.start >= run.end) return;
  if (!out.empty() && out.back().end == run.start && same(out.back(), run)) {
    out.back().end = run.end;
    return;
  }
  out.push_back(run);
}

// Ranges must arrive in order of their start. Touching or overlapping ones merge: [0, 4) followed
// by [4, 7) becomes [0, 7).
void push(std::vector<Range>& out, Range range) {
  if (range.start >= range.end) return;
  if (!out.empty() && out.back().end >= range.start) {
    out.back().end = std::max(out.back().end, range.end);
    return;
  }
  out.push_back(range);
}

// Appends the parts of `runs` (sorted, apart) that lie in [from, to).
void append_within(std::vector<Run>& out, std::span<const Run> runs, std::uint32_t from, std::uint32_t to) {
  if (from >= to) return;
  // Finds the first run that ends after `from`; a run ending exactly there has nothing inside. The
  // binary search relies on the ends ascending. For runs [0, 4) and [4, 9) with `from` 4, it lands
  // on the second.
  auto it = std::upper_bound(runs.begin(), runs.end(), from, [](std::uint32_t p, const Run& r) { return p < r.end; });
  for (; it != runs.end() && it->start < to; ++it) {
    Run cut = *it;
    cut.start = std::max(cut.start, from);
    cut.end = std::min(cut.end, to);
    push(out, cut);
  }
}

}  // namespace

StyleLook base_look(const PaletteColors& palette) {
  StyleLook look;
  look.color = palette.text;
  return look;
}

// Sweeps over the points where a span starts or ends, since the look cannot change between two of
// them. The result covers [0, length) without gaps. For a CodeBlock span [0, 10) followed in the
// list by a Strong span [4, 6), the middle run takes the bold and colour of Strong but keeps the
// code background.
std::vector<Run> flatten(std::span<const highlight::StyleSpan> spans, std::uint32_t length, bool dark,
                         const PaletteColors& palette) {
  std::vector<Run> out;
  if (length == 0) return out;
  const StyleLook base = base_look(palette);
  // Span i overrides every span before it in the list, so the winner at a point is the
  // covering span of the highest index (and, for the background, the covering code or
  // diagram span of the highest index).
  std::vector<std::uint32_t> order(spans.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return spans[a].start_utf16 < spans[b].start_utf16; });
  std::vector<std::uint32_t> points{0, length};
  for (const auto& s : spans) {
    points.push_back(std::min(s.start_utf16, length));
    points.push_back(std::min(s.end_utf16, length));
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());

  // Both heaps keep the highest span index on top. Ended spans are removed only once they reach
  // the top, as one buried under a live span cannot affect the result.
  std::priority_queue<std::uint32_t> any;
  std::priority_queue<std::uint32_t> backed;
  std::size_t next = 0;
  auto end_of = [&](std::uint32_t i) { return std::min(spans[i].end_utf16, length); };
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const std::uint32_t x = points[k];
    for (; next < order.size() && spans[order[next]].start_utf16 <= x; ++next) {
      const std::uint32_t i = order[next];
      // Skips spans that are empty, which cover no character.
      if (end_of(i) <= x) continue;
      any.push(i);
      if (has_background(spans[i].markdown_style())) backed.push(i);
    }
    while (!any.empty() && end_of(any.top()) <= x) any.pop();
    while (!backed.empty() && end_of(backed.top()) <= x) backed.pop();
    StyleLook look = any.empty() ? base : style_look(spans[any.top()].markdown_style(), dark, palette);
    // Overrides the winner's own background, so a style without one does not punch a hole in the
    // code block around it.
    look.background =
        backed.empty() ? std::nullopt : style_look(spans[backed.top()].markdown_style(), dark, palette).background;
    push(out, Run{x, points[k + 1], look, true});
  }
  return out;
}

// Finds the stretch an edit replaced: [start, old_end) before and [start, new_end) after. `head`
// and `tail` cap how much of the common beginning and end may count as untouched, so smaller
// values widen the extent.
EditExtent edit_extent(std::u16string_view before, std::u16string_view after, std::uint32_t head, std::uint32_t tail) {
  const auto m = static_cast<std::uint32_t>(before.size());
  const auto n = static_cast<std::uint32_t>(after.size());
  const std::uint32_t shorter = std::min(m, n);
  std::uint32_t prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  std::uint32_t suffix_all = 0;
  while (suffix_all < shorter && before[m - 1 - suffix_all] == after[n - 1 - suffix_all]) ++suffix_all;
  std::uint32_t start = std::min(prefix, head);
  std::uint32_t kept_tail = std::min(suffix_all, tail);
  if (m != n) {
    // A lone insertion or deletion: it could have started anywhere the repeated
    // stretch allows, and ended as late as the prefix reaches.
    start = std::min(start, shorter - suffix_all);
    kept_tail = std::min(kept_tail, shorter - prefix);
  } else {
    // Equal lengths: the texts differ inside [prefix, n - suffix) or not at all.
    kept_tail = std::min(kept_tail, n - start);
  }
  return EditExtent{start, m - kept_tail, n - kept_tail};
}

std::vector<Run> shift_runs(std::span<const Run> shown, EditExtent edit) {
  std::vector<Run> out;
  append_within(out, shown, 0, edit.start);
  // Inserted text has no known look yet, so it is marked unknown and will be painted. A pure
  // deletion adds no run here, and the two sides may join.
  if (edit.new_end > edit.start) push(out, Run{edit.start, edit.new_end, StyleLook{}, false});
  const std::uint32_t old_length = shown.empty() ? 0 : shown.back().end;
  std::vector<Run> after;
  append_within(after, shown, edit.old_end, old_length);
  for (Run r : after) {
    // Subtracting first cannot wrap, because append_within has cut these runs to begin at old_end
    // or later. With old_end 2 and new_end 3, a run [2, 5) moves to [3, 6).
    r.start = r.start - edit.old_end + edit.new_end;
    r.end = r.end - edit.old_end + edit.new_end;
    push(out, r);
  }
  return out;
}

// Walks both lists once; `s` never moves back, so both must be sorted. Shown runs beyond the last
// wanted one are not reported.
std::vector<Range> differences(std::span<const Run> shown, std::span<const Run> wanted) {
  std::vector<Range> out;
  std::size_t s = 0;
  for (const Run& w : wanted) {
    std::uint32_t x = w.start;
    while (x < w.end) {
      while (s < shown.size() && shown[s].end <= x) ++s;
      if (s == shown.size() || shown[s].start > x) {
        // Nothing known here (or a gap up to the next known run).
        const std::uint32_t to = s == shown.size() ? w.end : std::min(w.end, shown[s].start);
        push(out, Range{x, to});
        x = to;
        continue;
      }
      const std::uint32_t to = std::min(w.end, shown[s].end);
      if (!same(shown[s], w)) push(out, Range{x, to});
      x = to;
    }
  }
  return out;
}

// Splits each range at the edges of the visible part, then puts the text below it before the text
// above. With [40, 60) visible, [0, 100) becomes [40, 60), [60, 100), [0, 40), so the result is
// not in text order.
std::vector<Range> visible_first(std::span<const Range> ranges, Range visible) {
  std::vector<Range> inside, later, earlier;
  for (const Range& r : ranges) {
    const Range in{std::max(r.start, visible.start), std::min(r.end, visible.end)};
    if (in.start < in.end) inside.push_back(in);
    const Range after{std::max(r.start, visible.end), r.end};
    if (after.start < after.end) later.push_back(after);
    const Range before{r.start, std::min(r.end, visible.start)};
    if (before.start < before.end) earlier.push_back(before);
  }
  inside.insert(inside.end(), later.begin(), later.end());
  inside.insert(inside.end(), earlier.begin(), earlier.end());
  return inside;
}

// The runs are clipped to the range but keep their positions in the whole text.
std::vector<Run> runs_within(std::span<const Run> runs, Range range) {
  std::vector<Run> out;
  append_within(out, runs, range.start, range.end);
  return out;
}

// `applied` must be in ascending order, unlike the output of visible_first, or the runs would come
// out unsorted. Inside the applied ranges the wanted runs are taken, elsewhere the shown ones,
// unknown runs included, so unpainted stretches still count as different next time.
std::vector<Run> overlay(std::span<const Run> shown, std::span<const Run> wanted, std::span<const Range> applied) {
  std::vector<Run> out;
  std::uint32_t at = 0;
  for (const Range& r : applied) {
    append_within(out, shown, at, r.start);
    append_within(out, wanted, r.start, r.end);
    at = std::max(at, r.end);
  }
  const std::uint32_t end = std::max(shown.empty() ? 0u : shown.back().end, wanted.empty() ? 0u : wanted.back().end);
  append_within(out, shown, at, end);
  return out;
}

}  // namespace editor
