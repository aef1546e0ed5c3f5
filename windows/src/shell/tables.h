// The main window's constant tables: the keyboard accelerators, the rows of buttons
// that several subsystems create or read, the list-view columns and the toolbar. Free
// of <windows.h>: the native build checks them, app.cpp turns them into windows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// One accelerator: a virtual key, the command it sends and the modifiers it needs.
struct AccelEntry {
  std::uint16_t key = 0;
  std::uint16_t command = 0;
  std::uint8_t ctrl = 0;
  std::uint8_t shift = 0;
  std::uint8_t alt = 0;
};

[[nodiscard]] std::span<const AccelEntry> accelerators() noexcept;

// The fVirt byte of an ACCEL for a row: FVIRTKEY (1), then FSHIFT (4), FCONTROL (8), FALT (0x10).
[[nodiscard]] std::uint8_t accel_flags(const AccelEntry& row) noexcept;

// The row a key pressed with these modifiers matches, or null (the web view's keys use it).
[[nodiscard]] const AccelEntry* find_accelerator(std::uint16_t key, bool ctrl, bool shift, bool alt) noexcept;

struct AiAction {
  std::string_view label;
  std::string_view automation_id;
  std::uint16_t command = 0;
  std::uint8_t icon = 0;
};
[[nodiscard]] std::span<const AiAction> item_ai_actions() noexcept;

struct AttachButton {
  std::string_view label;
  std::string_view automation_id;
  std::string_view filter_name;
  std::span<const std::string_view> extensions;
  std::uint16_t command = 0;
  std::uint8_t icon = 0;
  bool images = false;
};
[[nodiscard]] std::span<const AttachButton> attach_buttons() noexcept;
// The tip and accessible help text of an Attach button.
[[nodiscard]] std::string attach_tooltip(const AttachButton& row);

struct PageButton {
  std::string_view label;
  std::uint16_t command = 0;
  std::string_view automation_id;
};
[[nodiscard]] std::span<const PageButton> attachment_page_buttons() noexcept;
// A label as an accessible name: a trailing "…" removed ("Add…" -> "Add").
[[nodiscard]] std::string_view button_name(std::string_view label) noexcept;

struct Column {
  std::string_view title;
  int width = 0;  // pixels at 96 dpi
};
[[nodiscard]] std::span<const Column> item_list_columns() noexcept;
[[nodiscard]] std::span<const Column> attachment_list_columns() noexcept;

struct ToolbarRow {
  std::string_view caption;  // empty for a separator
  std::uint32_t style = 0;
  std::uint16_t command = 0;
  std::int8_t image = -1;
};
inline constexpr std::uint32_t BUTTON_STYLE = 0x00;
inline constexpr std::uint32_t SEPARATOR_STYLE = 0x01;
inline constexpr std::uint32_t CHECK_STYLE = 0x02;
inline constexpr std::uint32_t CHECK_GROUP_STYLE = 0x06;
inline constexpr std::uint32_t WHOLE_DROPDOWN_STYLE = 0x80;
[[nodiscard]] std::span<const ToolbarRow> toolbar_rows() noexcept;

}  // namespace shell
