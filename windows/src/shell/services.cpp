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
#include "windows/src/docs/test_seam.h"
#include "windows/src/settings/prefs.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/controls.h"
#include "windows/src/shell/splitter_math.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"

namespace {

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
void App::mark_dirty() {
  if (documents.current_document() != nullptr) ::SetTimer(main_window, TIMER_PREVIEW, 150, nullptr);
}
void App::close_document(std::size_t) {}
void App::select_document(std::size_t) {}
void App::show_attachments_page(bool) {}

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
  // Without an open document only the empty-document message shows; with one, the editor
  // and the preview share the page by view mode.
  const RECT r = util::client_rect(documents.panel);
  const int W = r.right - r.left;
  const int H = r.bottom - r.top;
  for (HWND w : {documents.tabs, documents.page_tabs, documents.item_id, documents.item_title, documents.status_label,
                 documents.status_combo, documents.priority_label, documents.priority_combo, documents.approval,
                 documents.progress, documents.action_bar, documents.editor, documents.splitter,
                 documents.webview_missing, attachments.panel}) {
    show(w, false);
  }
  const OpenDocument* doc = documents.current_document();
  show(documents.empty_message, doc == nullptr);
  const bool was_shown = preview.shown;
  preview.shown = false;
  preview.rect = {};
  if (doc == nullptr) {
    place(documents.empty_message, s(24), s(24), W - s(48), s(80));
    if (preview.controller) webview::set_visible(*preview.controller, false);
    return;
  }
  const int split = view == shell::ViewMode::Source    ? W
                    : view == shell::ViewMode::Preview ? 0
                                                       : static_cast<int>(W * split_fraction);
  show(documents.editor, split > 0);
  place(documents.editor, 0, 0, split, H);
  if (split >= W) {
    if (preview.controller) webview::set_visible(*preview.controller, false);
    return;
  }
  const RECT area{split, 0, W, H};
  if (webview::runtime_state() == webview::RuntimeState::Unavailable) {
    place(documents.webview_missing, split + s(16), s(16), W - split - s(32), s(40));
    show(documents.webview_missing, true);
    return;
  }
  preview.shown = true;
  preview.rect = area;
  if (preview.controller) {
    webview::set_bounds(*preview.controller, area);
    webview::set_visible(*preview.controller, true);
  }
  if (!was_shown) render_preview();
}

void App::open_document(const std::string& path) {
  if (!repo) return;
  auto text = load::read_repo_file(repo->path, path);
  if (!text) return;
  documents.docs = {OpenDocument{path, std::nullopt, path == "spec.md", false}};
  documents.current = 0;
  editor::replace_selection(documents.editor, "", false);
  util::set_window_text(documents.editor, *text);
  layout_document_page();
  render_preview();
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

std::string text(HWND editor) {
  std::string out = util::get_window_text(editor);
  std::string lf;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r') {
      lf += '\n';
      if (i + 1 < out.size() && out[i + 1] == '\n') ++i;
    } else {
      lf += out[i];
    }
  }
  return lf;
}

std::int32_t first_visible_line(HWND editor) {
  return static_cast<std::int32_t>(::SendMessageW(editor, EM_GETFIRSTVISIBLELINE, 0, 0));
}

