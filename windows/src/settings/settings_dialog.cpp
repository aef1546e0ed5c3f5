/*
 * Shows the modal Settings sheet with its AI and General pages and carries the outcome back to the
 * application. One heap record, filled from the config and the live preferences, reaches both
 * pages through lParam, stays in their user data and must outlive the sheet. The AI page fetches
 * the model list and tests the key on detached threads, which post a boxed result to the page, so
 * the record and the controls are changed on the window's thread. On OK the AI page saves the
 * config itself, while the General page only updates the record, which show then copies into the
 * preferences. The key buttons act at once, whatever closes the sheet.
 */
#include "windows/src/settings/settings_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/src/settings/keystore.h"
#include "windows/src/base/dialogs.h"
#include "windows/src/base/modal.h"
#include "windows/src/base/util.h"
#include "windows/src/settings/settings_dialog_logic.h"
#include "windows/src/shell/app.h"
#include "windows/src/theme/theme.h"

namespace settings_dialog {
namespace {

constexpr int BLEND_LABEL_ID = -1;  // no code addresses it

int s(int px) {
  return theme::scale(px);
}

// Null until init_settings_page has stored the record and again after WM_NCDESTROY. Messages can
// arrive at both ends of a page's life, so callers test the result.
SettingsPageData* page_data(HWND page) {
  return reinterpret_cast<SettingsPageData*>(::GetWindowLongPtrW(page, GWLP_USERDATA));
}

HWND control(HWND page, int control_id) {
  return ::GetDlgItem(page, control_id);
}

bool checked(HWND page, int control_id) {
  return ::SendMessageW(control(page, control_id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Changes this one button only. Radio buttons clear each other on a click, not on BM_SETCHECK, so
// code that checks one must also uncheck the other.
void set_checked(HWND page, int control_id, bool on) {
  ::SendMessageW(control(page, control_id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void set_text(HWND page, int control_id, const std::string& text) {
  util::set_window_text(control(page, control_id), text);
}

// The key edit's text, with the wide copy overwritten before it is released.
std::string secret_text(HWND edit) {
  const int length = ::GetWindowTextLengthW(edit);
  // The reported length may exceed the real one, so it only sizes the buffer; the count
  // GetWindowTextW returns sets the length of the result.
  if (length <= 0) return {};
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(edit, buffer.data(), static_cast<int>(buffer.size()));
  std::string text = copied > 0 ? unicode::from_wide(std::wstring_view(buffer.data(), static_cast<std::size_t>(copied)))
                                : std::string();
  ::SecureZeroMemory(buffer.data(), buffer.size() * sizeof(wchar_t));
  // The UTF-8 copy now belongs to the caller, who must wipe it after use, as save_key and
  // run_key_check_job do.
  return text;
}

void erase_background(HWND page, HDC dc) {
  const RECT r = util::client_rect(page);
  HBRUSH brush = ::CreateSolidBrush(theme::colors().window);
  ::FillRect(dc, &r, brush);
  ::DeleteObject(brush);
}

bool is_control_color(UINT message) {
  return message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX || message == WM_CTLCOLORBTN ||
         message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC;
}

// The colour messages are an exception in dialog procedures: the brush itself is the return value
// and doesn't go through DWLP_MSGRESULT.
INT_PTR control_color(UINT message, WPARAM wparam) {
  return reinterpret_cast<INT_PTR>(
      theme::control_colors(message, reinterpret_cast<HDC>(wparam), theme::SurfaceKind::Window));
}

// The sheet sizes its page area from the page templates in its own dialog font, which is
// smaller than the pages' UI font, so the controls laid out for a page's own size would
// be cut off at the right and the bottom. Once the sheet is up, a page grows the sheet
// until the page area holds the template at the page's font, and sizes the pages to it.
constexpr UINT WM_APP_FIT_SHEET = WM_APP + 5;  // posted by a page to itself
constexpr int SHEET_BUTTONS[] = {IDOK, IDCANCEL, IDHELP, 0x3021 /* Apply Now */};

// TCM_ADJUSTRECT with FALSE shrinks the rectangle to the part of the tab control that shows a
// page. The mapping then gives it in the sheet's coordinates, because the pages are children of
// the sheet and not of the tab control.
RECT page_area(HWND sheet, HWND tab) {
  RECT area = util::client_rect(tab);
  ::SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  ::MapWindowPoints(tab, sheet, reinterpret_cast<POINT*>(&area), 2);
  return area;
}

// Shifts a child by dx and dy or, with grow, keeps its top left corner and adds them to its size.
// GetWindowRect answers in screen coordinates, while a child is placed in its parent's, hence the
// mapping.
void move_by(HWND sheet, HWND child, int dx, int dy, bool grow) {
  RECT r{};
  // The sheet may lack some of the listed buttons; their null handles end here.
  if (child == nullptr || !::GetWindowRect(child, &r)) return;
  ::MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT*>(&r), 2);
  if (grow) {
    util::move_window(child, r.left, r.top, r.right - r.left + dx, r.bottom - r.top + dy);
  } else {
    util::move_window(child, r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top);
  }
}

// Each page posts itself the message that leads here. When the page area is already large enough,
// the sheet keeps its size and only the pages are sized.
void fit_sheet_to_page(HWND page) {
  HWND sheet = ::GetParent(page);
  HWND tab = sheet != nullptr ? reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0)) : nullptr;
  if (tab == nullptr) return;
  // The template size from show in dialog units, which MapDialogRect turns into pixels with the
  // page's font. Change it together with the templates.
  RECT wanted{0, 0, 300, 340};
  if (!::MapDialogRect(page, &wanted)) return;
  RECT area = page_area(sheet, tab);
  // Only growth counts: an area 480 wide where 525 is wanted gives 45, and one of 600 gives 0, so
  // the sheet never shrinks.
  const int dx = std::max<int>(0, wanted.right - (area.right - area.left));
  const int dy = std::max<int>(0, wanted.bottom - (area.bottom - area.top));
  if (dx > 0 || dy > 0) {
    RECT frame{};
    ::GetWindowRect(sheet, &frame);
    // Kept inside the work area of its monitor when it can be.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    int x = frame.left;
    int y = frame.top;
    const int w = frame.right - frame.left + dx;
    const int h = frame.bottom - frame.top + dy;
    if (::GetMonitorInfoW(::MonitorFromWindow(sheet, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& work = monitor.rcWork;
      // The near edge is applied last and wins. On a work area from 0 to 1000 a sheet 1200 wide
      // gets at most -200 from the min and then 0 from the max, so its left side stays visible.
      x = std::max<int>(work.left, std::min<int>(x, work.right - w));
      y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
    }
    ::SetWindowPos(sheet, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    move_by(sheet, tab, dx, dy, true);
    // The buttons sit below the page area and keep their size, so they move by the same amounts
    // the tab control has grown.
    for (int button : SHEET_BUTTONS) move_by(sheet, ::GetDlgItem(sheet, button), dx, dy, false);
    // Measured again, because the tab control has just grown and the pages are sized from this
    // rectangle.
    area = page_area(sheet, tab);
  }
  for (HWND child = ::GetWindow(sheet, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t cls[16] = {};
    ::GetClassNameW(child, cls, 16);
    // #32770 is the system's dialog class, which the pages have and the tab control and the
    // buttons don't. A page that exists but is hidden is sized as well.
    if (std::wstring_view(cls) == L"#32770") {
      util::move_window(child, area.left, area.top, area.right - area.left, area.bottom - area.top);
    }
  }
  ::InvalidateRect(sheet, nullptr, TRUE);
}

// For WM_NOTIFY the result goes into DWLP_MSGRESULT, and TRUE tells the dialog manager to use it.
// PSNRET_NOERROR lets the sheet go on and close.
INT_PTR apply_result(HWND page) {
  ::SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
  return TRUE;
}

// ---------------------------------------------------------------- the jobs

bool post_to(HWND page, std::uintptr_t box) {
  // The box is a heap result passed as a number. It travels in lParam, and on_job_result or
  // drop_pending_results takes it back.
  return util::post_message(page, WM_APP_JOB_RESULT, 0, static_cast<LPARAM>(box));
}

// Runs on its own thread. It uses the page's handle only to post to it and touches neither
// controls nor the record.
void run_model_list_job(HWND page) {
  (void)post_job_result([page](std::uintptr_t box) { return post_to(page, box); }, model_list_job_result());
}

void run_key_check_job(std::string key, HWND page) {
  SettingsJobResult result = key_check_job_result(key);
  // The thread has its own copy of the key and wipes it once the result exists, before the answer
  // is posted.
  wipe(key);
  (void)post_job_result([page](std::uintptr_t box) { return post_to(page, box); }, std::move(result));
}

// Without a list, typing an id is the way left to name a model, so the edit is enabled here;
// on_job_result disables it when a list arrives.
void show_model_list_failure(HWND page, const std::string& message) {
  ::SendMessageW(control(page, id::MODEL_LIST), LB_RESETCONTENT, 0, 0);
  set_text(page, id::LIST_STATUS, model_list_failure_text(message));
  ::EnableWindow(control(page, id::MODEL_ID), TRUE);
}

// A thread that can't be started answers at once, as its job would have failed.
void start_model_list_job(HWND page) {
  try {
    // Detached, so closing the sheet doesn't wait for the job. The thread gets the window handle
    // and not the record, which may be gone when the answer comes.
    std::thread(run_model_list_job, page).detach();
  } catch (const std::system_error& e) {
    show_model_list_failure(page, "The background job couldn't start (" + std::string(e.what()) + ").");
  }
}

void start_key_check_job(HWND page, std::string key) {
  try {
    std::thread(run_key_check_job, std::move(key), page).detach();
  } catch (const std::system_error& e) {
    set_text(page, id::KEY_RESULT,
             key_check_text(std::unexpected("The background job couldn't start (" + std::string(e.what()) + ").")));
  }
}

// ---------------------------------------------------------------- the AI page

void refill_model_list(HWND page, SettingsPageData& data) {
  HWND list = control(page, id::MODEL_LIST);
  // The rows follow from the fetched models, the search text, the saved model and the Auto button,
  // so the function can be called again whenever the search text or the models change.
  const ModelListFill fill = fill_model_list(data.models, util::get_window_text(control(page, id::SEARCH)),
                                             data.config.model, checked(page, id::AUTO_MODEL));
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  // Must change together with the rows: on OK it is passed along with the selected row's index,
  // which means nothing without it.
  data.shown = fill.shown;
  for (const std::string& row : fill.rows) {
    const std::wstring wide = unicode::to_wide(row);
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  // Selecting from code sends no LBN_SELCHANGE, so the radio buttons stay as they are.
  if (fill.select) {
    ::SendMessageW(list, LB_SETCURSEL, *fill.select, 0);
    ::SendMessageW(list, LB_SETTOPINDEX, fill.top_index, 0);
  }
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
}

void create_ai_controls(HWND page, const SettingsPageData& data) {
  const RECT client = util::client_rect(page);
  const int W = client.right - client.left;
  const int X = s(12);
  const int CW = W - s(24);
  const int R = X + CW;
  // Each row's top is the one above plus a step, so changing one step moves everything below it.
  // y9, for example, leaves 104 under y8 for a list 100 high.
  const int y1 = s(10);
  const int y2 = y1 + s(20);
  const int y3 = y2 + s(22);
  const int y4 = y3 + s(30);
  const int y5 = y4 + s(42);
  const int y6 = y5 + s(24);
  const int y7 = y6 + s(28);
  const int y8 = y7 + s(20);
  const int y9 = y8 + s(104);
  const int y10 = y9 + s(30);
  const int y11 = y10 + s(28);
  const int y12 = y11 + s(30);
  const int y13 = y12 + s(54);
  const int y14 = y13 + s(20);
  const int y15 = y14 + s(92);
  const Config& config = data.config;

  auto make = [&](const wchar_t* cls, const std::string& text, DWORD style, int control_id, ControlRect rect,
                  const char* name, std::optional<theme::ControlTheme> look) {
    HWND w = create_settings_control(page, cls, text, style, control_id, rect, name);
    // Controls made without a look are left alone here; the two radio buttons and the check box
    // get theirs at the end of the function.
    if (w != nullptr && look) theme::apply_control_theme(w, *look);
    return w;
  };
  using theme::ControlTheme;
  constexpr DWORD EDIT_STYLE = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

  make(L"STATIC", "OpenRouter API key", 0, id::KEY_LABEL, {X, y1, CW, s(18)}, nullptr, std::nullopt);
  make(L"STATIC", key_status_text(settings::api_key_status()), 0, id::KEY_STATUS, {X, y2, CW, s(18)}, "Key status",
       std::nullopt);
  // The edit starts empty even when a key is stored; the status line above it is what tells of a
  // stored key.
  make(L"EDIT", "", EDIT_STYLE | ES_PASSWORD, id::KEY_EDIT, {X, y3, CW - s(250), s(24)}, "API key",
       ControlTheme::CommonDialog);
  struct KeyButton {
    int id;
    const char* caption;
  };
  constexpr KeyButton KEY_BUTTONS[] = {{id::SAVE_KEY, "Save"}, {id::TEST_KEY, "Test"}, {id::REMOVE_KEY, "Remove"}};
  for (int i = 0; i < 3; ++i) {
    const std::string name = std::string(KEY_BUTTONS[i].caption) + " key";
    // In unscaled pixels the buttons start at R - 244, R - 162 and R - 80, each 76 wide, so the
    // last ends at R - 4. The edit ends at R - 250, which leaves 6 between it and the first.
    make(L"BUTTON", KEY_BUTTONS[i].caption, WS_TABSTOP, KEY_BUTTONS[i].id,
         {R - s(244) + i * s(82), y3 - s(1), s(76), s(26)}, name.c_str(), ControlTheme::Explorer);
  }
  make(L"STATIC", "", 0, id::KEY_RESULT, {X, y4, CW, s(36)}, "Key test result", std::nullopt);
  // WS_GROUP opens the radio group. The next button has no WS_GROUP and so belongs to it, which
  // makes a click on either clear the other.
  HWND auto_radio =
      make(L"BUTTON", "Auto (recommended): the cheaper of the newest Claude Sonnet and GPT Sol",
           WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, id::AUTO_MODEL, {X, y5, CW, s(22)}, "Auto model", std::nullopt);
  HWND use_radio = make(L"BUTTON", "Use this model:", WS_TABSTOP | BS_AUTORADIOBUTTON, id::USE_MODEL,
                        {X, y6, s(130), s(22)}, "Use a specific model", std::nullopt);
  make(L"EDIT", "", EDIT_STYLE, id::SEARCH, {X + s(136), y6, CW - s(136), s(24)}, "Search models",
       ControlTheme::CommonDialog);
  make(L"STATIC", "", 0, id::LIST_STATUS, {X, y7, CW, s(18)}, "Model list status", std::nullopt);
  make(L"LISTBOX", "", WS_VSCROLL | WS_BORDER | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, id::MODEL_LIST,
       {X, y8, CW, s(100)}, "Models", ControlTheme::Explorer);
  make(L"STATIC", "Model id:", 0, id::MODEL_ID_LABEL, {X, y9 + s(3), s(70), s(20)}, nullptr, std::nullopt);
  // Created disabled and empty for the automatic choice; it is enabled only when the model list
  // can't be had.
  make(L"EDIT", Config::model_is_auto(config.model) ? std::string() : config.model, EDIT_STYLE | WS_DISABLED,
       id::MODEL_ID, {X + s(74), y9, CW - s(74), s(24)}, "Model id", ControlTheme::CommonDialog);
  HWND web = make(L"BUTTON", "Web access: let the assistant search the web (OpenRouter web plugin)",
                  WS_TABSTOP | BS_AUTOCHECKBOX, id::WEB_ACCESS, {X, y10, CW, s(22)}, "Web access", std::nullopt);
  make(L"STATIC", "Blend weights (input : output) for the auto price comparison:", 0, BLEND_LABEL_ID,
       {X, y11 + s(3), CW - s(150), s(20)}, nullptr, std::nullopt);
  make(L"EDIT", weight_text(config.blend_input_weight), WS_BORDER | WS_TABSTOP, id::INPUT_WEIGHT,
       {R - s(140), y11, s(60), s(24)}, "Input weight", ControlTheme::CommonDialog);
  make(L"EDIT", weight_text(config.blend_output_weight), WS_BORDER | WS_TABSTOP, id::OUTPUT_WEIGHT,
       {R - s(70), y11, s(60), s(24)}, "Output weight", ControlTheme::CommonDialog);
  make(L"STATIC", models::auto_rule_text(), 0, id::AUTO_RULE, {X, y12, CW, s(48)}, "Auto rule", std::nullopt);
  make(L"STATIC", "Expand Spec instruction", 0, id::INSTRUCTION_LABEL, {X, y13, CW, s(18)}, nullptr, std::nullopt);
  // The multi-line edit shows CR LF line ends.
  std::string instruction;
  for (char c : Config::expand_instruction_or_default(config.expand_instruction)) {
    // A CR is added only where none stands before the LF: "a\nb" becomes "a\r\nb", and "a\r\nb"
    // stays as it is.
    if (c == '\n' && (instruction.empty() || instruction.back() != '\r')) instruction += '\r';
    instruction += c;
  }
  make(L"EDIT", instruction, WS_VSCROLL | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
       id::INSTRUCTION, {X, y14, CW, s(88)}, "Expand Spec instruction", ControlTheme::Explorer);
  make(L"STATIC", "Sent when you click Expand Spec. The file name and the editing rules are added automatically.", 0,
       id::INSTRUCTION_NOTE, {X, y15, CW - s(140), s(34)}, nullptr, std::nullopt);
  make(L"BUTTON", "Reset to Default", WS_TABSTOP, id::RESET_INSTRUCTION, {R - s(130), y15, s(130), s(26)},
       "Reset to Default", ControlTheme::Explorer);
  for (HWND w : {auto_radio, use_radio, web}) {
    if (w != nullptr) theme::apply_control_theme(w, ControlTheme::Unthemed);
  }
}

void init_ai_page(HWND page, SettingsPageData& data) {
  create_ai_controls(page, data);
  const bool is_auto = Config::model_is_auto(data.config.model);
  set_checked(page, id::AUTO_MODEL, is_auto);
  set_checked(page, id::USE_MODEL, !is_auto);
  set_checked(page, id::WEB_ACCESS, data.config.web_access);
  set_text(page, id::LIST_STATUS, std::string(MODEL_LIST_LOADING));
  // Comes last: a failure to start writes over the loading text at once, while a posted answer is
  // handled only after the page's set-up has returned.
  start_model_list_job(page);
}

void refresh_key_status(HWND page) {
  set_text(page, id::KEY_STATUS, key_status_text(settings::api_key_status()));
}

void save_key(HWND page) {
  std::string typed = secret_text(control(page, id::KEY_EDIT));
  const Status saved = settings::save_api_key(typed);
  wipe(typed);
  // After a failure the typed text stays in the edit for another try; only a successful save
  // clears it.
  if (saved) {
    set_text(page, id::KEY_EDIT, "");
    set_text(page, id::KEY_RESULT, "Saved.");
  } else {
    set_text(page, id::KEY_RESULT, saved.error().text);
  }
  // Also done after a failure: the line shows what the key store reports now, not what was
  // attempted.
  refresh_key_status(page);
}

void remove_key(HWND page) {
  // The second button, Cancel, is the default, so pressing Enter alone doesn't remove the key.
  if (util::message_box(page, std::string(REMOVE_KEY_QUESTION), MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) !=
      IDOK) {
    return;
  }
  const Status removed = settings::delete_api_key();
  set_text(page, id::KEY_RESULT, removed ? std::string("Removed.") : removed.error().text);
  refresh_key_status(page);
}

void test_key(HWND page) {
  // Set before the job starts, because a thread that can't be started writes its message into the
  // same control at once. The text tested is what stands in the edit, saved or not.
  set_text(page, id::KEY_RESULT, std::string(KEY_TESTING));
  start_key_check_job(page, secret_text(control(page, id::KEY_EDIT)));
}

// Controls send several notification codes, so each case also checks the code it acts on.
void on_ai_command(HWND page, SettingsPageData& data, int control_id, int code) {
  switch (control_id) {
    case id::SAVE_KEY:
      if (code == BN_CLICKED) save_key(page);
      return;
    case id::REMOVE_KEY:
      if (code == BN_CLICKED) remove_key(page);
      return;
    case id::TEST_KEY:
      if (code == BN_CLICKED) test_key(page);
      return;
    case id::AUTO_MODEL:
      // Index -1 clears the selection, so a later LB_GETCURSEL gives LB_ERR and no row is taken as
      // chosen beside Auto.
      if (code == BN_CLICKED) ::SendMessageW(control(page, id::MODEL_LIST), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      return;
    case id::SEARCH:
      // Filters the models already in the record; typing starts no new request.
      if (code == EN_CHANGE) refill_model_list(page, data);
      return;
    case id::MODEL_LIST:
      if (code == LBN_SELCHANGE) {
        // Picking a row means using that model, so the radio pair follows. Both buttons are set
        // because set_checked changes just one.
        set_checked(page, id::USE_MODEL, true);
        set_checked(page, id::AUTO_MODEL, false);
      }
      return;
    case id::RESET_INSTRUCTION:
      // Changes the edit alone; the config takes the text on OK.
      if (code == BN_CLICKED) set_text(page, id::INSTRUCTION, std::string(settings::DEFAULT_EXPAND_INSTRUCTION));
      return;
    default:
      return;
  }
}

// Reads the controls into plain values and leaves the choice of the new config to the other
// apply_ai_page, which gets the old config, the models and the shown rows with them.
void apply_ai_page(HWND page, SettingsPageData& data) {
  AiPageInput input;
  // LB_ERR, which is -1, when no row is selected.
  input.list_row = static_cast<int>(::SendMessageW(control(page, id::MODEL_LIST), LB_GETCURSEL, 0, 0));
  input.auto_selected = checked(page, id::AUTO_MODEL);
  // The enabled state tells whether the page fell back to a typed id.
  input.model_id_enabled = ::IsWindowEnabled(control(page, id::MODEL_ID)) != FALSE;
  input.model_id_text = util::get_window_text(control(page, id::MODEL_ID));
  input.web_access = checked(page, id::WEB_ACCESS);
  input.instruction_text = util::get_window_text(control(page, id::INSTRUCTION));
  input.input_weight_text = util::get_window_text(control(page, id::INPUT_WEIGHT));
  input.output_weight_text = util::get_window_text(control(page, id::OUTPUT_WEIGHT));
  Config next = settings_dialog::apply_ai_page(data.config, data.models, data.shown, input);
  // A failed save is reported but doesn't hold the sheet open: the record still takes the new
  // config, and the main window is still told.
  if (const Status saved = settings::save_config(next); !saved) {
    util::message_box(page, saved.error().text, MB_ICONWARNING);
  }
  data.config = std::move(next);
  data.applied = true;
  (void)util::post_message(MAIN_WINDOW.load(), WM_APP_AI_SETTINGS, 0, 0);
}

INT_PTR on_job_result(HWND page, LPARAM lparam) {
  // Takes ownership before the first return, so the box is freed on every path, also when the page
  // has no record any more.
  std::unique_ptr<SettingsJobResult> result = take_job_result(static_cast<std::uintptr_t>(lparam));
  SettingsPageData* data = page_data(page);
  if (data == nullptr || result == nullptr) return FALSE;
  if (auto* list = std::get_if<SettingsJobResult::ModelList>(&result->value)) {
    if (list->outcome) {
      // The models go into the record before the refill, which reads them there and applies what
      // was typed into the search edit while the job ran.
      data->models = std::move(*list->outcome);
      set_text(page, id::LIST_STATUS, model_count_text(data->models.size()));
      ::EnableWindow(control(page, id::MODEL_ID), FALSE);
      refill_model_list(page, *data);
    } else {
      show_model_list_failure(page, list->outcome.error());
    }
  } else if (auto* key = std::get_if<SettingsJobResult::KeyCheck>(&result->value)) {
    set_text(page, id::KEY_RESULT, key_check_text(key->outcome));
  }
  return TRUE;
}

// Answers that were posted but not yet handled when the page goes: the system drops them
// with the window, so their boxes are freed here.
void drop_pending_results(HWND page) {
  MSG message{};
  // The window and the message range limit the loop to this page's job results; each box taken is
  // freed at once, as nothing holds on to it.
  while (::PeekMessageW(&message, page, WM_APP_JOB_RESULT, WM_APP_JOB_RESULT, PM_REMOVE)) {
    (void)take_job_result(static_cast<std::uintptr_t>(message.lParam));
  }
}

// ---------------------------------------------------------------- the General page

void init_general_page(HWND page, const SettingsPageData& data) {
  const RECT client = util::client_rect(page);
  const int W = client.right - client.left;
  HWND reopen =
      create_settings_control(page, L"BUTTON", "Reopen the last repository at startup", WS_TABSTOP | BS_AUTOCHECKBOX,
                              id::REOPEN_LAST, {s(12), s(12), W - s(24), s(22)}, "Reopen last repository");
  if (reopen != nullptr) theme::apply_control_theme(reopen, theme::ControlTheme::Unthemed);
  (void)create_settings_control(page, L"STATIC", "Default view:", 0, id::VIEW_LABEL, {s(12), s(48), s(100), s(20)},
                                nullptr);
  // For a drop-down list the height of 200 takes in the opened list, not just the closed box.
  HWND combo = create_settings_control(page, L"COMBOBOX", "", WS_TABSTOP | CBS_DROPDOWNLIST, id::DEFAULT_VIEW,
                                       {s(12) + s(104), s(44), s(140), s(200)}, "Default view");
  if (combo != nullptr) theme::apply_control_theme(combo, theme::ControlTheme::CommonDialog);
  (void)create_settings_control(page, L"STATIC", general_note_text(), 0, id::GENERAL_NOTE,
                                {s(12), s(84), W - s(24), s(60)}, nullptr);
  // The order must match view_row and view_for_row, which turn a view's name into a row index and
  // back.
  for (const wchar_t* row : {L"Source", L"Split", L"Preview"}) {
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  }
  set_checked(page, id::REOPEN_LAST, data.reopen_last_repo);
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(view_row(data.view)), 0);
}

// Only the record changes here; show moves it into the preferences once the sheet has closed. With
// nothing selected the row is CB_ERR, -1, and it reaches view_for_row with its sign.
void apply_general_page(HWND page, SettingsPageData& data) {
  data.reopen_last_repo = checked(page, id::REOPEN_LAST);
  const LRESULT row = ::SendMessageW(control(page, id::DEFAULT_VIEW), CB_GETCURSEL, 0, 0);
  data.view = std::string(view_for_row(static_cast<std::int64_t>(row)));
  data.applied = true;
}

}  // namespace

// ---------------------------------------------------------------- shared by both pages

SettingsPageData* init_settings_page(HWND page, const PROPSHEETPAGEW* sheet_page) {
  // A property page's WM_INITDIALOG brings its PROPSHEETPAGEW, whose own lParam holds the pointer
  // show put there. The page borrows the record and must not free it.
  auto* data = sheet_page != nullptr ? reinterpret_cast<SettingsPageData*>(sheet_page->lParam) : nullptr;
  ::SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
  if (HWND sheet = ::GetParent(page)) theme::apply_window_frame(sheet, theme::is_dark());
  return data;
}

// The rectangle is in the page's client pixels and isn't scaled here, so callers scale it first.
// Gives null when the window can't be created; callers that use the handle further test for that.
HWND create_settings_control(HWND page, const wchar_t* class_name, const std::string& text, DWORD style, int id,
                             ControlRect rect, const char* accessible_name) {
  HWND w = util::create_child(class_name, text, style, 0, page, id);
  if (w == nullptr) return nullptr;
  util::move_window(w, rect.x, rect.y, rect.width, rect.height);
  ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(theme::current().ui.get()), TRUE);
  // The automation id is made from the name, so renaming a control changes its id as well. A null
  // name sets neither.
  if (accessible_name != nullptr) util::set_accessible_name(w, accessible_name, automation_id(accessible_name));
  return w;
}

INT_PTR CALLBACK ai_settings_page_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  // Handled before the switch because these messages need no record; controls can ask for their
  // colours at any time.
  if (is_control_color(message)) return control_color(message, wparam);
  switch (message) {
    case WM_INITDIALOG: {
      SettingsPageData* data = init_settings_page(page, reinterpret_cast<const PROPSHEETPAGEW*>(lparam));
      // Without a record the page stays empty, but it still answers its messages.
      if (data != nullptr) init_ai_page(page, *data);
      (void)util::post_message(page, WM_APP_FIT_SHEET, 0, 0);
      // Only this page announces the sheet: it is the start page, so it is created whenever the
      // sheet opens. Posting puts the announcement after the set-up and after the fitting posted
      // just before.
      if (modal::has_observer()) (void)util::post_message(page, modal::WM_MODAL_SHOWN, 0, 0);
      return TRUE;
    }
    case WM_ERASEBKGND:
      erase_background(page, reinterpret_cast<HDC>(wparam));
      return TRUE;
    case WM_COMMAND:
      if (SettingsPageData* data = page_data(page)) on_ai_command(page, *data, LOWORD(wparam), HIWORD(wparam));
      return FALSE;
    case WM_NOTIFY:
      // The sheet sends other codes too, and FALSE leaves those to the default handling. PSN_APPLY
      // comes with OK; Cancel doesn't send it, so the edits on the page are then dropped.
      if (reinterpret_cast<const NMHDR*>(lparam)->code != static_cast<UINT>(PSN_APPLY)) return FALSE;
      if (SettingsPageData* data = page_data(page)) apply_ai_page(page, *data);
      return apply_result(page);
    case WM_APP_JOB_RESULT:
      return on_job_result(page, lparam);
    case WM_APP_FIT_SHEET:
      fit_sheet_to_page(page);
      return TRUE;
    case modal::WM_MODAL_SHOWN:
      modal::shown(::GetParent(page), modal::Request{modal::Kind::Settings, ::GetParent(page), "Settings", {}, 0});
      return TRUE;
    case WM_NCDESTROY:
      // WM_NCDESTROY is the last message a window gets, so a result still queued now would never
      // reach on_job_result.
      drop_pending_results(page);
      ::SetWindowLongPtrW(page, GWLP_USERDATA, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

// Works like the AI page's procedure but starts no jobs, so there are no results to drop. It needs
// no WM_COMMAND either, as its controls are read only when OK is pressed.
INT_PTR CALLBACK general_settings_page_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (is_control_color(message)) return control_color(message, wparam);
  switch (message) {
    case WM_INITDIALOG: {
      SettingsPageData* data = init_settings_page(page, reinterpret_cast<const PROPSHEETPAGEW*>(lparam));
      if (data != nullptr) init_general_page(page, *data);
      (void)util::post_message(page, WM_APP_FIT_SHEET, 0, 0);
      return TRUE;
    }
    case WM_ERASEBKGND:
      erase_background(page, reinterpret_cast<HDC>(wparam));
      return TRUE;
    case WM_NOTIFY:
      if (reinterpret_cast<const NMHDR*>(lparam)->code != static_cast<UINT>(PSN_APPLY)) return FALSE;
      if (SettingsPageData* data = page_data(page)) apply_general_page(page, *data);
      return apply_result(page);
    case WM_APP_FIT_SHEET:
      fit_sheet_to_page(page);
      return TRUE;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(page, GWLP_USERDATA, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

// ---------------------------------------------------------------- the sheet

void show(App& app) {
  // 1. The shared record, on the heap for the life of the sheet.
  auto data = std::make_unique<SettingsPageData>();
  data->config = settings::load_config();
  data->view = app.prefs.view;
  data->reopen_last_repo = app.prefs.reopen_last_repo;

  const modal::Request request{modal::Kind::Settings, app.main_window, "Settings", {}, 0};
  // When the request is answered without the sheet, the pages are never made, but the steps after
  // this block still run.
  if (!modal::answer(request)) {
    // 2. The page templates.
    const std::vector<std::uint32_t> ai_template = dialogs::build_template("AI", 300, 340, WS_CHILD);
    const std::vector<std::uint32_t> general_template = dialogs::build_template("General", 300, 340, WS_CHILD);
    // 3. The pages, AI first.
    PROPSHEETPAGEW pages[2]{};
    const std::pair<const std::vector<std::uint32_t>*, DLGPROC> page_kinds[2] = {
        {&ai_template, &ai_settings_page_proc}, {&general_template, &general_settings_page_proc}};
    constexpr const wchar_t* TITLES[2] = {L"AI", L"General"};
    for (int i = 0; i < 2; ++i) {
      pages[i].dwSize = sizeof(PROPSHEETPAGEW);
      pages[i].dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
      pages[i].hInstance = util::module_handle();
      // Points into the template vectors, which must therefore live until PropertySheetW returns.
      pages[i].pResource = reinterpret_cast<LPCDLGTEMPLATEW>(page_kinds[i].first->data());
      pages[i].pfnDlgProc = page_kinds[i].second;
      pages[i].pszTitle = TITLES[i];
      // Both pages get the same pointer; the unique_ptr here stays the owner.
      pages[i].lParam = reinterpret_cast<LPARAM>(data.get());
    }
    // 4. The sheet: OK and Cancel only.
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof(header);
    // PSH_PROPSHEETPAGE makes ppsp an array of nPages page structures instead of page handles.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
    header.hwndParent = app.main_window;
    header.hInstance = util::module_handle();
    header.pszCaption = L"Settings";
    header.nPages = 2;
    header.nStartPage = 0;
    header.ppsp = pages;
    // 5. The modal sheet; what it returns says nothing the page data doesn't.
    (void)::PropertySheetW(&header);
  }

  // 6. What the General page changed; the view in use stays until the next start.
  if (data->applied) {
    app.prefs.reopen_last_repo = data->reopen_last_repo;
    app.prefs.view = data->view;
    // In UI-test mode the live record changes but this full save is left out, so the user's stored
    // view and start-up choice aren't replaced.
    if (!app.ui_test) prefs::save(app.prefs);
  }
  // 7. The page data goes; the main window hears of the settings either way.
  data.reset();
  // Needed after Cancel too, because a key may have been saved or removed while the sheet was
  // open.
  app.on_settings_changed();
}

}  // namespace settings_dialog

// File › Settings…, Ctrl+, and the assistant panel's settings links.
void App::show_settings() {
  settings_dialog::show(*this);
}
