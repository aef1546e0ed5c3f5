// The self-test's three checks of the Windows user interface, as rules over what the
// Win32 side collected (menu items, toolbar buttons), and their output lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace entry {

struct UiCheckResult {
  std::uint32_t number = 0;
  std::string name;
  std::optional<std::string> failure;

  friend bool operator==(const UiCheckResult&, const UiCheckResult&) = default;
};

// One menu item whose command has an icon.
struct MenuIconItem {
  std::uint16_t command = 0;
  bool has_bitmap = false;
};

// One toolbar button as TB_GETBUTTON gives it.
struct ToolbarButtonInfo {
  int command = 0;
  int image = 0;
  bool separator = false;
};

// The fewest menu items with icons that the menus must show.
inline constexpr std::size_t MIN_MENU_ICON_ITEMS = 20;

[[nodiscard]] UiCheckResult icon_font_check(bool installed);
[[nodiscard]] UiCheckResult menu_icon_check(const std::vector<MenuIconItem>& items);
[[nodiscard]] UiCheckResult toolbar_image_check(const std::vector<ToolbarButtonInfo>& buttons);
// "PASS W{} {}" or "FAIL W{} {}: {}".
[[nodiscard]] std::string format_ui_check(const UiCheckResult& result);

inline constexpr const char* UI_CHECKS_FAILED = "Windows UI self-test FAILED.";

}  // namespace entry
