// The rebar with its one toolbar: creation from the toolbar table, the band, the
// icon image lists, and the dark painting of its buttons.
#pragma once

#include <windows.h>

#include <commctrl.h>

namespace shell {

struct Toolbar {
  HWND rebar = nullptr;
  HWND toolbar = nullptr;
};

// The rebar (id 100) and its toolbar (id 101) with the twelve rows of the toolbar table.
[[nodiscard]] Toolbar create_toolbar(HWND parent);
// One band holding the toolbar, sized to its buttons.
void place_toolbar_band(HWND rebar, HWND toolbar);
// The normal and disabled icon image lists (only with an icon font).
void set_toolbar_images(HWND toolbar);
// NM_CUSTOMDRAW of the toolbar: the answer for the prepaint stages, or -1 for the
// stages the window procedure passes on.
[[nodiscard]] LRESULT toolbar_custom_draw(NMTBCUSTOMDRAW* draw);

}  // namespace shell
