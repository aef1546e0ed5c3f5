/*
 * Defines the fixed menus as constant tables and computes the generated entries afresh on each
 * call. A submenu row carries just a SubmenuKind, which the Win32 side resolves to entries when it
 * builds the menu. Fixed texts are views of string literals and the accessors return spans over
 * the tables, so neither ever expires. Generated entries own their text instead, and their ids are
 * a range's first id plus the position in the list. An id of such a range therefore means
 * something only together with the list it was numbered from.
 */
#include "windows/src/theme/menu_model.h"

#include <array>

#include "windows/src/theme/menu_lists.h"

namespace menus {
namespace {

// The entry keeps a view, not a copy, so the text must outlive it; the tables below pass string
// literals.
constexpr MenuEntry item(std::uint16_t id, std::string_view text) {
  return {EntryKind::Item, id, text};
}
// Id 0 marks a row that sends no command; the icon walk in menus.cpp skips it.
constexpr MenuEntry separator() {
  return {EntryKind::Separator, 0, {}};
}
// The id stays 0 because the row opens a menu instead of sending a command. What it opens depends
// on kind alone, never on the text.
constexpr MenuEntry submenu(std::string_view text, SubmenuKind kind, std::uint8_t icon = icons::NO_ICON) {
  return {EntryKind::Submenu, 0, text, kind, icon};
}

// In these texts "&" marks the access key and the part after the tab is shown as the shortcut.
// That part is display only: changing it doesn't change which keys trigger the command.
constexpr std::array FILE_MENU{
    item(commands::OPEN_REPOSITORY, "&Open Repository…\tCtrl+O"),
    submenu("Recent &Repositories", SubmenuKind::Recent),
    item(commands::ADD_TO_FAVORITES, "Add to &Favorites\tCtrl+D"),
    item(commands::SHOW_REPOSITORY_IN_EXPLORER, "Show Repository in &Explorer"),
    separator(),
    item(commands::SAVE, "&Save\tCtrl+S"),
    item(commands::CLOSE_TAB, "&Close Tab\tCtrl+W"),
    separator(),
    item(commands::SETTINGS, "Se&ttings…\tCtrl+,"),
    separator(),
    item(commands::EXIT, "E&xit"),
};

constexpr std::array EDIT_MENU{
    item(commands::UNDO, "&Undo\tCtrl+Z"),
    item(commands::REDO, "&Redo\tCtrl+Y"),
    separator(),
    item(commands::CUT, "Cu&t\tCtrl+X"),
    item(commands::COPY, "&Copy\tCtrl+C"),
    item(commands::PASTE, "&Paste\tCtrl+V"),
    item(commands::SELECT_ALL, "Select &All\tCtrl+A"),
    separator(),
    item(commands::FIND, "&Find…\tCtrl+F"),
    item(commands::FIND_NEXT, "Find &Next\tF3"),
    item(commands::REPLACE, "R&eplace…\tCtrl+H"),
    separator(),
    item(commands::TOGGLE_CHECKBOX, "Toggle Check&box\tCtrl+Enter"),
    item(commands::ADD_ATTACHMENT, "Add Attac&hment…"),
};

constexpr std::array VIEW_MENU{
    item(commands::VIEW_SOURCE, "&Source"),
    item(commands::VIEW_SPLIT, "S&plit\tCtrl+Shift+/"),
    item(commands::VIEW_PREVIEW, "Pre&view\tCtrl+/"),
    separator(),
    item(commands::SHOW_DOCUMENT, "&Document"),
    item(commands::SHOW_ATTACHMENTS, "&Attachments\tCtrl+Shift+A"),
    separator(),
    item(commands::HIDE_DONE_ITEMS, "&Hide Done Items\tCtrl+Alt+D"),
    submenu("&Filter", SubmenuKind::Filter, icons::ICON_FILTER),
    separator(),
    item(commands::ASSISTANT, "A&ssistant\tCtrl+Shift+L"),
    item(commands::REFRESH, "&Refresh\tF5"),
};

// The Status and Priority rows hold no words here; their entries come from the repository model
// when the menu is built.
constexpr std::array ITEM_MENU{
    item(commands::NEW_FEATURE, "New &Feature\tCtrl+N"),
    item(commands::NEW_BUG, "New &Bug\tCtrl+Shift+B"),
    item(commands::NEW_TASK, "New &Task\tCtrl+Shift+T"),
    separator(),
    item(commands::APPROVE, "&Approve for Implementation\tCtrl+Alt+A"),
    item(commands::REVOKE_APPROVAL, "&Revoke Approval"),
    item(commands::MARK_VERIFIED, "Mark as &Verified\tCtrl+Alt+V"),
    separator(),
    submenu("&Status", SubmenuKind::Status),
    submenu("&Priority", SubmenuKind::Priority),
    separator(),
    item(commands::COMPLETE_WITH_AI, "&Complete with AI\tCtrl+Alt+I"),
    item(commands::EXPAND_SPEC, "E&xpand Spec\tCtrl+Alt+E"),
    item(commands::CHECK_PROGRESS, "Check &Progress\tCtrl+Alt+P"),
    item(commands::CHECK_FOLDER, "Check F&older"),
    separator(),
    item(commands::NEW_ID_FOR_DUPLICATES, "New &ID for Newer Duplicates…"),
    item(commands::SHOW_IN_EXPLORER, "Show in &Explorer"),
};

constexpr std::array REPOSITORY_MENU{
    item(commands::SET_UP, "&Set Up…"),
    item(commands::MOVE_PLANS_FOLDER, "&Move plans/ to .plans/"),
    item(commands::OPEN_SPEC, "Open &Spec"),
};

constexpr std::array HELP_MENU{
    item(commands::THIRD_PARTY_LICENSES, "&Third-Party Licenses"),
    item(commands::ABOUT, "&About Scrivana"),
};

constexpr std::array FILTER_MENU{item(commands::FILTER_ALL, "&All"), item(commands::FILTER_OPEN, "&Open"),
                                 item(commands::FILTER_DONE, "&Done")};

// Repeats the first three rows of ITEM_MENU with the same ids and texts, so a change to one
// belongs in the other as well.
constexpr std::array NEW_ITEM_MENU{
    item(commands::NEW_FEATURE, "New &Feature\tCtrl+N"),
    item(commands::NEW_BUG, "New &Bug\tCtrl+Shift+B"),
    item(commands::NEW_TASK, "New &Task\tCtrl+Shift+T"),
};

// Each TopMenu holds a span over an array above, so those arrays must be declared first and have
// static storage. The order here is the order on the menu bar.
constexpr std::array MAIN_MENU{
    TopMenu{"&File", FILE_MENU},
    TopMenu{"&Edit", EDIT_MENU},
    TopMenu{"&View", VIEW_MENU},
    TopMenu{"&Item", ITEM_MENU},
    TopMenu{"&Repository", REPOSITORY_MENU},
    TopMenu{"&Help", HELP_MENU},
};

// Position alone decides the id: with first = 1450, the third word gets 1452. Reordering the words
// therefore changes what an id stands for, and the list has to fit into the range that starts at
// first.
std::vector<CommandText> numbered(const std::vector<std::string>& words, std::uint16_t first) {
  std::vector<CommandText> out;
  out.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    out.push_back({static_cast<std::uint16_t>(first + i), words[i]});
  }
  return out;
}

}  // namespace

