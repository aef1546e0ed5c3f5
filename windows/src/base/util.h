// Window helpers: the Win32, shell and COM calls every UI module makes. None of them
// reports anything to the user: a failing call leaves its effect undone.
//
// Accessible names and AutomationIds go through IAccPropServices, created once per
// thread and kept. A failed creation leaves the cache empty so the next call retries;
// a failing property call (Wine answers E_NOTIMPL) costs only that call.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>
#include <shobjidl.h>

#include <string>
#include <string_view>

#include "core/src/base/unicode.h"
#include "windows/src/base/strings.h"

namespace util {

[[nodiscard]] HWND create_child(const wchar_t* class_name, const std::string& text, DWORD style, DWORD ex_style,
                                HWND parent, int id);
[[nodiscard]] HINSTANCE module_handle();
[[nodiscard]] std::string get_window_text(HWND window);
void set_window_text(HWND window, const std::string& text);
void set_window_text_if_changed(HWND window, const std::string& text);
void set_button_text(HWND button, const std::string& text);
void set_button_image(HWND button, HBITMAP bitmap);
void add_tooltip(HWND tooltip, HWND owner, HWND tool, const std::string& text);
[[nodiscard]] HWND create_tooltip_window(HWND owner);
[[nodiscard]] int text_width(const std::string& text, HFONT font);
[[nodiscard]] RECT client_rect(HWND window);
void move_window(HWND window, int x, int y, int width, int height);
void set_focus(HWND window);
// Safe from any thread.
[[nodiscard]] bool post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// MessageBoxW with the caption "Scrivana", through the modal seam (modal.h).
int message_box(HWND owner, const std::string& text, UINT flags);
void shell_open(const std::string& path_or_url);
void reveal_in_shell(const std::string& path);
void set_accessible_name(HWND window, const std::string& name, const std::string& automation_id);
void set_automation_id(HWND window, const std::string& automation_id);
[[nodiscard]] HRESULT set_hwnd_prop_str(IAccPropServices* service, HWND window, const GUID& property,
                                        const std::string& text);
[[nodiscard]] HRESULT set_dialog_title(IFileDialog* dialog, const std::string& title);
[[nodiscard]] std::string take_co_task_string(wchar_t* text);
[[nodiscard]] std::string wide_to_string(const wchar_t* buffer, std::size_t capacity);
// The debugger message of a missing icon font. Inline: the icons, which sit below
// these helpers, send it.
inline void log_no_icon_font() {
  ::OutputDebugStringW(L"Scrivana: no icon font (Segoe Fluent Icons or Segoe MDL2 Assets); showing text only.\n");
}

// The thread's accessibility service, creating it when missing; null when creation fails.
[[nodiscard]] IAccPropServices* accessibility_service();
// Whether the thread's cache holds a service (for tests and diagnostics).
[[nodiscard]] bool accessibility_service_cached();

}  // namespace util