bool toggle_checkbox_at_line(HWND editor, std::int32_t line) {
  const auto start = ::SendMessageW(editor, EM_LINEINDEX, line, 0);
  if (line < 0 || start < 0) return false;
  const auto length = ::SendMessageW(editor, EM_LINELENGTH, start, 0);
  std::wstring buffer(static_cast<std::size_t>(length) + 2, L'\0');
  *reinterpret_cast<WORD*>(buffer.data()) = static_cast<WORD>(buffer.size());
  const auto got = ::SendMessageW(editor, EM_GETLINE, line, reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(static_cast<std::size_t>(std::max<LRESULT>(0, got)));
  std::size_t i = buffer.find_first_not_of(L" \t");
  if (i == std::wstring::npos || (buffer[i] != L'-' && buffer[i] != L'*' && buffer[i] != L'+')) return false;
  i = buffer.find_first_not_of(L" \t", i + 1);
  if (i == std::wstring::npos || i + 2 >= buffer.size() || buffer[i] != L'[' || buffer[i + 2] != L']') return false;
  const wchar_t mark = buffer[i + 1];
  if (mark != L' ' && mark != L'x' && mark != L'X') return false;
  CHARRANGE range{static_cast<LONG>(start + i + 1), static_cast<LONG>(start + i + 2)};
  ::SendMessageW(editor, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  ::SendMessageW(editor, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(mark == L' ' ? L"x" : L" "));
  return true;
}
}  // namespace editor

namespace docs {
bool on_test_copy_data(App& app, const COPYDATASTRUCT* data) {
  if (!app.ui_test || data == nullptr || data->dwData != TEST_OPEN_DOCUMENT || data->lpData == nullptr) return false;
  const std::string path(static_cast<const char*>(data->lpData), data->cbData);
  app.open_document(path);
  return true;
}
}  // namespace docs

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
bool clipboard::copy_image_file(const std::filesystem::path&, HWND) {
  return false;
}

// ---------------------------------------------------------------- assistant panel and review

void App::poll_assistant() {}
void App::on_settings_changed() {
  update_key_state();
}

void App::on_link_click(int id, const NMHDR*) {
  if (id == shell::id::NO_KEY_LINK) util::shell_open(shell::API_KEY_URL);
}

void App::update_key_state() {
  const auto mock = os::get_env("SCRIVANA_AI_MOCK");
  const bool has_key = settings::api_key_status().has_key || (mock && !mock->empty());
  const bool changed = has_key != assistant.has_key;
  assistant.has_key = has_key;
  if (changed && prefs.assistant_visible) layout_assistant();
}

void App::set_composer_height(std::int32_t height, bool save) {
  prefs.composer_height = shell::clamp_composer_height(height, COMPOSER_MAX_HEIGHT.load());
  if (prefs.assistant_visible) layout_assistant();
  if (save) save_prefs();
}

void App::layout_assistant() {
  const AssistantPanel& p = assistant;
  const RECT client = util::client_rect(p.panel);
  const int W = client.right;
  const int H = client.bottom;
  const int m = s(10);
  const int IW = W - 2 * m;
  const int R = W - m;
  place(p.title, m, s(8) + s(5), W - s(120), s(20));
  place(p.new_chat, R - s(104), s(8), s(104), s(28));
  place(p.web_toggle, R - s(84), s(8) + s(34), s(84), s(28));
  place(p.model_header, m, s(8) + s(34), IW - s(92), s(34));
  place(p.cost, m, s(8) + s(34) + s(38), IW, s(18));
  int y = s(8) + s(34) + s(38) + s(24);

  const bool key = p.has_key;
  for (HWND w : {p.no_key_text, p.no_key_link, p.key_edit, p.save_key}) show(w, !key);
  if (!key) {
    place(p.no_key_text, m, y, IW, s(70));
    place(p.no_key_link, m, y + s(72), IW, s(20));
    place(p.key_edit, m, y + s(72) + s(24), IW - s(104), s(26));
    place(p.save_key, R - s(96), y + s(72) + s(24) - s(1), s(96), s(28));
    y += s(72) + s(24) + s(34);
  }
  for (HWND w : {p.composer, p.composer_caption, p.composer_splitter}) show(w, key);
  show(p.stop, key && p.busy);
  show(p.send, key && !p.busy);
  show(p.submit_answers, false);
  show(p.retry, false);
  show(p.error_link, false);

  const int B = H - m;
  int content_bottom = B;
  if (key) {
    place(p.send, R - s(96), B - s(30), s(96), s(30));
    place(p.stop, R - s(96), B - s(30), s(96), s(30));
    const int y1 = B - s(30) - s(6);
    const int max_height = std::max(s(56), y1 - (y + s(6) + s(18) + s(2) + s(2) + s(120)));
    const int height = std::clamp(s(prefs.composer_height), s(56), std::max(s(56), max_height));
    const std::uint32_t dpi = theme::dpi() < 2 ? 1 : theme::dpi();
    COMPOSER_MAX_HEIGHT.store(static_cast<std::int32_t>(std::int64_t{max_height} * 96 / dpi));
    COMPOSER_HEIGHT.store(static_cast<std::int32_t>(std::int64_t{height} * 96 / dpi));
    place(p.composer, m, y1 - height, IW, height);
    const int caption_top = y1 - height - s(2) - s(18);
    place(p.composer_caption, m, caption_top, IW, s(18));
    place(p.composer_splitter, 0, caption_top - s(6), W, s(6));
    content_bottom = caption_top - s(6) - s(2);
    assistant::update_composer_scrollbar(p.composer);
  }
  place(p.transcript, m, y, IW, std::max(content_bottom - y, s(40)));
}

namespace assistant {
void attach_composer(HWND) {}
void theme_question_cards(App&) {}
std::string auto_rule_text() {
  return {};
}

void update_composer_scrollbar(HWND composer) {
  if (composer == nullptr) return;
  const int lines = std::max<int>(1, static_cast<int>(::SendMessageW(composer, EM_GETLINECOUNT, 0, 0)));
  int line_height = 1;
  {
    HDC dc = ::GetDC(composer);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(composer, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    if (::GetTextMetricsW(dc, &tm)) line_height = std::max<int>(1, tm.tmHeight);
    ::SelectObject(dc, old);
    ::ReleaseDC(composer, dc);
  }
  RECT format{};
  ::SendMessageW(composer, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const int visible = std::max(1, static_cast<int>(format.bottom - format.top) / line_height);
  const bool needed = visible < lines;
  const bool shown = (::GetWindowLongPtrW(composer, GWL_STYLE) & WS_VSCROLL) != 0;
  if (needed != shown) ::ShowScrollBar(composer, SB_VERT, needed);
}

CHARFORMAT2W transcript_char_format(COLORREF color, bool bold, bool italic) {
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_COLOR | CFM_FACE | CFM_SIZE;
  format.dwEffects = (bold ? CFE_BOLD : 0) | (italic ? CFE_ITALIC : 0);
  format.yHeight = 180;
  format.crTextColor = color;
  const std::wstring& face = theme::current().ui_face;
  std::copy_n(face.c_str(), std::min<std::size_t>(face.size(), 31), format.szFaceName);
  return format;
}
}  // namespace assistant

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
void App::on_assistant_command(std::uint16_t, std::uint16_t) {}
void App::complete_with_ai() {}
void App::check_progress() {}
void App::check_folder() {}
void App::expand_spec() {}
void App::clear_questions() {}
void App::update_model_header() {}
void App::update_assistant_buttons() {}

// The transcript as plain lines until the panel lands.
void App::append_transcript(const std::string& role, const std::string& text) {
  std::string shown = util::get_window_text(assistant.transcript);
  if (!shown.empty()) shown += "\r\n";
  shown += role + ": " + text;
  util::set_window_text(assistant.transcript, shown);
}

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

std::expected<std::shared_ptr<assistant::Engine>, std::string> assistant::start_engine(App&, const std::string&,
                                                                                       provider::Provider) {
  return nullptr;
}