std::span<const TopMenu> main_menu_layout() noexcept {
  return MAIN_MENU;
}
std::span<const MenuEntry> filter_entries() noexcept {
  return FILTER_MENU;
}
std::span<const MenuEntry> new_item_entries() noexcept {
  return NEW_ITEM_MENU;
}

std::string recent_item_text(std::size_t index, std::string_view path) {
  std::string text = "&";
  // Index 0 gives "1" and index 8 gives "9"; index 9 gives (9 + 1) % 10 = 0, so the access key
  // stays a single digit.
  text += static_cast<char>('0' + (index + 1) % 10);
  text += ' ';
  for (char c : path) {
    // A single "&" would be taken as an access key and vanish from the path: "C:\R&D" at index 0
    // becomes "&1 C:\R&&D".
    if (c == '&') text += '&';
    text += c;
  }
  return text;
}

std::vector<CommandText> recent_entries(std::span<const std::string> paths) {
  std::vector<CommandText> out;
  // The cap keeps ids from running past RECENT_LAST into other commands; paths beyond it are left
  // out. An empty list gives no entries, and the "(none)" row is added by fill_recent_submenu.
  for (std::size_t i = 0; i < paths.size() && i < RECENT_MAX; ++i) {
    out.push_back({static_cast<std::uint16_t>(commands::RECENT_FIRST + i), recent_item_text(i, paths[i])});
  }
  return out;
}

// The same id can name different statuses for different item types, so whoever handles it needs
// the item type the menu was built for.
std::vector<CommandText> status_entries(ItemType item_type) {
  return numbered(menu_lists::status_words(item_type), commands::STATUS_FIRST);
}

std::vector<CommandText> priority_entries() {
  return numbered(menu_lists::priority_words(), commands::PRIORITY_FIRST);
}

}  // namespace menus
