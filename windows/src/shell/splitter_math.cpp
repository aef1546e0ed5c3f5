/*
 * Converts splitter positions in device pixels into sizes at 96 dpi, and the preview splitter's
 * into a fraction of the width. Differences are taken in 64 bits and limited before they are
 * narrowed, so extreme positions give an end of the range instead of overflowing. The composer's
 * height has one shared clamp, used for drags here and for nudges by the pump.
 */
#include "windows/src/shell/splitter_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "windows/src/theme/palette.h"

namespace shell {
namespace {

// Device pixels back to pixels at 96 dpi, truncated toward zero.
std::int32_t to_96(std::int64_t px, std::int64_t dpi) noexcept {
  // Guards the division against a dpi of 0.
  if (dpi < 1) dpi = 1;
  // For example, 300 pixels at 144 dpi give 300 * 96 / 144 = 200.
  const std::int64_t v = px * 96 / dpi;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::int32_t clamp_composer_height(std::int64_t value, std::int32_t maximum) noexcept {
  // A maximum below the minimum is raised to it, so the range is never inverted and the minimum
  // wins.
  const std::int32_t m = maximum < COMPOSER_MIN + 1 ? COMPOSER_MIN : maximum;
  if (value < COMPOSER_MIN) return COMPOSER_MIN;
  if (value > m) return m;
  return static_cast<std::int32_t>(value);
}

std::int32_t sidebar_width_for(std::int32_t pos, std::uint32_t dpi) noexcept {
  return to_96(std::max<std::int64_t>(pos, 0), dpi);
}

std::int32_t list_width_for(std::int32_t pos, std::int32_t sidebar_window_width, std::uint32_t dpi) noexcept {
  const std::int64_t v = std::int64_t{pos} - sidebar_window_width - theme::scale_for_dpi(6, dpi);
  return to_96(std::max<std::int64_t>(v, 0), dpi);
}

std::int32_t assistant_width_for(std::int32_t pos, std::int32_t client_right, std::uint32_t dpi) noexcept {
  // Measured from the right edge, so moving the splitter left widens the panel.
  const std::int64_t v = std::int64_t{client_right} - (std::int64_t{pos} + theme::scale_for_dpi(6, dpi));
  return to_96(std::max<std::int64_t>(v, 0), dpi);
}

double split_fraction_for(std::int32_t pos, std::int32_t left, std::int32_t right) noexcept {
  std::int64_t width = std::int64_t{right} - left;
  // An empty or inverted area counts as 1 wide, which avoids dividing by zero.
  if (width < 2) width = 1;
  // With left 200, right 1000 and pos 600 this is 400 / 800 = 0.5.
  const double f = static_cast<double>(std::int64_t{pos} - left) / static_cast<double>(width);
  if (f < SPLIT_MIN) return SPLIT_MIN;
  if (f > SPLIT_MAX) return SPLIT_MAX;
  return f;
}

std::int32_t composer_height_for(std::int32_t pos, std::int32_t panel_bottom, std::uint32_t dpi,
                                 std::int32_t composer_max) noexcept {
  const auto s = [dpi](int px) { return std::int64_t{theme::scale_for_dpi(px, dpi)}; };
  // The fixed heights add up to 72 before scaling. If scaling leaves them as they are at 96 dpi,
  // pos 600 and a bottom of 800 give 800 - 672 = 128.
  const std::int64_t above = s(18) + s(6) + s(2) + s(10) + s(30) + s(6) + pos;
  const std::int64_t d = dpi < 2 ? 1 : dpi;
  const std::int64_t h = (std::int64_t{panel_bottom} - above) * 96 / d;
  return clamp_composer_height(h, composer_max);
}

std::int32_t requested_height(double value) noexcept {
  if (std::isnan(value) || value <= 0) return 0;
  const double r = std::round(value);  // halves away from zero
  // Checked before the cast, since converting a double beyond the integer's range is undefined.
  // Infinity ends here too.
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

}  // namespace shell
