// The frame of the main window: its container panels and splitters, and where every
// panel sits (App::layout, layout.cpp), the banner and the toolbar's states.
#pragma once

#include <windows.h>

#include <string>

#include "windows/src/theme/palette.h"

namespace shell {

// A container of class ScrivanaPanel that paints its SurfaceKind (kept in its user data)
// and hands its children's notifications and commands to the main window.
[[nodiscard]] HWND create_panel(HWND parent, int id, theme::SurfaceKind kind, const std::string& name);
// A draggable splitter of class ScrivanaSplitter, named "Splitter" / "Splitter{id}".
[[nodiscard]] HWND create_splitter(HWND parent, int id);

LRESULT CALLBACK panel_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK splitter_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The child-window enumeration callback that hands every child a font (the lparam).
BOOL CALLBACK set_child_font(HWND child, LPARAM font);

}  // namespace shell
