// The program's tab strips: a tab control painted by the program in the theme's
// colours, with an accent bar under the selected tab and, on closable strips, a "×"
// on every tab. A close click or a middle click never touches App: it queues
// UiEvent::CloseTab for the pump.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tabs {

[[nodiscard]] HWND create_tab_strip(HWND parent, int id, bool closable, const std::string& name);
// Shows exactly these captions (kept when unchanged), selects `index` held to the range, repaints.
void sync_tabs(HWND strip, const std::vector<std::string>& captions, std::ptrdiff_t index);
void sync_tabs(HWND strip, std::initializer_list<std::string_view> captions, std::ptrdiff_t index);
[[nodiscard]] std::string tab_text(HWND strip, int index);
// The close glyph's square inside a tab's rectangle.
[[nodiscard]] RECT close_button_rect(const RECT& tab);
LRESULT CALLBACK tab_strip_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR data);

}  // namespace tabs
