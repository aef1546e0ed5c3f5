// The program's one numbering of commands, shared by the menu bar, the context
// menus, the toolbar, the accelerators and the keys pressed in a web view, and the
// numbers of the icon glyphs. Every id is named here and nowhere else; the numbers
// are fixed (tests, accelerators and the self-test use them).
#pragma once

#include <cstdint>

namespace commands {

using Id = std::uint16_t;

// ---- File (1001-1008) and the Recent Repositories entries (1100 + n) ----
inline constexpr Id OPEN_REPOSITORY = 1001;
inline constexpr Id SAVE = 1002;
inline constexpr Id CLOSE_TAB = 1003;
inline constexpr Id SETTINGS = 1004;
inline constexpr Id EXIT = 1005;
inline constexpr Id ADD_TO_FAVORITES = 1006;
inline constexpr Id REFRESH = 1007;
inline constexpr Id SHOW_REPOSITORY_IN_EXPLORER = 1008;
inline constexpr Id RECENT_FIRST = 1100;
inline constexpr Id RECENT_LAST = 1109;

// ---- Edit (1201-1211) ----
inline constexpr Id UNDO = 1201;
inline constexpr Id REDO = 1202;
inline constexpr Id CUT = 1203;
inline constexpr Id COPY = 1204;
inline constexpr Id PASTE = 1205;
inline constexpr Id SELECT_ALL = 1206;
inline constexpr Id FIND = 1207;
inline constexpr Id REPLACE = 1208;
inline constexpr Id FIND_NEXT = 1209;
inline constexpr Id TOGGLE_CHECKBOX = 1210;
inline constexpr Id ADD_ATTACHMENT = 1211;

// ---- View (1301-1312) ----
inline constexpr Id VIEW_SOURCE = 1301;
inline constexpr Id VIEW_SPLIT = 1302;
inline constexpr Id VIEW_PREVIEW = 1303;
inline constexpr Id TOGGLE_PREVIEW = 1304;  // accelerator Ctrl+/
inline constexpr Id TOGGLE_SPLIT = 1305;    // accelerator Ctrl+Shift+/
inline constexpr Id HIDE_DONE_ITEMS = 1306;
inline constexpr Id FILTER_ALL = 1307;
inline constexpr Id FILTER_OPEN = 1308;
inline constexpr Id FILTER_DONE = 1309;
inline constexpr Id ASSISTANT = 1310;
inline constexpr Id SHOW_ATTACHMENTS = 1311;
inline constexpr Id SHOW_DOCUMENT = 1312;

// ---- Item (1400-1414), the Status (1450 + n) and Priority (1480 + n) entries ----
inline constexpr Id NEW_ITEM = 1400;  // the toolbar's New drop-down
inline constexpr Id NEW_FEATURE = 1401;
inline constexpr Id NEW_BUG = 1402;
inline constexpr Id NEW_TASK = 1403;
inline constexpr Id APPROVE = 1404;
inline constexpr Id REVOKE_APPROVAL = 1405;
inline constexpr Id MARK_VERIFIED = 1406;
inline constexpr Id OPEN_SPEC = 1407;
inline constexpr Id SHOW_IN_EXPLORER = 1408;
inline constexpr Id NEW_ID_FOR_DUPLICATES = 1409;
inline constexpr Id COMPLETE_WITH_AI = 1410;
inline constexpr Id CHECK_PROGRESS = 1411;
inline constexpr Id CHECK_FOLDER = 1412;
inline constexpr Id OPEN_ITEM = 1413;  // the item list menu's Open
inline constexpr Id EXPAND_SPEC = 1414;
inline constexpr Id STATUS_FIRST = 1450;
inline constexpr Id STATUS_LAST = 1459;
inline constexpr Id PRIORITY_FIRST = 1480;
inline constexpr Id PRIORITY_LAST = 1489;

// ---- Repository (1501-1502) and the repository lists' menus (1503-1505) ----
inline constexpr Id SET_UP = 1501;
inline constexpr Id MOVE_PLANS_FOLDER = 1502;
inline constexpr Id REMOVE_FROM_FAVORITES = 1503;
inline constexpr Id REMOVE_FROM_RECENTS = 1504;
inline constexpr Id CLEAR_RECENTS = 1505;

// ---- Help (1601-1602) and the approve toggle ----
inline constexpr Id THIRD_PARTY_LICENSES = 1601;
inline constexpr Id ABOUT = 1602;
inline constexpr Id APPROVE_TOGGLE = 1701;  // toolbar Approve button, Ctrl+Alt+A

// ---- the attachments page (151-157) and the editor action bar (3001-3007) ----
inline constexpr Id ATTACHMENT_ADD = 151;
inline constexpr Id ATTACHMENT_OPEN = 152;
inline constexpr Id ATTACHMENT_REVEAL = 153;
inline constexpr Id ATTACHMENT_INSERT_LINK = 154;
inline constexpr Id ATTACHMENT_EDIT_DESCRIPTION = 155;
inline constexpr Id ATTACHMENT_RENAME = 156;
inline constexpr Id ATTACHMENT_REMOVE = 157;
inline constexpr Id ATTACH_IMAGE = 3001;
inline constexpr Id ATTACH_ZIP = 3002;
inline constexpr Id ATTACH_OFFICE = 3003;
inline constexpr Id ATTACH_PDF = 3004;
inline constexpr Id ATTACH_MARKDOWN = 3005;
inline constexpr Id ATTACH_LOG = 3006;
inline constexpr Id EXPAND_SPEC_BUTTON = 3007;

}  // namespace commands

namespace icons {

// The icon glyphs by index (icons::glyph gives the code point). 255 is no icon.
enum Icon : std::uint8_t {
  ICON_ADD = 0,               // new items, New Chat
  ICON_APPROVE = 1,           // Approve for Implementation, the approve toggle
  ICON_VERIFIED = 2,          // Mark as Verified
  ICON_SOURCE = 3,            // Source view
  ICON_SPLIT = 4,             // Split view
  ICON_PREVIEW = 5,           // Preview
  ICON_FILTER = 6,            // Hide Done Items, the Filter submenu
  ICON_ASSISTANT = 7,         // Assistant, Complete with AI, Expand Spec
  ICON_ATTACH = 8,            // Add Attachment, the attachments page's Add
  ICON_SEND = 9,              // the assistant's Send
  ICON_STOP = 10,             // the assistant's Stop
  ICON_FOLDER = 11,           // Open Repository, the Explorer commands, Reveal
  ICON_SAVE = 12,             // Save, Save Key
  ICON_SETTINGS = 13,         // Settings
  ICON_UNDO = 14,             // Undo
  ICON_REDO = 15,             // Redo
  ICON_CUT = 16,              // Cut
  ICON_COPY = 17,             // Copy
  ICON_PASTE = 18,            // Paste
  ICON_FIND = 19,             // Find, Replace, Find Next
  ICON_REFRESH = 20,          // Refresh, Check Progress, Check Folder, Retry
  ICON_FAVORITE = 21,         // Add to Favorites
  ICON_HELP = 22,             // the licence list, About
  ICON_ATTACH_IMAGE = 23,     // Attach Image
  ICON_ATTACH_ZIP = 24,       // Attach Zip
  ICON_ATTACH_OFFICE = 25,    // Attach Office
  ICON_ATTACH_PDF = 26,       // Attach PDF
  ICON_ATTACH_LOG = 27,       // Attach Log
  ICON_ATTACH_MARKDOWN = 28,  // Attach Markdown
  NO_ICON = 255,
};

inline constexpr std::uint8_t GLYPH_COUNT = 29;

}  // namespace icons
