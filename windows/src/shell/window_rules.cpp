/*
 * Answers small questions for the main window from plain values alone; nothing here keeps state,
 * so the calls need no order.
 */
#include "windows/src/shell/window_rules.h"

namespace shell {

FindAction find_action(std::uint32_t flags) noexcept {
  // The order settles combined flags: 0x30 holds both Replace and Replace All, and gives
  // ReplaceAll.
  if (flags & FR_DIALOGTERM_FLAG) return FindAction::DialogTerm;
  if (flags & FR_REPLACEALL_FLAG) return FindAction::ReplaceAll;
  if (flags & FR_REPLACE_FLAG) return FindAction::Replace;
  if (flags & FR_FINDNEXT_FLAG) return FindAction::FindNext;
  return FindAction::None;
}

int repo_menu_row(std::uintptr_t item_from_point) noexcept {
  // The high word is set when the point lies outside the list, while the low word still names the
  // nearest row: 0x00010003 gives -1, 0x00000003 gives row 3.
  if (((item_from_point >> 16) & 0xFFFF) != 0) return -1;
  return static_cast<int>(item_from_point & 0xFFFF);
}

bool is_color_mode_change(std::optional<std::u16string_view> text) noexcept {
  return text && *text == u"ImmersiveColorSet";
}

std::optional<TimerRule> timer_rule(std::uintptr_t id) noexcept {
  switch (id) {
    case 1:
      return TimerRule{1, 150, true};
    case 2:
      return TimerRule{2, 150, true};
    case 3:
      return TimerRule{3, 1000, true};
    case 4:
      // The one timer here that isn't one-shot, so it keeps firing every 60 ms until something
      // kills it.
      return TimerRule{4, 60, false};
    case 5:
      return TimerRule{5, 50, true};
    case 6:
      return TimerRule{6, 80, true};
    case 7:
      return TimerRule{7, 6000, true};
    default:
      return std::nullopt;
  }
}

std::optional<std::string> close_question(const std::vector<SaveFailure>& failures) {
  if (failures.empty()) return std::nullopt;
  std::string text;
  if (failures.size() == 1) {
    text = "\u201c" + failures.front().path + "\u201d couldn't be saved: " + failures.front().error + "\n\n";
    text += "Close Scrivana anyway and lose its unsaved edits?";
    return text;
  }
  text = "These documents couldn't be saved:\n";
  // Each entry brings its own leading newline, which also leaves a blank line below the heading.
  for (const auto& f : failures) text += "\n\u201c" + f.path + "\u201d: " + f.error;
  text += "\n\nClose Scrivana anyway and lose their unsaved edits?";
  return text;
}

std::string about_text() {
  return "Scrivana 1.0.2\n\nWrite your product's spec and curate its features, bugs and tasks, ready for coding "
         "agents and an AI assistant.\n\nLicensed under the GNU General Public License, version 3 or later.";
}

}  // namespace shell
