// Recolouring by difference. Every select-and-format message costs the control real
// time, so the editor remembers what it last showed as runs of one final look each,
// and after an edit restyles only where the new runs differ from those: the text
// before and after the edited stretch keeps its formats (shifted by the edit's change
// of length), the edited stretch itself is unknown (the control gave typed or pasted
// text a format of its own choosing), and a change that recolours everything after it
// (a code fence opened or closed) shows up as a difference there.
//
// A character's final look is what applying the spans in order over the base format
// gives it: colour and the four effects from the last span that covers it, the
// background from the last code or diagram span that covers it, else the base's.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "core/src/text/highlight.h"
#include "windows/src/editor/editor_rules.h"

namespace editor {

// A stretch [start, end) of UTF-16 units with one look. A run that isn't `known` holds
// text whose format the control chose; it never equals a wanted run.
struct Run {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  StyleLook look;
  bool known = true;
  friend bool operator==(const Run&, const Run&) = default;
};

struct Range {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

inline constexpr std::uint32_t NO_EDIT = std::numeric_limits<std::uint32_t>::max();

// The look of text no span covers.
[[nodiscard]] StyleLook base_look(const PaletteColors& palette);

// The final looks of a text of `length` units under `spans`, as adjacent runs covering
// [0, length) with neighbours of equal look merged.
[[nodiscard]] std::vector<Run> flatten(std::span<const highlight::StyleSpan> spans, std::uint32_t length, bool dark,
                                       const PaletteColors& palette);

// Where an edit may have changed text between two versions: the units before `start`
// and the last `length - end` units are the same characters in both. `head` is the
// lowest position an edit was seen to start at and `tail` the shortest distance seen
// from an edit's end to the end of the text (NO_EDIT when none was seen): an edit that
// put back the same characters is only known by them. A lone insertion or deletion
// inside a repeated stretch could have happened anywhere in it, so `start` goes back
// to the first place it could have.
struct EditExtent {
  std::uint32_t start = 0;
  std::uint32_t old_end = 0;
  std::uint32_t new_end = 0;
  friend bool operator==(const EditExtent&, const EditExtent&) = default;
};
[[nodiscard]] EditExtent edit_extent(std::u16string_view before, std::u16string_view after,
                                     std::uint32_t head = NO_EDIT, std::uint32_t tail = NO_EDIT);

// The runs of the old text carried across an edit: those before it kept, those after
// it moved by the change of length, the edited stretch unknown.
[[nodiscard]] std::vector<Run> shift_runs(std::span<const Run> shown, EditExtent edit);

// The stretches where `shown` is unknown or differs from `wanted`, merged where they
// touch; past the end of `shown` everything counts as unknown.
[[nodiscard]] std::vector<Range> differences(std::span<const Run> shown, std::span<const Run> wanted);

// The order to restyle in: the parts inside `visible` first, then those after it, then
// those before it.
[[nodiscard]] std::vector<Range> visible_first(std::span<const Range> ranges, Range visible);

// The runs cut to [range.start, range.end).
[[nodiscard]] std::vector<Run> runs_within(std::span<const Run> runs, Range range);

// `shown` with the stretches of `applied` (sorted, apart) taken from `wanted`.
[[nodiscard]] std::vector<Run> overlay(std::span<const Run> shown, std::span<const Run> wanted,
                                       std::span<const Range> applied);

}  // namespace editor
