// The documents area's rules that need no window: line ends, tab captions, which
// document goes when too many are open, which one is current after a close, the
// `updated` stamp spliced into a text in UTF-16 units, the header's texts and
// arrangement, and the document page's rectangles and action-bar compaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/repo/frontmatter.h"

namespace docs {

// ---- line ends

// Every CR LF pair as one LF; a lone CR stays.
[[nodiscard]] std::string to_lf_line_endings(std::string_view text);
// Every LF as CR LF (the text holds LF line ends only).
[[nodiscard]] std::string to_crlf_line_endings(std::string_view text);
[[nodiscard]] bool has_crlf(std::string_view text) noexcept;

// ---- tabs

// A tab's caption: cut to 27 scalar values and "…" from 29 on, then " •" when dirty.
[[nodiscard]] std::string tab_caption(std::string_view name, bool dirty);

// With `dirty` the flags of the documents in tab order after a new one was appended
// (the last), the index to discard to keep twelve open, or none.
[[nodiscard]] std::optional<std::size_t> eviction_index(const std::vector<bool>& dirty);

// The current index after document `closed` was removed from a list that now holds
// `remaining` documents (at least one), given the current index before the close.
[[nodiscard]] std::size_t index_after_close(std::optional<std::size_t> current, std::size_t closed,
                                            std::size_t remaining) noexcept;

// ---- the `updated` stamp

// The text with the stamp's line replaced, counting in UTF-16 units (start and end
// clamped to the text); unpaired surrogates become U+FFFD.
[[nodiscard]] std::string apply_stamp(std::string_view text, const frontmatter::StampEdit& edit);

struct Selection {
  std::int32_t start = 0;
  std::int32_t end = 0;
  friend bool operator==(const Selection&, const Selection&) = default;
};
// The selection after the stamp's line changed length: an end after the edit's start moves.
[[nodiscard]] Selection shift_selection(Selection selection, const frontmatter::StampEdit& edit) noexcept;

// ---- the header

[[nodiscard]] std::string id_text(std::string_view id, std::string_view type_word);
[[nodiscard]] std::string approval_text(bool approved, std::string_view approved_on);
[[nodiscard]] std::string progress_text(std::uint32_t ticked, std::uint32_t total, std::uint32_t attachments);

// What the header's layout is given (pixels, already scaled) and where things go.
struct HeaderInput {
  int panel_width = 0;
  int id_width = 0;  // text width + 6, or 0
  int approval_width = 0;
  int progress_width = 0;
  int status_caption_width = 0;
  int priority_caption_width = 0;
  int status_list_width = 0;  // 118 scaled, 0 for the spec
  int priority_list_width = 0;
  int status_content_width = 0;  // widest entry + 34 scaled
  int priority_content_width = 0;
  bool is_spec = false;
  int (*scale)(int) = nullptr;  // pixels at 96 dpi to the current DPI; none: unscaled
};
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool shown = false;
  friend bool operator==(const Box&, const Box&) = default;
};
struct HeaderLayout {
  Box id, title, status_caption, status_list, priority_caption, priority_list, approval, progress;
  bool captions_shown = false;
  bool texts_second_row = false;
  bool lists_second_row = false;
};
[[nodiscard]] HeaderLayout layout_header(const HeaderInput& in);

// ---- the document page

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
// The page area inside a panel of the given size.
[[nodiscard]] Rect content_rect(int width, int height, bool has_document, int (*scale)(int));
// The editor's width in Split view: page width times the fraction, toward zero, held in 32 bits.
[[nodiscard]] int split_editor_width(int page_width, double fraction) noexcept;

// The action bar: which labels show and where the Expand Spec button goes.
struct ActionBarInput {
  int bar_width = 0;
  int icon_width = 0;  // 22 scaled with an icon font, else 0
  bool icon_font = false;
  std::vector<int> label_widths;  // the six attach labels in the UI font
  int expand_label_width = 0;
  int (*scale)(int) = nullptr;
};
struct ActionBarLayout {
  bool attach_compact = false;
  bool expand_compact = false;
  Box expand;
  Box separator;
  std::vector<Box> attach;
};
[[nodiscard]] int attach_buttons_width(const std::vector<int>& label_widths, int icon_width, bool compact,
                                       int (*scale)(int));
[[nodiscard]] ActionBarLayout layout_action_bar(const ActionBarInput& in);

// The page tabs' captions.
[[nodiscard]] std::vector<std::string> page_tab_captions(bool is_spec, std::size_t attachments);

}  // namespace docs
