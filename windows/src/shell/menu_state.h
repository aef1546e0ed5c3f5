// Which commands of the menu bar are enabled and checked, and which states the
// toolbar's buttons take, for the state of the window: pure rules, so that the native
// build checks them; main_window.cpp and layout.cpp apply them with Win32 calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/src/repo/load.h"
#include "core/src/repo/vocabulary.h"

namespace shell {

enum class ViewMode : std::uint8_t { Source = 0, Split = 1, Preview = 2 };

// The `view` of the preferences: exactly "split" and "preview" name those views.
[[nodiscard]] ViewMode view_mode_from_word(std::string_view word) noexcept;

// What the current document is.
enum class DocumentKind : std::uint8_t { None, Spec, Item, Other };

struct MenuStateInput {
  bool repo_open = false;
  bool legacy_plans = false;
  DocumentKind document = DocumentKind::None;
  std::optional<ItemType> item_type;  // of the current document's item
  std::size_t target_items = 0;       // what an item command would act on
  bool targets_include_bug = false;
  ViewMode view = ViewMode::Source;
  ItemFilter filter = ItemFilter::All;
  bool assistant_visible = false;
  bool repo_in_favorites = false;
};

struct CommandState {
  std::uint16_t id = 0;
  bool on = false;
  friend bool operator==(const CommandState&, const CommandState&) = default;
};

struct MenuState {
  std::vector<CommandState> enabled;  // every command whose enabling depends on the state
  std::vector<CommandState> checked;  // every command that carries a check mark
  // The Status submenu's item type (the document's, else feature) and whether the
  // Status and Priority submenus are enabled.
  ItemType status_type = ItemType::Feature;
  bool status_and_priority_enabled = false;
};

[[nodiscard]] MenuState menu_state(const MenuStateInput& in);

struct ToolbarInput {
  bool repo_open = false;
  DocumentKind document = DocumentKind::None;
  bool item_approved = false;  // the current document's item has approved: yes
  std::size_t selected_rows = 0;
  ViewMode view = ViewMode::Source;
  ItemFilter filter = ItemFilter::All;
  bool assistant_visible = false;
};

struct ButtonState {
  std::uint16_t id = 0;
  bool enabled = false;
  bool checked = false;
  friend bool operator==(const ButtonState&, const ButtonState&) = default;
};

struct ToolbarState {
  std::vector<ButtonState> buttons;  // New, Approve, Verify, Source, Split, Preview, Hide Done, Assistant
  std::string_view approve_caption;  // "Approve" or "Approved"
};

[[nodiscard]] ToolbarState toolbar_state(const ToolbarInput& in);

}  // namespace shell
