/*
 * Turns the menu tables into Win32 menus. build_popup walks a table and asks generated_submenu for
 * each nested menu, which may come back to build_popup through filled_popup. Items are appended
 * first and given their icon straight afterwards, because the icon setter works on the last item.
 * An attached submenu belongs to its parent and is destroyed with it, while the icon bitmaps stay
 * the property of the icon cache.
 */
#include "windows/src/theme/menus.h"

#include "core/src/base/unicode.h"
#include "windows/src/base/handles.h"
#include "windows/src/theme/icons.h"
#include "windows/src/theme/menu_model.h"

namespace menus {
namespace {

void append_entries(HMENU menu, const std::vector<CommandText>& entries) {
  for (const auto& entry : entries) append_menu_item(menu, entry.id, entry.text);
}

// Declared ahead because generated_submenu and build_popup call each other through it.
HMENU filled_popup(std::span<const MenuEntry> entries);

// Returns a new menu on each call; the caller has to attach it to a parent or destroy it.
HMENU generated_submenu(SubmenuKind kind, std::span<const std::string> recent_paths) {
  switch (kind) {
    case SubmenuKind::Recent: {
      HMENU menu = create_popup_menu();
      fill_recent_submenu(menu, recent_paths);
      return menu;
    }
    case SubmenuKind::Filter:
      return filled_popup(filter_entries());
    case SubmenuKind::Status:
      // No item type reaches this function, so the Status submenu starts out with the Feature
      // words; status_submenu builds the list for another type.
      return status_submenu(ItemType::Feature);
    case SubmenuKind::Priority: {
      HMENU menu = create_popup_menu();
      append_entries(menu, priority_entries());
      return menu;
    }
    case SubmenuKind::None:
      break;
  }
  return create_popup_menu();
}

// recent_paths is only passed through, for a Recent row to use; the other rows ignore it.
HMENU build_popup(std::span<const MenuEntry> entries, std::span<const std::string> recent_paths) {
  HMENU menu = create_popup_menu();
  for (const MenuEntry& entry : entries) {
    switch (entry.kind) {
      case EntryKind::Item:
        append_menu_item(menu, entry.id, std::string(entry.text));
        break;
      case EntryKind::Separator:
        append_menu_separator(menu);
        break;
      case EntryKind::Submenu:
        append_submenu(menu, generated_submenu(entry.submenu, recent_paths), std::string(entry.text),
                       entry.submenu_icon);
        break;
    }
  }
  return menu;
}

HMENU filled_popup(std::span<const MenuEntry> entries) {
  // With no paths given, a Recent row in such a table would show "(none)".
  return build_popup(entries, {});
}

}  // namespace

HMENU create_popup_menu() {
  return ::CreatePopupMenu();
}

void append_menu_item(HMENU menu, std::uint16_t command, const std::string& text) {
  (void)::AppendMenuW(menu, MF_STRING, command, unicode::to_wide(text).c_str());
  set_last_menu_item_icon(menu, icons::command_icon(command));
}

void append_menu_separator(HMENU menu) {
  (void)::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
}

// MF_POPUP makes Windows read the id argument as a menu handle. Once attached, the submenu must
// not be destroyed separately.
void append_submenu(HMENU menu, HMENU submenu, const std::string& text, std::uint8_t icon) {
  (void)::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), unicode::to_wide(text).c_str());
  set_last_menu_item_icon(menu, icon);
}

// Must run right after the append it belongs to. Without an icon or a bitmap the item simply stays
// text only.
void set_last_menu_item_icon(HMENU menu, std::uint8_t icon) {
  if (icon == icons::NO_ICON) return;
  HBITMAP bitmap = icons::menu_icon(icon);
  if (bitmap == nullptr) return;
  const int count = ::GetMenuItemCount(menu);
  if (count <= 0) return;
  MENUITEMINFOW item{};
  item.cbSize = sizeof(item);
  // Only the bitmap is flagged, so the item's text, id and submenu are left as they are.
  item.fMask = MIIM_BITMAP;
  item.hbmpItem = bitmap;
  (void)::SetMenuItemInfoW(menu, static_cast<UINT>(count - 1), TRUE, &item);
}

std::uint16_t track_popup_menu(HMENU menu, HWND owner, int x, int y) {
  handles::Menu owned(menu);  // destroyed whatever was chosen
  // TPM_RETURNCMD delivers the choice as the return value, so the caller has to carry out the
  // command itself. A dismissed menu and a failed call both come out as 0.
  const BOOL chosen =
      ::TrackPopupMenu(owned.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, 0, owner, nullptr);
  return static_cast<std::uint16_t>(chosen > 0 ? chosen : 0);
}

HMENU new_item_submenu() {
  return filled_popup(new_item_entries());
}

HMENU status_submenu(ItemType item_type) {
  HMENU menu = create_popup_menu();
  append_entries(menu, status_entries(item_type));
  return menu;
}

void fill_recent_submenu(HMENU menu, std::span<const std::string> paths) {
  // Empties the menu so that an attached submenu can be refilled in place. Deleting position 0
  // moves the rest up; the break prevents an endless loop when a deletion fails.
  while (::GetMenuItemCount(menu) > 0) {
    if (!::DeleteMenu(menu, 0, MF_BYPOSITION)) break;
  }
  if (paths.empty()) {
    (void)::AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, unicode::to_wide(RECENT_NONE_TEXT).c_str());
    return;
  }
  append_entries(menu, recent_entries(paths));
}

HMENU build_main_menu(std::span<const std::string> recent_paths) {
  HMENU bar = ::CreateMenu();
  for (const TopMenu& top : main_menu_layout()) {
    append_submenu(bar, build_popup(top.entries, recent_paths), std::string(top.text), icons::NO_ICON);
  }
  return bar;
}

// Appends to out without clearing it, which lets the recursion collect the whole tree into one
// list. Rows that open a submenu are not recorded themselves, only the commands inside them.
void collect_icon_commands(HMENU menu, std::vector<IconCommand>& out) {
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_BITMAP;
    if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item)) continue;
    if (item.hSubMenu != nullptr) {
      collect_icon_commands(item.hSubMenu, out);
      continue;
    }
    const auto id = static_cast<std::uint16_t>(item.wID);
    // Id 0 covers separators and the "(none)" row; commands without an assigned icon are left out
    // too, so has_bitmap = false means an expected icon is absent.
    if (id == 0 || icons::command_icon(id) == icons::NO_ICON) continue;
    // HBMMENU_CALLBACK is a request to let the owner draw, not a real bitmap, so it doesn't count.
    out.push_back({id, item.hbmpItem != nullptr && item.hbmpItem != HBMMENU_CALLBACK});
  }
}

}  // namespace menus
