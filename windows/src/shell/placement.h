// Where the main window opens: the stored normal rectangle when it is usable.
//
// The stored rectangle is GetWindowPlacement's rcNormalPosition, which is in
// workspace coordinates (the work area's corner is 0, 0). Creating the window at it
// as if it were in screen coordinates moves the window by the taskbar's size on
// every start when the taskbar sits at the top or the left, so it is put back with
// SetWindowPlacement, which reads the same coordinates. A rectangle that lies on no
// monitor (one was unplugged) is not used: the window opens at the default place.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "windows/src/settings/prefs.h"

namespace shell {

// The stored rectangle as left, top, right, bottom when both sides exceed 200 pixels
// and the corners fit in 32 bits; none otherwise.
[[nodiscard]] std::optional<RECT> usable_window_rect(const std::optional<Prefs::WindowRect>& window);

// Puts the hidden main window at the stored rectangle, when usable and on a monitor.
void restore_placement(HWND main, const std::optional<Prefs::WindowRect>& window);

}  // namespace shell
