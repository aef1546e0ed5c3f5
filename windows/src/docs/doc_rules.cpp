/*
 * Pure calculations over strings, flags and pixel widths: each result comes from the arguments
 * alone, and no state is kept between calls. The layout functions pass their own constants through
 * the caller's scale function, while the widths they are given are used as they come, so the two
 * must not be scaled twice. The stamp is handled in two halves, one for the text and one for the
 * selection, which agree only when given the same edit.
 */
#include "windows/src/docs/doc_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"

namespace docs {
namespace {

int scaled(int (*scale)(int), int px) {
  return scale != nullptr ? scale(px) : px;
}

}  // namespace

std::string to_lf_line_endings(std::string_view text) {
  return util::crlf_to_lf(text);
}

std::string to_crlf_line_endings(std::string_view text) {
  std::string out;
  // Room for one line end in every 16 bytes; a text with shorter lines just makes the string grow.
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // The character before isn't looked at, so a CR LF already in the text would come out as CR CR
    // LF.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool has_crlf(std::string_view text) noexcept {
  return text.find("\r\n") != std::string_view::npos;
}

std::string tab_caption(std::string_view name, bool dirty) {
  std::size_t count = 0;
  std::size_t cut = 0;  // byte offset after the 27th scalar value
  for (std::size_t pos = 0; pos < name.size();) {
    (void)unicode::next_char(name, pos);
    ++count;
    if (count == 27) cut = pos;
  }
  // A name of 28 stays whole, because cutting it to 27 plus the ellipsis would save nothing; one
  // of 29 comes out as 28. `cut` is a byte offset taken between characters, so no multi-byte
  // sequence is split.
  std::string caption = count >= 29 ? std::string(name.substr(0, cut)) + "\u2026" : std::string(name);
  if (dirty) caption += " \u2022";
  return caption;
}

// Picks the leftmost clean document. With 13 flags of which 0 and 1 are dirty, the answer is 2.
// When all the older ones are dirty nothing goes, so the list can grow past twelve.
std::optional<std::size_t> eviction_index(const std::vector<bool>& dirty) {
  // Twelve or more before the append: thirteen or more now.
  if (dirty.size() < 13) return std::nullopt;
  for (std::size_t i = 0; i < dirty.size(); ++i) {
    if (!dirty[i]) {
      if (i + 1 == dirty.size()) return std::nullopt;  // never the new document
      return i;
    }
  }
  return std::nullopt;
}

std::size_t index_after_close(std::optional<std::size_t> current, std::size_t closed, std::size_t remaining) noexcept {
  if (!current) return 0;
  if (*current > closed) return *current - 1;
  // The document that slid into the gap becomes current, or the new last one: closing index 2 of
  // three gives min(2, 1) = 1. The subtraction is unsigned, so an empty list must be handled
  // before the call.
  if (*current == closed) return std::min(closed, remaining - 1);
  return *current;
}

std::string apply_stamp(std::string_view text, const frontmatter::StampEdit& edit) {
  // The edit's offsets count UTF-16 units, not bytes, so the text is widened before it is cut.
  const std::u16string wide = unicode::utf8_to_utf16(text);
  const std::size_t start = std::min(edit.start, wide.size());
  const std::size_t end = std::min(edit.start + edit.length, wide.size());
  std::u16string out = wide.substr(0, start);
  out += unicode::utf8_to_utf16(edit.line);
  out += wide.substr(std::max(end, start));
  return unicode::utf16_to_utf8(out);
}

Selection shift_selection(Selection selection, const frontmatter::StampEdit& edit) noexcept {
  const auto delta = static_cast<std::int64_t>(unicode::utf16_len(edit.line)) - static_cast<std::int64_t>(edit.length);
  const auto start = static_cast<std::int64_t>(edit.start);
  const auto move = [&](std::int32_t at) {
    // With an edit at 10 that replaces 20 units by 22, a position of 40 becomes 42 and one of 10
    // stays. A shorter line can push a position inside it below zero, hence the clamp.
    if (start < at) return static_cast<std::int32_t>(std::max<std::int64_t>(0, at + delta));
    return at;
  };
  return {move(selection.start), move(selection.end)};
}

std::string id_text(std::string_view id, std::string_view type_word) {
  return std::string(id) + "  \u00b7  " + std::string(type_word);
}

std::string approval_text(bool approved, std::string_view approved_on) {
  if (!approved) return "Not approved";
  if (approved_on.empty()) return "\u2713 Approved";
  return "\u2713 Approved " + std::string(approved_on);
}

std::string progress_text(std::uint32_t ticked, std::uint32_t total, std::uint32_t attachments) {
  std::string text;
  if (total > 0) text = "\u2611 " + std::to_string(ticked) + "/" + std::to_string(total);
  if (attachments > 0) text += "  \U0001F4CE " + std::to_string(attachments);
  return text;
}

// Works in three stages: settle the widths, decide what wraps to the second row, then place boxes
// from the right edge leftwards.
HeaderLayout layout_header(const HeaderInput& in) {
  const auto s = [&](int px) { return scaled(in.scale, px); };
  const int y0 = s(32);
  const int g = s(8);
  // Each positive width brings one gap, as `put` leaves one beside each box it places: with a gap
  // of 8, {50, 0, 70} gives 136.
  const auto span = [&](std::initializer_list<int> widths) {
    int total = 0;
    for (int w : widths) {
      if (w > 0) total += w + g;
    }
    return total;
  };
  int status_w = in.is_spec ? 0 : in.status_list_width;
  int priority_w = in.is_spec ? 0 : in.priority_list_width;
  const int status_cap = in.is_spec ? 0 : in.status_caption_width;
  const int priority_cap = in.is_spec ? 0 : in.priority_caption_width;

  const int R = in.panel_width - s(14);
  const int avail = R - (s(14) + in.id_width + s(16));
  const int T = span({in.progress_width, in.approval_width});
  int C = span({status_w, priority_w});
  const int K = span({status_cap, priority_cap});
  // The lists shrink to their content before anything wraps. Captions aren't counted, since they
  // are given up first.
  if (!in.is_spec && avail < C + T) {
    status_w = std::min(status_w, in.status_content_width);
    priority_w = std::min(priority_w, in.priority_content_width);
    C = span({status_w, priority_w});
  }

  HeaderLayout out;
  // With avail 300, K 90, C 200 and T 150, the captions go (440), the texts wrap (350), and the
  // lists stay in the first row (200).
  out.captions_shown = avail >= K + C + T;
  if (!out.captions_shown && avail < C + T) {
    out.texts_second_row = true;
    out.lists_second_row = avail < C;
  }
  // The title shares its height with the second row, so it gives up the width that row takes.
  const int cut = out.texts_second_row ? T + (out.lists_second_row ? C : 0) : 0;

  out.id = {s(14), y0 + s(8), in.id_width, s(20), true};
  out.title = {s(14), y0 + s(26), std::max(0, R - s(14) - cut), s(30), true};

  int row1 = R;
  int row2 = R;
  const auto put = [&](Box& box, int width, bool second_row, bool is_list, bool shown) {
    box.width = width;
    box.height = is_list ? s(300) : s(20);
    box.shown = shown;
    // A hidden or empty box keeps its size but leaves the cursor alone, so no hole appears in the
    // row.
    if (!shown || width <= 0) return;
    int& cursor = second_row ? row2 : row1;
    box.x = cursor - width;
    box.y = second_row ? (is_list ? y0 + s(27) : y0 + s(32)) : (is_list ? y0 + s(5) : y0 + s(10));
    cursor = box.x - g;
  };
  // The order of these calls is the order from right to left. Unscaled, a panel of 1000 starts at
  // 986; a progress text 60 wide lands at 926 and the next box ends at 918.
  put(out.progress, in.progress_width, out.texts_second_row, false, in.progress_width > 0);
  put(out.approval, in.approval_width, out.texts_second_row, false, in.approval_width > 0);
  put(out.priority_list, priority_w, out.lists_second_row, true, !in.is_spec);
  put(out.priority_caption, priority_cap, out.lists_second_row, false, !in.is_spec && out.captions_shown);
  put(out.status_list, status_w, out.lists_second_row, true, !in.is_spec);
  put(out.status_caption, status_cap, out.lists_second_row, false, !in.is_spec && out.captions_shown);
  return out;
}

Rect content_rect(int width, int height, bool has_document, int (*scale)(int)) {
  Rect r{0, 0, width, height};
  if (has_document) {
    // Each part is scaled separately, so rounding can differ from scaling the sum of 130.
    r.top = scaled(scale, 32) + scaled(scale, 68) + scaled(scale, 30);
    r.bottom = height - scaled(scale, 30) - 1;
  }
  return r;
}

int split_editor_width(int page_width, double fraction) noexcept {
  const double product = static_cast<double>(page_width) * fraction;
  // NaN fails both comparisons below, and converting it or an out-of-range double to int is
  // undefined.
  if (std::isnan(product)) return 0;
  const double truncated = std::trunc(product);
  if (truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<int>(truncated);
}

int attach_buttons_width(const std::vector<int>& label_widths, int icon_width, bool compact, int (*scale)(int)) {
  int total = 0;
  for (int label : label_widths) {
    // For an unscaled icon of 22 and a label of 60, a button takes 102, or 34 when compact, plus a
    // gap of 4 that is counted after the last one too.
    const int width = compact ? icon_width + scaled(scale, 12) : label + icon_width + scaled(scale, 20);
    total += width + scaled(scale, 4);
  }
  return total;
}

ActionBarLayout layout_action_bar(const ActionBarInput& in) {
  const auto s = [&](int px) { return scaled(in.scale, px); };
  const int i = in.icon_font ? in.icon_width : 0;
  const int y = s(3) + 1;
  ActionBarLayout out;
  int x_w = in.expand_label_width + i + s(24);
  // Without the icon font a button would have nothing left to show, so labels stay. The attach
  // buttons give up theirs first, and the expand button only if that isn't enough.
  if (in.icon_font) {
    const int room = in.bar_width - s(8) - s(12) - s(8) - x_w;
    if (attach_buttons_width(in.label_widths, i, false, in.scale) > room) {
      out.attach_compact = true;
      if (attach_buttons_width(in.label_widths, i, true, in.scale) > room) {
        out.expand_compact = true;
        x_w = (i + s(12)) + s(4);
      }
    }
  }
  int x_e = in.bar_width - x_w - s(8);
  if (x_e < 1) x_e = 0;
  out.expand = {x_e, y, x_w, s(24), true};
  out.separator = {x_e - s(8), y + s(3), 1, s(24) - s(6), true};
  int x = s(8);
  for (int label : in.label_widths) {
    const int width = out.attach_compact ? i + s(12) : label + i + s(20);
    // Buttons that would come within 12 scaled pixels of the expand button are hidden. `x`
    // advances regardless, so those after a hidden one are hidden too.
    const bool shown = x + width <= x_e - s(12);
    out.attach.push_back({x, y, width, s(24), shown});
    x += width + s(4);
  }
  return out;
}

std::vector<std::string> page_tab_captions(bool is_spec, std::size_t attachments) {
  return {is_spec ? "Spec" : "Item",
          attachments > 0 ? "Attachments (" + std::to_string(attachments) + ")" : std::string("Attachments")};
}

}  // namespace docs
