// The main window procedure's decisions that need no window system: what a
// Find/Replace message asks for, which row a repository list's context menu is about,
// whether a setting change is the colour mode, the question asked when documents
// couldn't be saved at shutdown, and the About text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The Find/Replace dialog's flags as the platform defines them (commdlg).
inline constexpr std::uint32_t FR_DOWN_FLAG = 0x00000001;
inline constexpr std::uint32_t FR_FINDNEXT_FLAG = 0x00000008;
inline constexpr std::uint32_t FR_REPLACE_FLAG = 0x00000010;
inline constexpr std::uint32_t FR_REPLACEALL_FLAG = 0x00000020;
inline constexpr std::uint32_t FR_DIALOGTERM_FLAG = 0x00000040;

enum class FindAction { None, DialogTerm, ReplaceAll, Replace, FindNext };
// The first of closing, Replace All, Replace and Find Next whose flag is set.
[[nodiscard]] FindAction find_action(std::uint32_t flags) noexcept;
// Replace All stops after this many replacements.
inline constexpr int REPLACE_ALL_LIMIT = 100001;

// LB_ITEMFROMPOINT's answer as the row under the point, or -1 when it lies on no row.
[[nodiscard]] int repo_menu_row(std::uintptr_t item_from_point) noexcept;

// Whether a WM_SETTINGCHANGE text (UTF-16, absent for a null lParam) is exactly the
// colour-mode change.
[[nodiscard]] bool is_color_mode_change(std::optional<std::u16string_view> text) noexcept;

// One timer of the main window: its interval and whether its handler kills it first.
struct TimerRule {
  std::uintptr_t id = 0;
  std::uint32_t interval_ms = 0;
  bool one_shot = false;
};
// The seven timers in id order (1-7); none for any other id.
[[nodiscard]] std::optional<TimerRule> timer_rule(std::uintptr_t id) noexcept;

// A document whose save failed when the window closed.
struct SaveFailure {
  std::string path;
  std::string error;
};
// What to ask before closing loses unsaved edits; none when every save succeeded.
[[nodiscard]] std::optional<std::string> close_question(const std::vector<SaveFailure>& failures);

// The About box's text.
[[nodiscard]] std::string about_text();

}  // namespace shell
