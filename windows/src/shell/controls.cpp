/*
 * Builds the main window's child controls once and stores their handles in the App state, one
 * group for each area. create_controls runs the builders in turn; each makes a panel first and
 * then the controls inside it. Control ids tie the later notifications to the dispatcher, while
 * names and automation ids serve screen readers and UI tests. Sizes and positions aren't set here.
 * Controls that belong to a later state are created now and hidden, so other code can show them
 * without creating them.
 */
#include "windows/src/shell/controls.h"

#include <windows.h>

#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>

#include <string>

#include "core/src/base/unicode.h"
#include "core/src/repo/vocabulary.h"
#include "windows/src/attach/clipboard.h"
#include "windows/src/base/util.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/frame.h"
#include "windows/src/shell/services.h"
#include "windows/src/shell/tables.h"
#include "windows/src/theme/theme.h"

namespace shell {
namespace {

using theme::SurfaceKind;

// Without SS_NOTIFY a static control lets the mouse through to its parent, so it would report no
// clicks and a tooltip attached to it, such as the model header's, would not appear.
constexpr DWORD LABEL = SS_NOTIFY;
constexpr DWORD BUTTON = WS_TABSTOP;
// CBS_DROPDOWNLIST allows no typing, so the selection is one of the added entries or none, and
// handlers can work with the index alone.
constexpr DWORD DROPDOWN = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
// LBS_NOTIFY is what makes the list report selections to its parent. LBS_NOINTEGRALHEIGHT keeps
// the height the layout gives it instead of shrinking to whole rows.
constexpr DWORD REPO_LIST = LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP;

// Shorthand for a child without extended styles. The control id is what later arrives in
// WM_COMMAND, so for command buttons it must equal the command's id.
HWND child(const wchar_t* cls, const std::string& text, DWORD style, HWND parent, int control_id) {
  return util::create_child(cls, text, style, 0, parent, control_id);
}

// Gives a window an accessible name and an automation id, and returns it so that creating, naming
// and storing fit in one expression.
HWND named(HWND window, const std::string& name, const std::string& automation_id) {
  util::set_accessible_name(window, name, automation_id);
  return window;
}

// Sets only the automation id. Used for labels whose own changing text should be what a screen
// reader reads, where a fixed name would hide it.
HWND with_id(HWND window, const std::string& automation_id) {
  util::set_automation_id(window, automation_id);
  return window;
}

void hide(HWND window) {
  ::ShowWindow(window, SW_HIDE);
}

// Appends the columns from left to right in the order of the table, so a column's index in the
// list is its row in the table.
void add_columns(HWND list, std::span<const Column> columns) {
  int index = 0;
  for (const auto& c : columns) {
    // LVCOLUMNW takes a pointer to writable text, so the wide copy needs a name and must live
    // until the message has been sent.
    std::wstring title = unicode::to_wide(c.title);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = title.data();
    // Table widths are in unscaled units and are converted for the display here.
    col.cx = theme::scale(c.width);
    ::SendMessageW(list, LVM_INSERTCOLUMNW, index++, reinterpret_cast<LPARAM>(&col));
  }
}

// Appends in the given order, since the boxes are created without CBS_SORT. Handlers read the
// selection back by position, so the order is part of the contract with them.
void add_combo_items(HWND combo, std::initializer_list<std::string_view> items) {
  for (auto item : items) {
    const std::wstring text = unicode::to_wide(item);
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

void create_status_bar(App& app) {
  StatusBar& s = app.status_bar;
  s.panel = create_panel(app.main_window, id::STATUS_BAR, SurfaceKind::Window, "Status bar");
  s.message = with_id(child(L"STATIC", "Ready", LABEL, s.panel, id::STATUS_MESSAGE), "StatusMessage");
  s.preview_status = with_id(child(L"STATIC", "", LABEL, s.panel, id::PREVIEW_STATUS), "PreviewStatus");
  s.item_count = with_id(child(L"STATIC", "", LABEL, s.panel, id::ITEM_COUNT), "ItemCount");
}

void create_banner(App& app) {
  BannerControls& b = app.banner_controls;
  b.panel = create_panel(app.main_window, id::BANNER, SurfaceKind::Warm, "Banner");
  b.text = with_id(child(L"STATIC", "", LABEL, b.panel, id::BANNER_TEXT), "BannerText");
  b.action = named(child(L"BUTTON", "Set Up", BUTTON, b.panel, id::BANNER_ACTION), "Set Up", "BannerAction");
  // The face shows only a multiplication sign, so the accessible name has to say what the button
  // does.
  b.dismiss = named(child(L"BUTTON", "\u00d7", BUTTON, b.panel, id::BANNER_DISMISS), "Dismiss", "BannerDismiss");
}

// The tree and the two repository lists are siblings in one panel, one for each tab.
void create_sidebar(App& app) {
  SidebarState& s = app.sidebar;
  s.panel = create_panel(app.main_window, id::SIDEBAR, SurfaceKind::Surface, "Sidebar");
  s.tabs = tabs::create_tab_strip(s.panel, id::SIDEBAR_TABS, false, "Sidebar tabs");
  // Tab 0 is Folders, which matches the tree being the only one of the three left visible below.
  tabs::sync_tabs(s.tabs, {"Folders", "Favorites", "Recents"}, 0);
  s.tree = named(
      child(WC_TREEVIEWW, "",
            WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_TRACKSELECT | TVS_FULLROWSELECT,
            s.panel, id::FOLDER_TREE),
      "Folders", "FolderTree");
  ::SendMessageW(s.tree, TVM_SETEXTENDEDSTYLE, TVS_EX_DOUBLEBUFFER, TVS_EX_DOUBLEBUFFER);
  // A tree view doesn't take ownership of its image list, so the handle is kept in the state. If
  // there is no list, the tree simply works without icons.
  s.tree_images = sidebar::tree_image_list();
  if (s.tree_images != nullptr) {
    ::SendMessageW(s.tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(s.tree_images));
  }
  // Created empty; create_controls fills both lists at its end.
  s.favorites =
      named(child(L"LISTBOX", "", REPO_LIST, s.panel, id::FAVORITES), "Favorite repositories", "FavoritesList");
  hide(s.favorites);
  s.recents = named(child(L"LISTBOX", "", REPO_LIST, s.panel, id::RECENTS), "Recent repositories", "RecentsList");
  hide(s.recents);
}

void create_item_list(App& app) {
  ItemListState& l = app.item_list;
  l.panel = create_panel(app.main_window, id::ITEMS_PANEL, SurfaceKind::Panel, "Items");
  // One table supplies captions, command ids and automation ids. Row i belongs to ai_buttons[i],
  // so the array needs a slot for each row.
  const auto actions = item_ai_actions();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const auto& a = actions[i];
    l.ai_buttons[i] = named(child(L"BUTTON", std::string(a.label), BUTTON, l.panel, a.command), std::string(a.label),
                            std::string(a.automation_id));
  }
  l.divider = create_panel(l.panel, id::ITEMS_DIVIDER, SurfaceKind::Border, "Divider");
  l.tooltips = util::create_tooltip_window(l.panel);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    // This ends the loop rather than skipping one row: rows after the first such one get no tip
    // either.
    if (actions[i].icon == 255) break;  // tips go with the icon-only look
    util::add_tooltip(l.tooltips, l.panel, l.ai_buttons[i], std::string(actions[i].label));
  }
  l.show_label = child(L"STATIC", "Show", LABEL, l.panel, id::SHOW_LABEL);
  l.filter = named(child(L"COMBOBOX", "", DROPDOWN, l.panel, id::ITEM_FILTER), "Item filter", "ItemFilter");
  // on_notice reads these by position, 1 as open and 2 as done, so a change of order here needs
  // the same change there.
  add_combo_items(l.filter, {"All items", "Open items", "Done items"});
  ::SendMessageW(l.filter, CB_SETCURSEL, 0, 0);
  // LVS_SHOWSELALWAYS keeps the selected item marked while the focus is elsewhere, for instance in
  // the editor.
  l.list = named(child(WC_LISTVIEWW, "", WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, l.panel, id::ITEM_LIST), "Items",
                 "ItemList");
  ::SendMessageW(l.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  add_columns(l.list, item_list_columns());
}

// Prepares the rich edit control for long plain-text editing. The limit is raised to 67108864
// characters (64 * 1024 * 1024), since the default is far lower; a zero target device wraps lines
// at the window's width; links are not detected; 200 steps can be undone. The event mask is
// essential: a rich edit control sends no change or scroll notices until asked, and without them
// documents would not be marked dirty and the preview's scroll timer would not start.
void set_up_editor(HWND editor) {
  ::SendMessageW(editor, EM_EXLIMITTEXT, 0, 67108864);
  ::SendMessageW(editor, EM_SETTARGETDEVICE, 0, 0);
  ::SendMessageW(editor, EM_AUTOURLDETECT, 0, 0);
  ::SendMessageW(editor, EM_SETUNDOLIMIT, 200, 0);
  ::SendMessageW(editor, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SCROLL);
  editor::attach(editor);
  editor::apply_theme(editor);
}

// Builds the bar inside the document panel, so d.panel must exist already; create_document_panel
// calls this last.
void create_action_bar(App& app) {
  DocumentsArea& d = app.documents;
  d.action_bar = create_panel(d.panel, id::ACTION_BAR, SurfaceKind::Panel, "Editor actions");
  d.action_divider = create_panel(d.action_bar, id::ACTION_DIVIDER, SurfaceKind::Border, "Divider");
  d.action_tooltips = util::create_tooltip_window(d.action_bar);
  const auto rows = attach_buttons();
  // Row i of the table becomes attach_buttons[i], with the row's command as its control id.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    HWND button = named(child(L"BUTTON", std::string(row.label), BUTTON, d.action_bar, row.command),
                        std::string(row.label), std::string(row.automation_id));
    d.attach_buttons[i] = button;
    // The same sentence serves as tooltip and as accessible help text, so it also reaches users
    // who don't hover with a mouse. Without the accessibility service only the tooltip is set.
    const std::string tip = attach_tooltip(row);
    util::add_tooltip(d.action_tooltips, d.action_bar, button, tip);
    if (IAccPropServices* service = util::accessibility_service()) {
      (void)util::set_hwnd_prop_str(service, button, PROPID_ACC_HELP, tip);
    }
  }
  d.action_separator = create_panel(d.action_bar, id::ACTION_SEPARATOR, SurfaceKind::Border, "Separator");
  d.expand_spec = named(child(L"BUTTON", "Expand Spec", BUTTON, d.action_bar, 3007), "Expand Spec", "ExpandSpec");
}

// Creates the header fields, the editor and the messages that can stand in for them, all as
// siblings in one panel.
void create_document_panel(App& app) {
  DocumentsArea& d = app.documents;
  d.panel = create_panel(app.main_window, id::DOCUMENT_PANEL, SurfaceKind::Panel, "Document");
  d.tabs = tabs::create_tab_strip(d.panel, id::DOCUMENT_TABS, true, "Open documents");
  d.item_id = named(child(L"STATIC", "", LABEL, d.panel, id::ITEM_ID), "Item id", "ItemId");
  d.item_title = named(child(L"STATIC", "", LABEL, d.panel, id::ITEM_TITLE), "Item title", "ItemTitle");
  d.status_label = child(L"STATIC", "Status", LABEL, d.panel, id::STATUS_LABEL);
  // Left empty here because the status words depend on the type of the open item, unlike the
  // priorities, which are the same for all and are added once below.
  d.status_combo = named(child(L"COMBOBOX", "", DROPDOWN, d.panel, id::STATUS_COMBO), "Status", "StatusCombo");
  d.priority_label = child(L"STATIC", "Priority", LABEL, d.panel, id::PRIORITY_LABEL);
  d.priority_combo = named(child(L"COMBOBOX", "", DROPDOWN, d.panel, id::PRIORITY_COMBO), "Priority", "PriorityCombo");
  for (const auto& word : items::default_priorities()) add_combo_items(d.priority_combo, {std::string_view(word)});
  d.approval = named(child(L"STATIC", "", LABEL, d.panel, id::APPROVAL), "Approval", "ApprovalState");
  d.progress = named(child(L"STATIC", "", LABEL, d.panel, id::PROGRESS), "Progress", "Progress");
  d.page_tabs = tabs::create_tab_strip(d.panel, id::PAGE_TABS, false, "Document pages");

  ::LoadLibraryW(L"Msftedit.dll");  // stays loaded: the class RICHEDIT50W lives there
  // The window class is registered by the library loaded just above; if that load fails, the class
  // is unknown and this yields null.
  d.editor = named(
      child(MSFTEDIT_CLASS, "", WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL | ES_WANTRETURN,
            d.panel, id::EDITOR),
      "Editor", "Editor");
  // Everything but the editor's own setup goes on without an editor, so a failed creation doesn't
  // stop the rest of the window.
  if (d.editor != nullptr) set_up_editor(d.editor);
  if (d.editor != nullptr) clipboard::set_editor_ole_callback(d.editor);

  d.empty_message = named(child(L"STATIC",
                                "Select an item or a spec to edit it.\r\n\r\nNew adds a feature, bug or task to "
                                ".plans/.",
                                LABEL, d.panel, id::EMPTY_MESSAGE),
                          "No document open", "EmptyMessage");
  // A link control reads the anchor in its text as markup and shows only the words inside it as
  // the clickable part.
  d.webview_missing = named(child(WC_LINK,
                                  std::string("Preview needs the Microsoft Edge WebView2 Runtime. <a href=\"") +
                                      WEBVIEW2_DOWNLOAD_URL + "\">Download WebView2</a>",
                                  0, d.panel, id::WEBVIEW_MISSING),
                            "WebView2 missing", "WebViewMissing");
  d.splitter = create_splitter(d.panel, id::SPLITTER_PREVIEW);
  create_action_bar(app);
}

void create_attachments_page(App& app) {
  AttachmentsPage& a = app.attachments;
  a.panel = create_panel(app.main_window, id::ATTACHMENTS_PAGE, SurfaceKind::Panel, "Attachments");
  // LVS_SHAREIMAGELISTS is required by the system image list assigned below. Without it the list
  // view would destroy that list along with itself, though it doesn't own it.
  a.list = named(child(WC_LISTVIEWW, "", WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS, a.panel,
                       id::ATTACHMENT_LIST),
                 "Attachments", "AttachmentList");
  ::SendMessageW(a.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  add_columns(a.list, attachment_list_columns());
  SHFILEINFOW info{};
  // Asks for the shell's small icon list. With SHGFI_USEFILEATTRIBUTES the name x.txt is only a
  // pattern and no such file has to exist. The return value is the list's handle; the icon index
  // written to info isn't used.
  auto system_icons =
      reinterpret_cast<HIMAGELIST>(::SHGetFileInfoW(L"x.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                                                    SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON));
  if (system_icons != nullptr) {
    ::SendMessageW(a.list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(system_icons));
  }
  const auto buttons = attachment_page_buttons();
  // As with the other button tables, the row's position is the button's slot and its command is
  // the control id. The accessible name goes through button_name, while the caption shows the
  // label as it is.
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const auto& b = buttons[i];
    a.buttons[i] = named(child(L"BUTTON", std::string(b.label), BUTTON, a.panel, b.command),
                         std::string(button_name(b.label)), std::string(b.automation_id));
  }
  a.hint = named(child(L"STATIC", "Drop files here, paste files or images (Ctrl+V), or use Add\u2026", LABEL, a.panel,
                       id::ATTACHMENTS_HINT),
                 "Attachments hint", "AttachmentsHint");
  // The list and the panel around it are registered separately, so that the space beside the list
  // takes drops as well.
  clipboard::register_drop_target(a.list);
  clipboard::register_drop_target(a.panel);
}

// Creates the controls for every state of the assistant together: the chat, the prompt for a key,
// errors and questions. Those for retrying, error help, stopping and submitting answers start
// hidden.
void create_assistant_panel(App& app) {
  AssistantPanel& p = app.assistant;
  p.panel = create_panel(app.main_window, id::ASSISTANT_PANEL, SurfaceKind::Panel, "Assistant panel");
  p.title =
      named(child(L"STATIC", "Assistant", LABEL, p.panel, id::ASSISTANT_TITLE), "Assistant heading", "AssistantTitle");
  p.new_chat = named(child(L"BUTTON", "New Chat", BUTTON, p.panel, id::NEW_CHAT), "New Chat", "NewChat");
  p.model_header = with_id(child(L"STATIC", "", LABEL, p.panel, id::MODEL_HEADER), "ModelHeader");
  // BS_PUSHLIKE makes a check box look like a button that stays pressed, and BS_AUTOCHECKBOX lets
  // it flip its own state on a click, so its state can be read from the control.
  p.web_toggle = named(child(L"BUTTON", "Web on", BUTTON | BS_AUTOCHECKBOX | BS_PUSHLIKE, p.panel, id::WEB_TOGGLE),
                       "Web access", "WebToggle");
  p.cost = with_id(child(L"STATIC", "Cost: $0.0000", LABEL, p.panel, id::COST), "Cost");
  // The same class as the editor, so it relies on the library loaded in create_document_panel,
  // which therefore has to run first. It is read-only, holds up to 16777216 characters (16 * 1024
  // * 1024) and, unlike the editor, detects links.
  p.transcript = named(child(MSFTEDIT_CLASS, "", WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
                             p.panel, id::TRANSCRIPT),
                       "Assistant transcript", "Transcript");
  ::SendMessageW(p.transcript, EM_EXLIMITTEXT, 0, 16777216);
  ::SendMessageW(p.transcript, EM_SETTARGETDEVICE, 0, 0);
  ::SendMessageW(p.transcript, EM_AUTOURLDETECT, AURL_ENABLEURL, 0);
  p.no_key_text = named(child(L"STATIC",
                              "The assistant uses your own OpenRouter API key. Paste it below; it is stored in Windows "
                              "Credential Manager and never written to the repo. Everything except the assistant "
                              "works without a key.",
                              LABEL, p.panel, id::NO_KEY_TEXT),
                        "No API key", "NoKeyText");
  const std::string key_page = std::string(API_KEY_URL);
  // The label begins two characters past the first double slash, which drops the scheme from the
  // visible text while the link keeps the full address. API_KEY_URL must contain a double slash
  // for this.
  const std::string key_label = key_page.substr(key_page.find("//") + 2);
  p.no_key_link = named(
      child(WC_LINK, "Get a key at <a href=\"" + key_page + "\">" + key_label + "</a>", 0, p.panel, id::NO_KEY_LINK),
      "Get a key at " + key_label, "NoKeyLink");
  p.key_edit = named(child(L"EDIT", "", WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, p.panel, id::KEY_EDIT),
                     "OpenRouter API key", "NoKeyEdit");
  p.save_key = named(child(L"BUTTON", "Save Key", BUTTON, p.panel, id::SAVE_KEY), "Save Key", "NoKeySave");
  p.retry = named(child(L"BUTTON", "Retry", BUTTON, p.panel, id::RETRY), "Retry", "Retry");
  hide(p.retry);
  p.error_link = named(child(WC_LINK, "", 0, p.panel, id::ERROR_LINK), "Error help", "ErrorLink");
  hide(p.error_link);
  // Named by its own UI Automation provider, not through the property service.
  p.composer_splitter = child(L"ScrivanaSplitter", "", WS_TABSTOP, p.panel, id::SPLITTER_COMPOSER);
  ::SetWindowLongPtrW(p.composer_splitter, GWLP_USERDATA, 1);
  p.composer_caption = named(child(L"STATIC", "Custom instructions", LABEL, p.panel, id::COMPOSER_CAPTION),
                             "Custom instructions", "ComposerCaption");
  // ES_WANTRETURN sends Return to the box itself instead of to a default button.
  p.composer = named(
      child(L"EDIT", "", WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, p.panel, id::COMPOSER),
      "Message", "AssistantInput");
  ::SendMessageW(p.composer, EM_LIMITTEXT, 0, 0);
  assistant::attach_composer(p.composer);
  p.send = named(child(L"BUTTON", "Send", BUTTON, p.panel, id::SEND), "Send", "Send");
  p.stop = named(child(L"BUTTON", "Stop", BUTTON, p.panel, id::STOP), "Stop", "Stop");
  // Send and Stop are separate buttons; at the start there is nothing to stop, so only Send is
  // visible.
  hide(p.stop);
  p.submit_answers =
      named(child(L"BUTTON", "Submit Answers", BUTTON, p.panel, id::SUBMIT_ANSWERS), "Submit Answers", "SubmitAnswers");
  hide(p.submit_answers);
  // Created after the controls it describes, because each tip is tied to an existing window. Tips
  // stay up for 30000 ms, long enough to read the longer ones, and setting a maximum width is what
  // lets a tooltip wrap onto several lines.
  p.tooltips = util::create_tooltip_window(p.panel);
  ::SendMessageW(p.tooltips, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
  ::SendMessageW(p.tooltips, TTM_SETMAXTIPWIDTH, 0, theme::scale(420));
  util::add_tooltip(p.tooltips, p.panel, p.model_header, assistant::auto_rule_text());
  util::add_tooltip(p.tooltips, p.panel, p.send,
                    "Send (Ctrl+Enter). Return also sends; Shift+Return or Alt+Return starts a new line.");
  util::add_tooltip(p.tooltips, p.panel, p.composer_splitter,
                    "Drag to resize the message box. Double-click for the default height.");
}

}  // namespace

// Call once the main window exists, since it is the parent of the panels. The order matters: the
// document panel loads the rich edit library that the assistant's transcript needs. It also sets
// the order of siblings, which dialog-style Tab navigation follows.
void create_controls(App& app) {
  create_status_bar(app);
  create_banner(app);
  create_sidebar(app);
  create_item_list(app);
  create_document_panel(app);
  create_attachments_page(app);
  create_assistant_panel(app);
  // The slots are fixed by position: sidebar, item list, assistant.
  app.splitters = {create_splitter(app.main_window, id::SPLITTER_SIDEBAR),
                   create_splitter(app.main_window, id::SPLITTER_LIST),
                   create_splitter(app.main_window, id::SPLITTER_ASSISTANT)};
  // Comes last because it needs the favorites and recents list boxes to exist.
  app.fill_repo_lists();
}

}  // namespace shell
