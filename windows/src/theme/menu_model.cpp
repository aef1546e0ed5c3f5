#include "windows/src/theme/menu_model.h"

#include <array>

#include "windows/src/theme/menu_lists.h"

namespace menus {
namespace {

constexpr MenuEntry item(std::uint16_t id, std::string_view text) {
  return {EntryKind::Item, id, text};
}
constexpr MenuEntry separator() {
  return {EntryKind::Separator, 0, {}};
}
constexpr MenuEntry submenu(std::string_view text, SubmenuKind kind, std::uint8_t icon = 255) {
  return {EntryKind::Submenu, 0, text, kind, icon};
}

constexpr std::array FILE_MENU{
    item(1001, "&Open Repository…\tCtrl+O"),
    submenu("Recent &Repositories", SubmenuKind::Recent),
    item(1006, "Add to &Favorites\tCtrl+D"),
    item(1008, "Show Repository in &Explorer"),
    separator(),
    item(1002, "&Save\tCtrl+S"),
    item(1003, "&Close Tab\tCtrl+W"),
    separator(),
    item(1004, "Se&ttings…\tCtrl+,"),
    separator(),
    item(1005, "E&xit"),
};

constexpr std::array EDIT_MENU{
    item(1201, "&Undo\tCtrl+Z"),
    item(1202, "&Redo\tCtrl+Y"),
    separator(),
    item(1203, "Cu&t\tCtrl+X"),
    item(1204, "&Copy\tCtrl+C"),
    item(1205, "&Paste\tCtrl+V"),
    item(1206, "Select &All\tCtrl+A"),
    separator(),
    item(1207, "&Find…\tCtrl+F"),
    item(1209, "Find &Next\tF3"),
    item(1208, "R&eplace…\tCtrl+H"),
    separator(),
    item(1210, "Toggle Check&box\tCtrl+Enter"),
    item(1211, "Add Attac&hment…"),
};

constexpr std::array VIEW_MENU{
    item(1301, "&Source"),
    item(1302, "S&plit\tCtrl+Shift+/"),
    item(1303, "Pre&view\tCtrl+/"),
    separator(),
    item(1312, "&Document"),
    item(1311, "&Attachments\tCtrl+Shift+A"),
    separator(),
    item(1306, "&Hide Done Items\tCtrl+Alt+D"),
    submenu("&Filter", SubmenuKind::Filter, 6),
    separator(),
    item(1310, "A&ssistant\tCtrl+Shift+L"),
    item(1007, "&Refresh\tF5"),
};

constexpr std::array ITEM_MENU{
    item(1401, "New &Feature\tCtrl+N"),
    item(1402, "New &Bug\tCtrl+Shift+B"),
    item(1403, "New &Task\tCtrl+Shift+T"),
    separator(),
    item(1404, "&Approve for Implementation\tCtrl+Alt+A"),
    item(1405, "&Revoke Approval"),
    item(1406, "Mark as &Verified\tCtrl+Alt+V"),
    separator(),
    submenu("&Status", SubmenuKind::Status),
    submenu("&Priority", SubmenuKind::Priority),
    separator(),
    item(1410, "&Complete with AI\tCtrl+Alt+I"),
    item(1414, "E&xpand Spec\tCtrl+Alt+E"),
    item(1411, "Check &Progress\tCtrl+Alt+P"),
    item(1412, "Check F&older"),
    separator(),
    item(1409, "New &ID for Newer Duplicates…"),
    item(1408, "Show in &Explorer"),
};

constexpr std::array REPOSITORY_MENU{
    item(1501, "&Set Up…"),
    item(1502, "&Move plans/ to .plans/"),
    item(1407, "Open &Spec"),
};

constexpr std::array HELP_MENU{
    item(1601, "&Third-Party Licenses"),
    item(1602, "&About Scrivana"),
};

constexpr std::array FILTER_MENU{item(1307, "&All"), item(1308, "&Open"), item(1309, "&Done")};

constexpr std::array NEW_ITEM_MENU{
    item(1401, "New &Feature\tCtrl+N"),
    item(1402, "New &Bug\tCtrl+Shift+B"),
    item(1403, "New &Task\tCtrl+Shift+T"),
};

constexpr std::array MAIN_MENU{
    TopMenu{"&File", FILE_MENU},
    TopMenu{"&Edit", EDIT_MENU},
    TopMenu{"&View", VIEW_MENU},
    TopMenu{"&Item", ITEM_MENU},
    TopMenu{"&Repository", REPOSITORY_MENU},
    TopMenu{"&Help", HELP_MENU},
};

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
  text += static_cast<char>('0' + (index + 1) % 10);
  text += ' ';
  for (char c : path) {
    if (c == '&') text += '&';
    text += c;
  }
  return text;
}

std::vector<CommandText> recent_entries(std::span<const std::string> paths) {
  std::vector<CommandText> out;
  for (std::size_t i = 0; i < paths.size() && i < RECENT_MAX; ++i) {
    out.push_back({static_cast<std::uint16_t>(RECENT_FIRST_ID + i), recent_item_text(i, paths[i])});
  }
  return out;
}

std::vector<CommandText> status_entries(ItemType item_type) {
  return numbered(menu_lists::status_words(item_type), STATUS_FIRST_ID);
}

std::vector<CommandText> priority_entries() {
  return numbered(menu_lists::priority_words(), PRIORITY_FIRST_ID);
}

}  // namespace menus
