// The review window and the end of a review. The window procedure and every operation
// here keep to the GUI thread's slot and never touch App: the window is open while App
// may be held (the review opens from the assistant's poll, its message boxes run modal
// loops), so whatever the user decided reaches App only through the queued
// UiEvent::ApplyReview, which the pump hands to apply_decisions.
#include "windows/src/review/review.h"

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <utility>

#include "core/src/ai/mod.h"
#include "core/src/base/unicode.h"
#include "windows/src/assistant/assistant.h"
#include "windows/src/base/util.h"
#include "windows/src/shell/app.h"
#include "windows/src/theme/theme.h"
#include "windows/src/webview/webview.h"

namespace review {
namespace {

// The controller is closed explicitly before the pair is dropped. The view may be null, and then
// no script is sent.
struct WebPage {
  std::shared_ptr<webview::Controller> controller;
  std::shared_ptr<webview::WebView> view;
};

// All that one open review holds. An item's index in the list control is its index in rows, and a
// row is a pair of file and hunk numbers. The rows are built once in open, so a selection keeps
// its meaning when the list is refilled.
struct ReviewState {
  std::vector<HWND> buttons;  // Accept Hunk, Reject Hunk, Accept All, Reject All, Apply, Discard
  std::vector<FileDiff> files;
  Decisions decisions;
  std::vector<Row> rows;
  // Empty until on_page_ready stores a page, and for the whole review when the diff is shown as
  // plain text.
  std::optional<WebPage> web;
  // The browser was still starting when the review opened: the page follows once it's up.
  bool page_wanted = false;
  // The list is being refilled: its selection comes back, which isn't the user's choice of a row.
  bool filling = false;
  HWND window = nullptr;
  HWND owner = nullptr;
  HWND list = nullptr;
  HWND note = nullptr;
  HWND diff_text = nullptr;
};

// Null means no review is open. Sending a message to a window can run the window procedure, and a
// message box runs other messages too, so the functions test this again after such calls instead
// of relying on an earlier test. Another thread would see its own null copy.
thread_local std::unique_ptr<ReviewState> STATE;

// Takes the state out and closes what it holds: the page, the window (the owner enabled
// again first, so that it takes the activation back).
std::unique_ptr<ReviewState> take_and_destroy() {
  // Emptied before the window goes: DestroyWindow calls review_wnd_proc while it runs, and the
  // handlers then find no review, so WM_NCDESTROY doesn't free the state still used here.
  std::unique_ptr<ReviewState> st = std::move(STATE);
  if (!st) return st;
  // The page lives inside the review window, so it is closed while that window still exists.
  if (st->web && st->web->controller) webview::close(*st->web->controller);
  st->web.reset();
  ::EnableWindow(st->owner, TRUE);
  ::DestroyWindow(st->window);
  ::SetForegroundWindow(st->owner);
  return st;
}

// Without a page the script is dropped. Nothing is lost, because page_html writes the current
// decisions into the page when it comes.
void run_script(const ReviewState& st, const std::string& script) {
  if (st.web && st.web->view) webview::execute_script(*st.web->view, script);
}

void place(HWND window, const Box& b) {
  util::move_window(window, b.x, b.y, b.width, b.height);
}

HWND make_control(HWND parent, const wchar_t* cls, const std::string& text, DWORD style, DWORD ex_style, int id,
                  const std::string& name, const std::string& automation_id) {
  HWND control = util::create_child(cls, text, WS_CHILD | style, ex_style, parent, id);
  util::set_accessible_name(control, name, automation_id);
  return control;
}

void set_font(HWND control, HFONT font) {
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void add_column(HWND list, int index, const wchar_t* title, int width) {
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  // The structure wants a writable pointer, but inserting a column only reads the title.
  column.pszText = const_cast<wchar_t*>(title);
  column.cx = theme::scale(width);
  column.iSubItem = index;
  ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

void set_cell(HWND list, int row, int column, const std::string& text) {
  // Needs a name of its own: the item points into this buffer until SendMessageW returns.
  std::wstring wide = unicode::to_wide(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = wide.data();
  ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Selecting a row that wasn't selected raises LVN_ITEMCHANGED during the call, so on_notify also
// shows that hunk on the page unless filling is set. The mask limits the change to these two state
// bits.
void select_row(HWND list, int row) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  ::SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// Decisions first, then the page, then the list, which is rebuilt from the decisions; refilling it
// earlier would show the old ones.
void accept_or_reject_all(bool accept) {
  if (!STATE) return;
  set_all(STATE->files, STATE->decisions, accept);
  run_script(*STATE, set_all_script(accept));
  fill_hunk_list();
}

// Cancel is the default button, so pressing Enter at once discards nothing. The box runs a message
// loop, so the review may be gone when it returns; close copes with that.
bool ask(HWND owner, const char* text) {
  return util::message_box(owner, text, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK;
}

// ---- the window procedure's message groups

LRESULT on_command(HWND window, WPARAM wparam) {
  switch (LOWORD(wparam)) {
    case ACCEPT_HUNK:
    case REJECT_HUNK:
      // The two buttons act on the selected row and do nothing when there is none.
      if (auto row = selected_row()) set_hunk_state(row->first, row->second, LOWORD(wparam) == ACCEPT_HUNK);
      return 0;
    case ACCEPT_ALL:
      accept_or_reject_all(true);
      return 0;
    case REJECT_ALL:
      accept_or_reject_all(false);
      return 0;
    case APPLY:
      // The decisions are collected as the argument, before close takes the state away. An empty
      // list still means apply; a missing one means discard.
      close(review::collect_decisions().value_or(std::vector<shell::ReviewDecision>{}));
      return 0;
    case DISCARD:
      if (ask(window, "Discard all proposed changes? Nothing will be written.")) close(std::nullopt);
      return 0;
    default:
      return 0;
  }
}

LRESULT on_notify(const NMHDR* header) {
  if (header->idFrom != LIST || header->code != LVN_ITEMCHANGED) return 0;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  // The notification comes for every change of state, also for losing selection or focus. Moving
  // from row 0 to row 1 reports both rows, and only row 1, which goes from unselected to selected,
  // passes.
  const bool now_selected = (change->uNewState & LVIS_SELECTED) != 0 && (change->uOldState & LVIS_SELECTED) == 0;
  if (!now_selected || !STATE || STATE->filling) return 0;
  const auto index = static_cast<std::size_t>(change->iItem);
  // iItem is -1 when a change applies to all items, and the cast would make that a huge index.
  if (change->iItem >= 0 && index < STATE->rows.size()) show_file(STATE->rows[index].first, STATE->rows[index].second);
  return 0;
}

LRESULT on_erase_background(HWND window, HDC dc) {
  theme::fill_rect(dc, util::client_rect(window), theme::colors().window);
  // Tells Windows that the background is done.
  return 1;
}

}  // namespace

LRESULT CALLBACK review_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      layout();
      return 0;
    case WM_CLOSE:
      // The message isn't passed on, because DefWindowProcW would destroy the window without
      // asking and without queueing the discard.
      if (ask(window, "Close the review and discard the proposed changes?")) close(std::nullopt);
      return 0;
    case WM_ERASEBKGND:
      return on_erase_background(window, reinterpret_cast<HDC>(wparam));
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {theme::scale(700), theme::scale(420)};
      return 0;
    }
    case WM_NOTIFY:
      return on_notify(reinterpret_cast<const NMHDR*>(lparam));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(
          theme::control_colors(message, reinterpret_cast<HDC>(wparam), theme::SurfaceKind::Window));
    case WM_COMMAND:
      return on_command(window, wparam);
    case WM_NCDESTROY:
      // Destroyed with its owner (the main window closing): the proposal ends with the
      // process, and nothing is queued.
      if (STATE && STATE->window == window) STATE.reset();
      return ::DefWindowProcW(window, message, wparam, lparam);
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

HWND open_review_window() noexcept {
  return STATE ? STATE->window : nullptr;
}

// Builds the controls into a local state and stores it in STATE once the decisions and rows exist,
// so messages sent while they are created find no review. Then the list is filled, the owner
// disabled, and the window placed and shown. The diff comes last, as a page or as plain text.
void open(std::vector<FileDiff> files) {
  // A review still open shows part of the same proposal: it goes without a discard.
  (void)take_and_destroy();

  HWND owner = MAIN_WINDOW.load();
  HWND window =
      ::CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME, L"ScrivanaReview", L"Review Proposed Changes",
                        WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, theme::scale(1000),
                        theme::scale(700), owner, nullptr, util::module_handle(), nullptr);
  if (window == nullptr) return;
  util::set_accessible_name(window, "Review Proposed Changes", "ReviewDialog");
  theme::apply_window_frame(window, theme::is_dark());

  auto st = std::make_unique<ReviewState>();
  st->window = window;
  st->owner = owner;
  const theme::Theme& t = theme::current();
  st->list =
      make_control(window, WC_LISTVIEWW, "", WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                   0, LIST, "Changes", "ReviewHunks");
  ::SendMessageW(st->list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                 LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  // The order is shared with layout, which gives button i the i-th place of layout_window; the ids
  // are what on_command switches on.
  const struct {
    int id;
    const char* text;
    const char* automation_id;
  } buttons[] = {{ACCEPT_HUNK, "Accept Hunk", "AcceptHunk"},
                 {REJECT_HUNK, "Reject Hunk", "RejectHunk"},
                 {ACCEPT_ALL, "Accept All", "AcceptAll"},
                 {REJECT_ALL, "Reject All", "RejectAll"},
                 {APPLY, "Apply", "ApplyReview"},
                 {DISCARD, "Discard", "DiscardReview"}};
  for (const auto& b : buttons) {
    HWND button = make_control(window, L"BUTTON", b.text, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, b.id, b.text,
                               b.automation_id);
    theme::apply_control_theme(button, theme::ControlTheme::Explorer);
    set_font(button, t.ui.get());
    st->buttons.push_back(button);
  }
  st->note = make_control(window, L"STATIC", "", WS_VISIBLE | SS_NOTIFY, 0, NOTE, "Review note", "ReviewNote");
  // Created hidden; fill_diff_text shows it when there is no page to show the diff.
  st->diff_text =
      make_control(window, L"EDIT", "",
                   WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_MULTILINE,
                   0, DIFF_TEXT, "Diff", "ReviewDiffText");
  set_font(st->list, t.ui.get());
  set_font(st->note, t.ui.get());
  set_font(st->diff_text, t.mono.get());
  theme::apply_control_theme(st->list, theme::ControlTheme::Explorer);
  // The column header is a window of its own inside the list, so the list's theme doesn't reach
  // it.
  if (HWND header = reinterpret_cast<HWND>(::SendMessageW(st->list, LVM_GETHEADER, 0, 0)); header != nullptr) {
    theme::apply_control_theme(header, theme::ControlTheme::ItemsView);
  }
  const theme::Palette p = theme::colors();
  ::SendMessageW(st->list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(p.panel));
  ::SendMessageW(st->list, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(p.panel));
  ::SendMessageW(st->list, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(p.text));
  add_column(st->list, 0, L"File", 260);
  add_column(st->list, 1, L"Change", 220);
  add_column(st->list, 2, L"Decision", 90);

  // The decisions, rows and note are read from files before it is moved into the state; afterwards
  // it would be empty.
  st->decisions = initial_decisions(files);
  st->rows = list_rows(files);
  util::set_window_text(st->note, note_text(files));
  st->files = std::move(files);
  STATE = std::move(st);
  fill_hunk_list();

  // Modal: the main window waits while the review is open.
  if (owner != nullptr) ::EnableWindow(owner, FALSE);
  // Stays all zeros without an owner.
  RECT owner_rect{};
  if (owner != nullptr) ::GetWindowRect(owner, &owner_rect);
  const Box at = centred_on(
      Box{owner_rect.left, owner_rect.top, owner_rect.right - owner_rect.left, owner_rect.bottom - owner_rect.top},
      theme::scale(1000), theme::scale(700));
  ::SetWindowPos(window, nullptr, at.x, at.y, at.width, at.height, SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(window, SW_SHOW);
  layout();

  // With a ready runtime the page is requested and arrives through on_page_ready. If the runtime
  // isn't ready or the request fails, the plain text is shown at once; if it was still being
  // created, page_wanted lets on_environment_ready ask for the page later.
  const webview::RuntimeState runtime = webview::runtime_state();
  if (runtime != webview::RuntimeState::Ready || !webview::create_controller(webview::WebViewKind::Review, window)) {
    fill_diff_text();
    layout();
    if (STATE && runtime == webview::RuntimeState::Creating) STATE->page_wanted = true;
  }
  // Done after filling, so this counts as a choice of row; with no page yet, its script is
  // dropped.
  if (STATE && !STATE->rows.empty()) select_row(STATE->list, 0);
  if (STATE) ::SetFocus(STATE->list);
}

// The window is gone before the event is queued. A second call finds no state and queues nothing,
// so one review can't both apply and discard.
void close(std::optional<std::vector<shell::ReviewDecision>> decisions) {
  std::unique_ptr<ReviewState> st = take_and_destroy();
  if (!st) return;
  app::post_event_and_wake(shell::ui_event::ApplyReview{std::move(decisions)});
}

// Serves the buttons and the page's own messages alike. The page hears of it only when
// set_decision returns true, while the list is refilled in both cases.
void set_hunk_state(std::size_t file, std::size_t hunk, bool accept) {
  if (!STATE) return;
  if (set_decision(STATE->files, STATE->decisions, file, hunk, accept)) {
    run_script(*STATE, set_state_script(file, hunk, accept));
  }
  fill_hunk_list();
}

std::optional<Row> selected_row() {
  if (!STATE) return std::nullopt;
  // Starting at -1 searches from the first item; the answer is -1 when nothing is selected.
  const auto index = ::SendMessageW(STATE->list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  if (index < 0 || static_cast<std::size_t>(index) >= STATE->rows.size()) return std::nullopt;
  return STATE->rows[static_cast<std::size_t>(index)];
}

std::optional<std::vector<shell::ReviewDecision>> collect_decisions() {
  if (!STATE) return std::nullopt;
  return review::collect_decisions(STATE->files, STATE->decisions);
}

void show_file(std::size_t file, std::size_t hunk) {
  if (STATE) run_script(*STATE, show_script(file, hunk));
}

// Rebuilds the list from the rows and decisions. The selected index is read first, because
// deleting the items loses it. Redrawing is off meanwhile to avoid flicker, so the list has to be
// invalidated at the end.
void fill_hunk_list() {
  if (!STATE) return;
  HWND list = STATE->list;
  const auto selected = ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  // Restoring the selection would scroll the page back to that row's hunk after every
  // decision, also one made on another card of the page.
  STATE->filling = true;
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  // The first column's text goes in with the item and the other two are set afterwards. STATE is
  // tested each round because the messages sent in the loop can run other handlers.
  for (std::size_t i = 0; STATE && i < STATE->rows.size(); ++i) {
    const RowText cells = row_text(STATE->files, STATE->decisions, STATE->rows[i]);
    std::wstring file = unicode::to_wide(cells.file);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = file.data();
    const auto row = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    set_cell(list, row, 1, cells.change);
    set_cell(list, row, 2, cells.decision);
  }
  // Comes before filling is cleared, since the notification it raises arrives inside this call.
  if (selected >= 0) select_row(list, static_cast<int>(selected));
  if (STATE) STATE->filling = false;
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
}

// SW_SHOWNA shows the text without activating it, so the keyboard focus stays where it was.
void fill_diff_text() {
  if (!STATE) return;
  util::set_window_text(STATE->diff_text, diff_text(STATE->files));
  ::ShowWindow(STATE->diff_text, SW_SHOWNA);
}

// The text and the page share one rectangle, l.diff, because one stands in for the other. Does
// nothing without a review, so a WM_SIZE outside its life is ignored.
void layout() {
  if (!STATE) return;
  const RECT client = util::client_rect(STATE->window);
  const WindowLayout l = layout_window(client.right, client.bottom, theme::dpi());
  place(STATE->note, l.note);
  place(STATE->list, l.list);
  place(STATE->diff_text, l.diff);
  for (std::size_t i = 0; i < STATE->buttons.size() && i < l.buttons.size(); ++i)
    place(STATE->buttons[i], l.buttons[i]);
  if (STATE->web && STATE->web->controller) {
    // The bounds are edges, not sizes: x 10 with width 300 gives a right edge of 310.
    webview::set_bounds(*STATE->web->controller,
                        RECT{l.diff.x, l.diff.y, l.diff.x + l.diff.width, l.diff.y + l.diff.height});
  }
}

// Ends the wait begun in open or on_environment_ready. A missing controller means the page
// couldn't be created, and the plain text takes its place if a review is still open.
void on_page_ready(std::shared_ptr<webview::Controller> controller, std::shared_ptr<webview::WebView> view) {
  if (!controller) {
    fill_diff_text();
    layout();
    return;
  }
  if (!STATE) {
    // The review ended before its page came.
    webview::close(*controller);
    return;
  }
  const bool dark = theme::is_dark();
  webview::set_background(*controller, dark);
  // Decisions made while the page was starting are already in this text; their scripts had no page
  // to go to.
  if (view) webview::navigate_to_string(*view, page_html(STATE->files, STATE->decisions, dark));
  webview::set_visible(*controller, true);
  ::ShowWindow(STATE->diff_text, SW_HIDE);
  // A page that is being replaced has to be closed here, because the assignment below drops the
  // last place this code keeps it.
  if (STATE->web && STATE->web->controller) webview::close(*STATE->web->controller);
  // Stored before layout, which gives the page its bounds from STATE.
  STATE->web = WebPage{std::move(controller), std::move(view)};
  layout();
}

// The wish is cleared first, so one wait leads to one request. If the environment failed, the
// plain text that open put up stays.
void on_environment_ready(bool ok) {
  if (!STATE || !STATE->page_wanted) return;
  STATE->page_wanted = false;
  if (ok && !STATE->web) (void)webview::create_controller(webview::WebViewKind::Review, STATE->window);
}

void on_web_message(const std::string& json) {
  // A click on the page takes the same path as the buttons, so the list follows it; a message that
  // doesn't parse is dropped.
  if (auto message = parse_hunk_message(json)) set_hunk_state(message->file, message->hunk, message->accept);
}

// Runs after the review window is gone, with the decisions from the queued event: none discards
// the proposal, a list applies it. Documents are saved before accept_review so that unsaved typing
// is on disk by then, and reloaded afterwards so that the editor shows the files as written.
void apply_decisions(App& app, assistant::Engine& engine, std::optional<std::vector<shell::ReviewDecision>> decisions) {
  ai::AiEngine& core = assistant::core_of(engine);
  if (!decisions) {
    ai::discard_review(core);
    app.append_transcript("notice", "The proposed changes were discarded.");
    return;
  }
  (void)app.save_all_documents();
  AcceptResult result = ai::accept_review(core, to_engine(*decisions));
  // On an error the user gets the reason and the documents aren't reloaded.
  if (!result) {
    util::message_box(app.main_window, accept_error_text(result.error()), MB_ICONWARNING);
    return;
  }
  const AcceptOutcome& outcome = *result;
  app.reload_documents();
  const std::string summary = summary_text(outcome);
  app.append_transcript("notice", summary);
  app.show_status(summary);
  for (const std::string& notice : refused_notices(outcome)) app.append_transcript("notice", notice);
  // Several files may have been created, but just the first one is opened.
  if (!outcome.created.empty()) app.open_document(outcome.created.front());
  if (auto notice = changed_on_disk_notice(outcome)) {
    app.append_transcript("notice", *notice);
    const std::string question = changed_on_disk_question(outcome).value_or("");
    // The notice is already in the transcript, so answering No loses nothing but the new request.
    if (util::message_box(app.main_window, question, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      assistant::request_again(app);
    }
  }
}

}  // namespace review
