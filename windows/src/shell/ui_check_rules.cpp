/*
 * Judges facts gathered elsewhere about the icon font, menu items and toolbar buttons, and turns
 * each verdict into one line of text. A result starts out as passed, with no failure set, and a
 * check fails it by filling in the reason. That field alone decides between PASS and FAIL when the
 * line is formatted.
 */
#include "windows/src/shell/ui_check_rules.h"

#include <fmt/format.h>

namespace entry {

namespace {

template <class T>
std::string joined(const std::vector<T>& values) {
  std::string text;
  for (const T& value : values) text += (text.empty() ? "" : ", ") + std::to_string(value);
  return text;
}

}  // namespace

UiCheckResult icon_font_check(bool installed) {
  UiCheckResult result{1, "Icon font present", std::nullopt};
  if (!installed) result.failure = "neither Segoe Fluent Icons nor Segoe MDL2 Assets is installed";
  return result;
}

UiCheckResult menu_icon_check(const std::vector<MenuIconItem>& items) {
  UiCheckResult result{2, "Menu items show icons", std::nullopt};
  // Tested before any bitmap is looked at, so that an empty list can't pass merely because no item
  // in it lacks one.
  if (items.size() < MIN_MENU_ICON_ITEMS) {
    result.failure = fmt::format("only {} items with icons found", items.size());
    return result;
  }
  std::vector<std::uint16_t> bare;
  for (const MenuIconItem& item : items) {
    if (!item.has_bitmap) bare.push_back(item.command);
  }
  if (!bare.empty()) result.failure = "no bitmap on commands " + joined(bare);
  return result;
}

UiCheckResult toolbar_image_check(const std::vector<ToolbarButtonInfo>& buttons) {
  UiCheckResult result{3, "Toolbar buttons show icons", std::nullopt};
  std::vector<int> bare;
  for (const ToolbarButtonInfo& button : buttons) {
    // Image 0 is a valid index, so only a negative one counts as missing. An empty list passes,
    // which is why the caller reports a toolbar it couldn't create by itself.
    if (!button.separator && button.image < 0) bare.push_back(button.command);
  }
  if (!bare.empty()) result.failure = "no image on commands " + joined(bare);
  return result;
}

std::string format_ui_check(const UiCheckResult& result) {
  if (!result.failure) return fmt::format("PASS W{} {}", result.number, result.name);
  return fmt::format("FAIL W{} {}: {}", result.number, result.name, *result.failure);
}

}  // namespace entry
