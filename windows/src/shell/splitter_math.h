// The splitters' arithmetic without the window system: what a drag position of each
// splitter means for the stored widths, the editor/preview split and the composer
// height, and how a value set through UI Automation becomes a height request.
#pragma once

#include <cstdint>

namespace shell {

inline constexpr int SPLITTER_SIDEBAR = 190;
inline constexpr int SPLITTER_LIST = 191;
inline constexpr int SPLITTER_ASSISTANT = 192;
inline constexpr int SPLITTER_PREVIEW = 193;
inline constexpr int SPLITTER_COMPOSER = 194;

inline constexpr std::int32_t COMPOSER_MIN = 56;
inline constexpr std::int32_t COMPOSER_DEFAULT = 120;
inline constexpr std::int32_t COMPOSER_NUDGE = 10;
inline constexpr double SPLIT_MIN = 0.15;
inline constexpr double SPLIT_MAX = 0.85;

// 56 .. max(maximum, 56).
[[nodiscard]] std::int32_t clamp_composer_height(std::int64_t value, std::int32_t maximum) noexcept;

// Splitter 190: the sidebar width at 96 dpi for a drag position (device pixels).
[[nodiscard]] std::int32_t sidebar_width_for(std::int32_t pos, std::uint32_t dpi) noexcept;
// Splitter 191: the list width at 96 dpi; `sidebar_window_width` is the sidebar panel's width.
[[nodiscard]] std::int32_t list_width_for(std::int32_t pos, std::int32_t sidebar_window_width,
                                          std::uint32_t dpi) noexcept;
// Splitter 192: the assistant width at 96 dpi; `client_right` is the main window client's right edge.
[[nodiscard]] std::int32_t assistant_width_for(std::int32_t pos, std::int32_t client_right, std::uint32_t dpi) noexcept;
// Splitter 193: the editor's share of the page between `left` and `right`, 0.15 .. 0.85.
[[nodiscard]] double split_fraction_for(std::int32_t pos, std::int32_t left, std::int32_t right) noexcept;
// Splitter 194: the composer height at 96 dpi for a drag position in the assistant panel
// whose client bottom is `panel_bottom`, clamped to 56 .. max(composer_max, 56).
[[nodiscard]] std::int32_t composer_height_for(std::int32_t pos, std::int32_t panel_bottom, std::uint32_t dpi,
                                               std::int32_t composer_max) noexcept;

// A value set through UI Automation as the height to request: rounded half away from
// zero, NaN and negatives 0, capped at INT32_MAX.
[[nodiscard]] std::int32_t requested_height(double value) noexcept;

}  // namespace shell
