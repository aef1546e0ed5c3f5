// Stand-ins for the services of the subsystems that the main window hosts, until
// each lands with its own module: the documents area shows its empty page, the
// assistant panel lays out its controls for the key state, the preview takes the
// path of a missing web view runtime, and everything that needs a document, a list
// entry or the engine does nothing. Each definition here goes when its owner lands.
#include "windows/src/shell/services.h"

#include <algorithm>

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/load.h"
#include "core/src/repo/scan.h"
#include "core/src/settings/keystore.h"
#include "windows/src/base/util.h"
#include "windows/src/settings/prefs.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/controls.h"
#include "windows/src/shell/splitter_math.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"

namespace {

thread_local webview::RuntimeState WEBVIEW_STATE = webview::RuntimeState::NotStarted;

void place(HWND window, int x, int y, int width, int height) {
  util::move_window(window, x, y, width, height);
}
void show(HWND window, bool visible) {
  if (window != nullptr && (::IsWindowVisible(window) != FALSE) != visible) {
    ::ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
  }
}
int s(int px) {
  return theme::scale(px);
}

}  // namespace

// ---------------------------------------------------------------- documents area

std::vector<shell::SaveFailure> App::save_all_documents() {
  return {};
}
void App::save_current_document() {}
void App::mark_dirty() {}
void App::close_document(std::size_t) {}
void App::select_document(std::size_t) {}
void App::show_attachments_page(bool) {}
void App::render_preview() {}
void App::sync_preview_scroll() {}

void App::reload_documents() {
  if (!repo) return;
  fill_item_list();
  update_banner();
  update_toolbar();
}

RECT App::document_content_rect() {
  return util::client_rect(documents.panel);
}

void App::layout_document_page() {
  // Without an open document only the empty-document message shows.
  const RECT r = util::client_rect(documents.panel);
  const int W = r.right - r.left;
  for (HWND w : {documents.tabs, documents.page_tabs, documents.item_id, documents.item_title, documents.status_label,
                 documents.status_combo, documents.priority_label, documents.priority_combo, documents.approval,
                 documents.progress, documents.action_bar, documents.editor, documents.splitter,
                 documents.webview_missing, attachments.panel}) {
    show(w, false);
  }
  show(documents.empty_message, true);
  place(documents.empty_message, s(24), s(24), W - s(48), s(80));
  preview.shown = false;
  preview.rect = {};
}

