/*
 * Checks a stored window rectangle and, if it passes, writes it into the main window's placement
 * without showing the window.
 */
#include "windows/src/shell/placement.h"

#include <limits>

namespace shell {

std::optional<RECT> usable_window_rect(const std::optional<Prefs::WindowRect>& window) {
  if (!window) return std::nullopt;
  const auto [x, y, width, height] = *window;
  if (width < 201 || height < 201) return std::nullopt;
  // Added in 64 bits because the sum can pass LONG's range: x 2147483600 with width 800 gives
  // 2147484400, which is refused.
  const std::int64_t right = std::int64_t{x} + width;
  const std::int64_t bottom = std::int64_t{y} + height;
  if (right > std::numeric_limits<LONG>::max() || bottom > std::numeric_limits<LONG>::max()) return std::nullopt;
  return RECT{x, y, static_cast<LONG>(right), static_cast<LONG>(bottom)};
}

void restore_placement(HWND main, const std::optional<Prefs::WindowRect>& window) {
  const auto rect = usable_window_rect(window);
  if (!rect) return;
  if (::MonitorFromRect(&*rect, MONITOR_DEFAULTTONULL) == nullptr) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  // Reading the current placement first keeps the fields that aren't set below.
  if (!::GetWindowPlacement(main, &placement)) return;
  placement.flags = 0;
  placement.showCmd = SW_HIDE;  // shown later, normal or maximised
  placement.rcNormalPosition = *rect;
  ::SetWindowPlacement(main, &placement);
}

}  // namespace shell
