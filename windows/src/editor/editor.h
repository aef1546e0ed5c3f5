// The one Markdown editor (a RICHEDIT50W control, id 141): the whole text in and out
// with LF line ends, the selection replaced, lines and task boxes, the theme's base
// format and margins, recolouring from the highlighter, the subclass that continues
// lists on Enter and offers the context menu, and the Find/Replace dialogs' search.
//
// Everything takes the control's window and runs on the window thread. Nothing here
// touches App: a change made through the control raises EN_CHANGE, which marks the
// document modified only when App is free, so callers inside App mark it themselves.
#pragma once

#include <windows.h>

#include <commdlg.h>
#include <richedit.h>

#include <cstdint>
#include <optional>
#include <string>

#include "windows/src/editor/editor_rules.h"

namespace editor {

// Subclasses the control with editor_proc.
void attach(HWND editor);
LRESULT CALLBACK editor_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR data);

// The base character format: the theme's monospaced face at 10 pt in the text colour.
[[nodiscard]] CHARFORMAT2W char_format();
void apply_theme(HWND editor);
void set_margins(HWND editor);

void set_text(HWND editor, const std::string& text);
[[nodiscard]] std::string text(HWND editor);
[[nodiscard]] std::u16string text_utf16(HWND editor);
void replace_selection(HWND editor, const std::string& text, bool undoable);

[[nodiscard]] CHARRANGE selection(HWND editor);
void set_selection(HWND editor, CHARRANGE range);
[[nodiscard]] POINT scroll_position(HWND editor);
void set_scroll_position(HWND editor, POINT position);

[[nodiscard]] Line caret_line(HWND editor);
[[nodiscard]] std::int32_t first_visible_line(HWND editor);
[[nodiscard]] bool toggle_checkbox_at_caret(HWND editor);
[[nodiscard]] bool toggle_checkbox_at_line(HWND editor, std::int32_t line);

// Recolours the whole text: afterwards every character has the look its spans give it.
void highlight(HWND editor);
// One bounded step of the same (the visible part first); true while some remains, for
// the caller to step again soon.
[[nodiscard]] bool highlight_step(HWND editor);

// Opens the Find (or Replace) dialog over the two 256-unit buffers; its window, or null.
[[nodiscard]] HWND show_find_dialog(FINDREPLACEW& record, wchar_t* find_buffer, wchar_t* replace_buffer,
                                    HWND& open_dialog, HWND owner, HWND editor, bool replace);
[[nodiscard]] bool find_next(const FINDREPLACEW& record, const wchar_t* find_text, HWND editor, bool downward);

// The context menu's entries, built anew for each right-click.
[[nodiscard]] HMENU build_context_menu();

// The window that last took the focus from the editor; null while the editor has it.
[[nodiscard]] HWND focus_lost_to() noexcept;

}  // namespace editor
