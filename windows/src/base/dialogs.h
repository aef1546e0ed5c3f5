// Dialogs built in memory (the program has no dialog resources): the template, sizing
// and centring for the DPI, the one-line text prompt and the licences window. The
// prompt and the licences window pass through the modal seam (modal.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dialogs {

inline constexpr int PROMPT_LABEL_ID = 100;
inline constexpr int PROMPT_EDIT_ID = 101;
inline constexpr int LICENSES_TEXT_ID = 100;

// A DLGTEMPLATE titled `title`, in dialog units, with the current Theme's UI face.
[[nodiscard]] std::vector<std::uint32_t> build_template(const std::string& title, std::uint16_t width,
                                                        std::uint16_t height, std::uint32_t style);
void size_and_center(HWND dialog, int client_width, int client_height);
// The text typed when OK was pressed (untrimmed), or none.
[[nodiscard]] std::optional<std::string> prompt_text(HWND owner, const std::string& title, const std::string& label,
                                                     const std::string& initial, const std::string& ok_caption,
                                                     const std::string& automation_id);
// The prompt's dialog procedure (window::Dialog's): WM_INITDIALOG's lparam is the prompt object.
INT_PTR CALLBACK prompt_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void show_licenses(HWND owner);
// The licences window's dialog procedure, likewise.
INT_PTR CALLBACK licenses_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void layout_licenses(HWND dialog);
// The licence notice stored in the program (Markdown), with CR LF line ends; empty
// when the executable carries no notice resource.
[[nodiscard]] std::string license_notice();

}  // namespace dialogs
