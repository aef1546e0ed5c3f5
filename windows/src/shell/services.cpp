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
#include "windows/src/browse/sidebar.h"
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
  sidebar::rebuild_tree(*this);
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
void App::open_document(const std::string&) {}
void App::set_document_status(const std::string&) {}
void App::set_document_priority(const std::string&) {}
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

void preview::map_repo_host(App&, const std::filesystem::path&) {}

std::expected<std::shared_ptr<assistant::Engine>, std::string> assistant::start_engine(App&, const std::string&,
                                                                                       provider::Provider) {
  return nullptr;
}
