// Stand-ins for the services of the subsystems that the main window hosts, until
// each lands with its own module: the documents area shows its empty page, the
// assistant panel lays out its controls for the key state, the preview takes the
// path of a missing web view runtime, and everything that needs a document, a list
// entry or the engine does nothing. Each definition here goes when its owner lands.
#include "windows/src/shell/services.h"

#include <algorithm>

#include "core/src/attach/attachment_store.h"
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

void show(HWND window, bool visible) {
  if (window != nullptr && (::IsWindowVisible(window) != FALSE) != visible) {
    ::ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
  }
}

}  // namespace

// ---------------------------------------------------------------- documents area

void App::render_preview() {}
void App::sync_preview_scroll() {}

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
// The list as stored, for the page tabs' count; the page itself waits for its module.
void App::reload_attachments() {
  const OpenDocument* doc = documents.current_document();
  documents.attachment_count = 0;
  if (doc == nullptr || !repo) return;
  if (auto list = repo_ext::read_attachment_list(repo->path, doc->path)) documents.attachment_count = list->size();
  update_page_tabs();
}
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
void set_bounds(Controller&, const RECT&) {}
void set_visible(Controller&, bool) {}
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
std::optional<std::string> App::selected_folder_path() const {
  return std::nullopt;
}
void App::open_selected_item() {}
void App::on_repo_list_command(std::uint16_t) {}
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
