// Every window inside the main window, created once at start-up in a fixed order
// with its id, class, styles, text, accessible name and AutomationId.
#pragma once

class App;

namespace shell {

// Control ids of the main window's children.
namespace id {
inline constexpr int REBAR = 100;
inline constexpr int TOOLBAR = 101;
inline constexpr int STATUS_BAR = 102;
inline constexpr int BANNER = 103;
inline constexpr int BANNER_TEXT = 104;
inline constexpr int BANNER_ACTION = 105;
inline constexpr int BANNER_DISMISS = 106;
inline constexpr int SIDEBAR = 110;
inline constexpr int SIDEBAR_TABS = 111;
inline constexpr int FOLDER_TREE = 112;
inline constexpr int FAVORITES = 113;
inline constexpr int RECENTS = 114;
inline constexpr int ITEMS_PANEL = 120;
inline constexpr int SHOW_LABEL = 121;
inline constexpr int ITEM_FILTER = 122;
inline constexpr int ITEM_LIST = 123;
inline constexpr int DOCUMENT_PANEL = 130;
inline constexpr int DOCUMENT_TABS = 131;
inline constexpr int ITEM_ID = 132;
inline constexpr int ITEM_TITLE = 133;
inline constexpr int STATUS_LABEL = 134;
inline constexpr int STATUS_COMBO = 135;
inline constexpr int PRIORITY_LABEL = 136;
inline constexpr int PRIORITY_COMBO = 137;
inline constexpr int APPROVAL = 138;
inline constexpr int PROGRESS = 139;
inline constexpr int PAGE_TABS = 140;
inline constexpr int EDITOR = 141;
inline constexpr int EMPTY_MESSAGE = 143;
inline constexpr int WEBVIEW_MISSING = 144;
inline constexpr int ATTACHMENT_LIST = 150;
inline constexpr int ATTACHMENTS_HINT = 158;
inline constexpr int ATTACHMENTS_PAGE = 159;
inline constexpr int ASSISTANT_PANEL = 160;
inline constexpr int MODEL_HEADER = 161;
inline constexpr int WEB_TOGGLE = 162;
inline constexpr int COST = 163;
inline constexpr int NEW_CHAT = 164;
inline constexpr int TRANSCRIPT = 168;
inline constexpr int COMPOSER = 169;
inline constexpr int SEND = 170;
inline constexpr int STOP = 173;
inline constexpr int RETRY = 174;
inline constexpr int ERROR_LINK = 175;
inline constexpr int NO_KEY_TEXT = 176;
inline constexpr int NO_KEY_LINK = 177;
inline constexpr int KEY_EDIT = 178;
inline constexpr int SAVE_KEY = 179;
inline constexpr int ASSISTANT_TITLE = 180;
inline constexpr int SUBMIT_ANSWERS = 181;
inline constexpr int COMPOSER_CAPTION = 183;
inline constexpr int SPLITTER_SIDEBAR = 190;
inline constexpr int SPLITTER_LIST = 191;
inline constexpr int SPLITTER_ASSISTANT = 192;
inline constexpr int SPLITTER_PREVIEW = 193;
inline constexpr int SPLITTER_COMPOSER = 194;
inline constexpr int STATUS_MESSAGE = 1102;
inline constexpr int PREVIEW_STATUS = 1103;
inline constexpr int ITEM_COUNT = 1104;
inline constexpr int ACTION_BAR = 3000;
inline constexpr int ACTION_SEPARATOR = 3008;
inline constexpr int ACTION_DIVIDER = 3009;
inline constexpr int ITEMS_DIVIDER = 3011;
}  // namespace id

// The address the WebView2-missing link and the banner's "Get WebView2" open, and
// the AI service's API-key page.
inline constexpr const char* WEBVIEW2_DOWNLOAD_URL = "https://developer.microsoft.com/microsoft-edge/webview2/";
inline constexpr const char* API_KEY_URL = "https://openrouter.ai/keys";

// Creates the status bar, banner, sidebar, item list panel, document panel with the
// editor and its action bar, attachments page, assistant panel and the splitters
// 190-192, in this order, and stores their handles in App.
void create_controls(App& app);

}  // namespace shell
