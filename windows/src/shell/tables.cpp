/*
 * Defines the window's fixed tables and returns them as spans over static storage, so callers may
 * keep a span or a row pointer for the life of the program. Small helpers derive values from
 * single rows: accelerator flags, the row for a key press, a tooltip and an accessible name. Row
 * order carries meaning in places: extensions are shortened from the front, and toolbar icons are
 * numbered in table order.
 */
#include "windows/src/shell/tables.h"

#include "windows/src/base/commands.h"

namespace shell {
namespace {

namespace c = commands;

// After the command come the Ctrl, Shift and Alt columns. A key may occur twice if its modifiers
// differ, as 0x41 does with Ctrl+Alt and Ctrl+Shift; with identical modifiers the lookup would
// reach only the first row. The array size must follow the row count: too many rows don't compile,
// but too few leave zeroed rows at the end.
constexpr std::array<AccelEntry, 23> ACCELERATORS{{
    {0x4F, c::OPEN_REPOSITORY, 1, 0, 0},   // Ctrl+O Open Repository
    {0x53, c::SAVE, 1, 0, 0},              // Ctrl+S Save
    {0x57, c::CLOSE_TAB, 1, 0, 0},         // Ctrl+W Close Tab
    {0xBC, c::SETTINGS, 1, 0, 0},          // Ctrl+, Settings
    {0x44, c::ADD_TO_FAVORITES, 1, 0, 0},  // Ctrl+D Add to Favorites
    {0x74, c::REFRESH, 0, 0, 0},           // F5 Refresh
    {0x46, c::FIND, 1, 0, 0},              // Ctrl+F Find
    {0x48, c::REPLACE, 1, 0, 0},           // Ctrl+H Replace
    {0x72, c::FIND_NEXT, 0, 0, 0},         // F3 Find Next
    {0x0D, c::TOGGLE_CHECKBOX, 1, 0, 0},   // Ctrl+Return Toggle Checkbox
    {0xBF, c::TOGGLE_PREVIEW, 1, 0, 0},    // Ctrl+/ Preview toggle
    {0xBF, c::TOGGLE_SPLIT, 1, 1, 0},      // Ctrl+Shift+/ Split toggle
    {0x44, c::HIDE_DONE_ITEMS, 1, 0, 1},   // Ctrl+Alt+D Hide Done Items
    {0x4C, c::ASSISTANT, 1, 1, 0},         // Ctrl+Shift+L Assistant
    {0x4E, c::NEW_FEATURE, 1, 0, 0},       // Ctrl+N New Feature
    {0x42, c::NEW_BUG, 1, 1, 0},           // Ctrl+Shift+B New Bug
    {0x54, c::NEW_TASK, 1, 1, 0},          // Ctrl+Shift+T New Task
    {0x41, c::APPROVE_TOGGLE, 1, 0, 1},    // Ctrl+Alt+A approve toggle
    {0x56, c::MARK_VERIFIED, 1, 0, 1},     // Ctrl+Alt+V Mark as Verified
    {0x49, c::COMPLETE_WITH_AI, 1, 0, 1},  // Ctrl+Alt+I Complete with AI
    {0x45, c::EXPAND_SPEC, 1, 0, 1},       // Ctrl+Alt+E Expand Spec
    {0x50, c::CHECK_PROGRESS, 1, 0, 1},    // Ctrl+Alt+P Check Progress
    {0x41, c::SHOW_ATTACHMENTS, 1, 1, 0},  // Ctrl+Shift+A Attachments page
}};

constexpr std::array<AiAction, 3> AI_ACTIONS{{
    {"Complete with AI", "CompleteWithAI", 165, icons::ICON_ASSISTANT},
    {"Check Progress", "CheckProgress", 166, icons::ICON_REFRESH},
    {"Check Folder", "CheckFolder", 167, icons::ICON_REFRESH},
}};

// Extensions are written in lower case without a dot. attach_tooltip names only the first eight,
// here png to svg, so the familiar ones belong at the front.
constexpr std::string_view IMAGE_EXT[] = {"png",  "jpg", "jpeg", "gif", "webp", "heic",
                                          "heif", "svg", "bmp",  "tif", "tiff", "ico"};
constexpr std::string_view ZIP_EXT[] = {"zip", "gz", "tgz", "tar", "7z", "rar", "bz2", "xz", "zst"};
constexpr std::string_view OFFICE_EXT[] = {"doc",  "docx", "dot", "dotx", "rtf", "odt",  "pages", "xls",
                                           "xlsx", "xlsm", "xlt", "xltx", "csv", "tsv",  "ods",   "numbers",
                                           "ppt",  "pptx", "pps", "ppsx", "pot", "potx", "odp",   "key"};
constexpr std::string_view PDF_EXT[] = {"pdf"};
constexpr std::string_view MARKDOWN_EXT[] = {"md", "markdown", "mdown", "html", "htm", "txt", "text"};
// "txt" and "text" are also in MARKDOWN_EXT, so an extension alone doesn't identify one button.
constexpr std::string_view LOG_EXT[] = {"log",        "out",   "err",  "trace", "crash", "ips",  "dmp",
                                        "stacktrace", "jsonl", "har",  "txt",   "text",  "json", "xml",
                                        "yaml",       "yml",   "toml", "ini",   "cfg",   "conf"};

// Each row holds a span onto one of the arrays above, not a copy, so those arrays need static
// storage. Only the first row sets the images flag, which selects the images/ folder in the
// tooltip.
constexpr std::array<AttachButton, 6> ATTACH_BUTTONS{{
    {"Attach Image", "AttachImage", "Images", IMAGE_EXT, c::ATTACH_IMAGE, icons::ICON_ATTACH_IMAGE, true},
    {"Attach Zip", "AttachZip", "Archives", ZIP_EXT, c::ATTACH_ZIP, icons::ICON_ATTACH_ZIP, false},
    {"Attach Office", "AttachOffice", "Office documents", OFFICE_EXT, c::ATTACH_OFFICE, icons::ICON_ATTACH_OFFICE,
     false},
    {"Attach PDF", "AttachPdf", "PDF documents", PDF_EXT, c::ATTACH_PDF, icons::ICON_ATTACH_PDF, false},
    {"Attach Markdown", "AttachMarkdown", "Markdown, HTML and text", MARKDOWN_EXT, c::ATTACH_MARKDOWN,
     icons::ICON_ATTACH_MARKDOWN, false},
    {"Attach Log", "AttachLog", "Logs and text", LOG_EXT, c::ATTACH_LOG, icons::ICON_ATTACH_LOG, false},
}};

constexpr std::array<PageButton, 7> PAGE_BUTTONS{{
    {"Add\u2026", c::ATTACHMENT_ADD, "AddAttachment"},
    {"Open", c::ATTACHMENT_OPEN, "OpenAttachment"},
    {"Reveal in Explorer", c::ATTACHMENT_REVEAL, "RevealAttachment"},
    {"Insert Link", c::ATTACHMENT_INSERT_LINK, "InsertLink"},
    {"Edit Description", c::ATTACHMENT_EDIT_DESCRIPTION, "EditDescription"},
    {"Rename", c::ATTACHMENT_RENAME, "RenameAttachment"},
    {"Remove", c::ATTACHMENT_REMOVE, "RemoveAttachment"},
}};

constexpr std::array<Column, 6> ITEM_COLUMNS{
    {{"ID", 170}, {"Title", 240}, {"Status", 96}, {"Priority", 72}, {"Approved", 76}, {"Progress", 70}}};
constexpr std::array<Column, 5> ATTACHMENT_COLUMNS{
    {{"Name", 230}, {"Kind", 90}, {"Size", 80}, {"Added", 96}, {"Description", 260}}};

// Separators have no caption, command 0 and image -1. Source, Split and Preview stand next to each
// other because adjacent check-group buttons form one group, in which pressing one releases the
// others; a separator between them would split the group.
constexpr std::array<ToolbarRow, 12> TOOLBAR{{
    {"New", WHOLE_DROPDOWN_STYLE, c::NEW_ITEM, icons::ICON_ADD},
    {"", SEPARATOR_STYLE, 0, -1},
    {"Approve", BUTTON_STYLE, c::APPROVE_TOGGLE, icons::ICON_APPROVE},
    {"Verify", BUTTON_STYLE, c::MARK_VERIFIED, icons::ICON_VERIFIED},
    {"", SEPARATOR_STYLE, 0, -1},
    {"Source", CHECK_GROUP_STYLE, c::VIEW_SOURCE, icons::ICON_SOURCE},
    {"Split", CHECK_GROUP_STYLE, c::VIEW_SPLIT, icons::ICON_SPLIT},
    {"Preview", CHECK_GROUP_STYLE, c::VIEW_PREVIEW, icons::ICON_PREVIEW},
    {"", SEPARATOR_STYLE, 0, -1},
    {"Hide Done", CHECK_STYLE, c::HIDE_DONE_ITEMS, icons::ICON_FILTER},
    {"", SEPARATOR_STYLE, 0, -1},
    {"Assistant", CHECK_STYLE, c::ASSISTANT, icons::ICON_ASSISTANT},
}};

}  // namespace

std::span<const AccelEntry> accelerators() noexcept {
  return ACCELERATORS;
}

std::uint8_t accel_flags(const AccelEntry& row) noexcept {
  // The virtual-key bit is set for each row, since the table stores key codes and not characters.
  // Ctrl+Shift+B gives 0x01 + 0x04 + 0x08 = 0x0D, and Ctrl+Alt+D gives 0x19.
  std::uint8_t flags = 0x01;
  if (row.shift) flags |= 0x04;
  if (row.ctrl) flags |= 0x08;
  if (row.alt) flags |= 0x10;
  return flags;
}

const AccelEntry* find_accelerator(std::uint16_t key, bool ctrl, bool shift, bool alt) noexcept {
  for (const auto& row : ACCELERATORS) {
    // All three modifiers must agree, the absent ones too: Ctrl+Shift+S finds nothing although
    // Ctrl+S is in the table.
    if (row.key == key && (row.ctrl != 0) == ctrl && (row.shift != 0) == shift && (row.alt != 0) == alt) return &row;
  }
  return nullptr;
}

std::span<const AiAction> item_ai_actions() noexcept {
  return AI_ACTIONS;
}
std::span<const AttachButton> attach_buttons() noexcept {
  return ATTACH_BUTTONS;
}
std::span<const PageButton> attachment_page_buttons() noexcept {
  return PAGE_BUTTONS;
}
std::span<const Column> item_list_columns() noexcept {
  return ITEM_COLUMNS;
}
std::span<const Column> attachment_list_columns() noexcept {
  return ATTACHMENT_COLUMNS;
}
std::span<const ToolbarRow> toolbar_rows() noexcept {
  return TOOLBAR;
}

std::string attach_tooltip(const AttachButton& row) {
  std::string list;
  // At most eight extensions are listed, and the test for nine or more further down adds the
  // ellipsis, so the two limits must change together. The twelve image extensions show eight and
  // an ellipsis, while the seven Markdown ones appear in full.
  const std::size_t shown = row.extensions.size() < 8 ? row.extensions.size() : 8;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) list += ", ";
    list += row.extensions[i];
  }
  const std::string_view more = row.extensions.size() >= 9 ? ", \u2026" : "";
  const std::string_view folder = row.images ? "images/" : "attachments/";
  std::string out;
  // For the PDF row the result is "Attach PDF: pdf. Copied to the item's attachments/ (a spec's
  // spec-assets/attachments/) and linked from the text."
  out.append(row.label).append(": ").append(list).append(more).append(". Copied to the item's ");
  out.append(folder).append(" (a spec's spec-assets/").append(folder).append(") and linked from the text.");
  return out;
}

std::string_view button_name(std::string_view label) noexcept {
  constexpr std::string_view ELLIPSIS = "\u2026";
  // Sizes count bytes, and the ellipsis takes three in UTF-8, so "Add…" shrinks from 6 to 3. The
  // length test must come first: for a shorter label the subtraction would wrap, and substr would
  // throw inside a noexcept function. The result still points into the caller's text.
  if (label.size() >= ELLIPSIS.size() && label.substr(label.size() - ELLIPSIS.size()) == ELLIPSIS) {
    label.remove_suffix(ELLIPSIS.size());
  }
  return label;
}

}  // namespace shell