namespace editor {
void attach(HWND) {}
void highlight(HWND) {}

void apply_theme(HWND editor) {
  const theme::Theme& t = theme::current();
  ::SendMessageW(editor, EM_SETBKGNDCOLOR, 0, t.palette.input);
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_COLOR | CFM_FACE;
  format.crTextColor = t.palette.text;
  LOGFONTW mono{};
  ::GetObjectW(t.mono.get(), sizeof(mono), &mono);
  std::copy_n(mono.lfFaceName, LF_FACESIZE, format.szFaceName);
  ::SendMessageW(editor, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
  ::SendMessageW(editor, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
}

bool find_next(const FINDREPLACEW& record, const wchar_t* find_text, HWND editor, bool downward) {
  if (find_text == nullptr || find_text[0] == L'\0') return false;
  CHARRANGE selection{};
  ::SendMessageW(editor, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
  FINDTEXTEXW find{};
  find.chrg = downward ? CHARRANGE{selection.cpMax, -1} : CHARRANGE{selection.cpMin, 0};
  find.lpstrText = find_text;
  WPARAM flags = downward ? FR_DOWN : 0;
  if (record.Flags & FR_MATCHCASE) flags |= FR_MATCHCASE;
  if (record.Flags & FR_WHOLEWORD) flags |= FR_WHOLEWORD;
  if (::SendMessageW(editor, EM_FINDTEXTEXW, flags, reinterpret_cast<LPARAM>(&find)) < 0) return false;
  ::SendMessageW(editor, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&find.chrgText));
  ::SendMessageW(editor, EM_SCROLLCARET, 0, 0);
  return true;
}

void replace_selection(HWND editor, const std::string& text, bool undoable) {
  const std::wstring wide = unicode::to_wide(text);
  ::SendMessageW(editor, EM_REPLACESEL, undoable ? TRUE : FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
}
}  // namespace editor

namespace tabs {
HWND create_tab_strip(HWND parent, int id, bool closable, const std::string& name) {
  HWND strip =
      util::create_child(WC_TABCONTROLW, "", WS_CLIPSIBLINGS | WS_TABSTOP | TCS_FOCUSONBUTTONDOWN, 0, parent, id);
  if (strip == nullptr) return nullptr;
  std::string automation_id;
  for (char c : name) {
    if (c != ' ') automation_id += c;
  }
  util::set_accessible_name(strip, name, automation_id);
  ::SendMessageW(strip, TCM_SETPADDING, 0, MAKELPARAM(s(closable ? 14 : 10), s(5)));
  return strip;
}

void sync_tabs(HWND strip, std::initializer_list<std::string_view> captions, std::size_t selected) {
  ::SendMessageW(strip, TCM_DELETEALLITEMS, 0, 0);
  int index = 0;
  for (auto caption : captions) {
    std::wstring text = unicode::to_wide(caption);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    ::SendMessageW(strip, TCM_INSERTITEMW, index++, reinterpret_cast<LPARAM>(&item));
  }
  if (index > 0) {
    ::SendMessageW(strip, TCM_SETCURSEL, std::min<std::size_t>(selected, static_cast<std::size_t>(index - 1)), 0);
  }
}
}  // namespace tabs

// ---------------------------------------------------------------- sidebar and item list

HIMAGELIST sidebar::tree_image_list() {
  return nullptr;
}
LRESULT items::custom_draw(NMLVCUSTOMDRAW*) {
  return CDRF_DODEFAULT;
}

void App::on_sidebar_tab_changed() {
  const auto page = ::SendMessageW(sidebar.tabs, TCM_GETCURSEL, 0, 0);
  show(sidebar.tree, page == 0);
  show(sidebar.favorites, page == 1);
  show(sidebar.recents, page == 2);
}

void App::fill_repo_lists() {
  const auto fill = [](HWND list, const std::vector<std::string>& paths) {
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const auto& path : paths) {
      const std::wstring text = unicode::to_wide(path);
      ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
  };
  fill(sidebar.favorites, prefs.favorites);
  fill(sidebar.recents, prefs.recents);
}

std::optional<LRESULT> App::show_folder_menu(UINT, NMHDR*) {
  return std::nullopt;
}
std::optional<LRESULT> App::on_item_list_notify(UINT, NMHDR*) {
  return std::nullopt;
}
void App::show_item_menu(int, int) {}

// ---------------------------------------------------------------- attachments

std::optional<LRESULT> App::on_attachment_list_notify(UINT, NMHDR*) {
  return std::nullopt;
}
void App::show_attachment_menu(int, int) {}
void App::add_attachments(shell::AttachmentPayload, bool) {}
void clipboard::register_drop_target(HWND) {}

// ---------------------------------------------------------------- preview

namespace webview {
RuntimeState runtime_state() noexcept {
  return WEBVIEW_STATE;
}
void set_runtime_state(RuntimeState state) noexcept {
  WEBVIEW_STATE = state;
}
bool runtime_available() {
  return false;
}
bool create_environment() {
  return false;
}
void close(Controller&) {}
void set_background(Controller&, bool) {}
}  // namespace webview

namespace preview {
void on_environment_ready(App& app, bool ok) {
  if (ok) return;
  app.update_banner();
  app.layout_document_page();
}
void on_controller_ready(App&, std::shared_ptr<webview::Controller>, std::shared_ptr<webview::WebView>) {}
void on_web_message(App&, const std::string&) {}
void on_script_result(App&, const std::string&) {}
}  // namespace preview

// ---------------------------------------------------------------- review

namespace review {
LRESULT CALLBACK review_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return ::DefWindowProcW(window, message, wparam, lparam);
}
HWND open_review_window() noexcept {
  return nullptr;
}
void on_page_ready(std::shared_ptr<webview::Controller>, std::shared_ptr<webview::WebView>) {}
void fill_diff_text() {}
void layout() {}
void on_web_message(const std::string&) {}
void apply_decisions(App&, assistant::Engine&, std::optional<std::vector<shell::ReviewDecision>>) {}
}  // namespace review

// ---------------------------------------------------------------- what the commands call

void App::close_all_documents() {
  (void)save_all_documents();
  documents.docs.clear();
  documents.current.reset();
  layout_document_page();
}
void App::open_document(const std::string&) {}
// Every item of the repository under the filter, one row each with its title, until the
// item list lands.
void App::fill_item_list() {
  ::SendMessageW(item_list.list, LVM_DELETEALLITEMS, 0, 0);
  item_list.items.clear();
  if (!repo) return;
  item_list.items = load::list_items(repo->path, filter);
  int row = 0;
  for (const Item& item : item_list.items) {
    std::wstring id = unicode::to_wide(item.id.value_or(""));
    std::wstring title = unicode::to_wide(item.title);
    LVITEMW lv{};
    lv.mask = LVIF_TEXT;
    lv.iItem = row++;
    lv.pszText = id.data();
    const auto at = ::SendMessageW(item_list.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&lv));
    lv.iItem = static_cast<int>(at);
    lv.iSubItem = 1;
    lv.pszText = title.data();
    ::SendMessageW(item_list.list, LVM_SETITEMTEXTW, at, reinterpret_cast<LPARAM>(&lv));
  }
}
void App::set_document_status(const std::string&) {}
void App::set_document_priority(const std::string&) {}
std::optional<std::string> App::selected_folder_path() const {
  return std::nullopt;
}
void App::open_selected_item() {}
void App::on_repo_list_command(std::uint16_t) {}
void App::show_settings() {}
void App::attach_by_type(std::uint16_t) {}
void App::on_attachment_command(std::uint16_t) {}

void sidebar::rebuild_tree(App&) {}

std::vector<Item> items::selected_items(const ItemListState& list) {
  std::vector<Item> out;
  if (list.list == nullptr) return out;
  int row = -1;
  while ((row = static_cast<int>(::SendMessageW(list.list, LVM_GETNEXTITEM, row, LVNI_SELECTED))) >= 0) {
    if (static_cast<std::size_t>(row) < list.items.size()) out.push_back(list.items[row]);
  }
  return out;
}

void preview::map_repo_host(App&, const std::filesystem::path&) {}
