/*
 * Builds the text prompt and the licence window at run time and runs them modally. Both entry
 * functions first offer a request to the modal seam, and create a dialog only when nothing answers
 * it. The dialog then starts from an item-less template, and WM_INITDIALOG sizes it in pixels,
 * creates its controls and posts a note to itself so that an observer hears of it inside the modal
 * loop. The button handlers end the loop; the prompt leaves its text in the dialog object, which
 * the caller reads afterwards.
 */
#include "windows/src/base/dialogs.h"

#include "core/src/base/unicode.h"
#include "windows/src/base/dialog_template.h"
#include "windows/src/base/modal.h"
#include "windows/src/base/util.h"
#include "windows/src/base/window.h"
#include "windows/src/theme/theme.h"

namespace dialogs {
namespace {

constexpr wchar_t LICENSES_RESOURCE[] = L"LICENSES";
constexpr char LICENSES_TITLE[] = "Third-Party Licenses";

void set_font(HWND control, HFONT font) {
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

bool is_ctlcolor(UINT message) {
  return message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX || message == WM_CTLCOLORBTN ||
         message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC;
}

// What the prompt and the licences window share: the theme's control colours, and
// telling the modal seam's observer (tests) that the dialog is up. Derived says what
// it shows with request().
template <class Derived>
class ThemedDialog : public window::Dialog<Derived> {
 protected:
  // Posts the "shown" note to itself once the dialog runs, when someone listens.
  void announce_when_shown() {
    // Posted rather than sent, so it waits in the queue until WM_INITDIALOG has returned and the
    // modal loop fetches it. Sent, it would run the observer while the dialog is still being set
    // up.
    if (modal::has_observer()) (void)util::post_message(this->hwnd(), modal::WM_MODAL_SHOWN, 0, 0);
  }

  // The messages both dialogs answer alike; FALSE for any other.
  INT_PTR handle_shared(UINT message, WPARAM wparam) {
    if (message == modal::WM_MODAL_SHOWN) {
      modal::shown(this->hwnd(), static_cast<const Derived*>(this)->request());
      return TRUE;
    }
    if (is_ctlcolor(message)) {
      // The WM_CTLCOLOR messages are among the few whose result a dialog procedure returns
      // directly: the value is the background brush, not a handled flag.
      return reinterpret_cast<INT_PTR>(
          theme::control_colors(message, reinterpret_cast<HDC>(wparam), theme::SurfaceKind::Window));
    }
    return FALSE;
  }

  [[nodiscard]] HWND owner() const { return ::GetWindow(this->hwnd(), GW_OWNER); }
};

// The one-line text prompt.
class PromptDialog final : public ThemedDialog<PromptDialog> {
 public:
  PromptDialog(std::string title, std::string label, std::string initial, std::string ok_caption,
               std::string automation_id)
      : title_(std::move(title)),
        label_(std::move(label)),
        initial_(std::move(initial)),
        ok_caption_(std::move(ok_caption)),
        automation_id_(std::move(automation_id)) {}

  INT_PTR handle_message(UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    switch (message) {
      case WM_INITDIALOG:
        return on_init();
      case WM_COMMAND:
        return on_command(LOWORD(wparam));
      case WM_ERASEBKGND:
        return on_erase(reinterpret_cast<HDC>(wparam));
      default:
        return handle_shared(message, wparam);
    }
  }

  // Carries the same kind, title and label as the request prompt_text() offers to the responder,
  // so an observer can recognise the dialog by the same fields.
  [[nodiscard]] modal::Request request() const { return {modal::Kind::Prompt, owner(), title_, label_, 0}; }
  // The text typed when OK was pressed, untrimmed.
  [[nodiscard]] const std::optional<std::string>& result() const { return result_; }

 private:
  INT_PTR on_init() {
    const HWND dialog = hwnd();
    theme::apply_window_frame(dialog, theme::is_dark());
    const int w = theme::scale(420);
    const int h = theme::scale(128);
    // Sizes the client area to exactly w by h, which is why the positions below can be computed
    // from w and h without asking the window again.
    size_and_center(dialog, w, h);
    auto s = [](int px) { return theme::scale(px); };
    HWND label = util::create_child(L"STATIC", label_, 0, 0, dialog, PROMPT_LABEL_ID);
    util::move_window(label, s(12), s(12), w - s(24), s(20));
    HWND edit =
        util::create_child(L"EDIT", initial_, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, dialog, PROMPT_EDIT_ID);
    util::move_window(edit, s(12), s(36), w - s(24), s(26));
    util::set_accessible_name(edit, util::name_from_label(label_), automation_id_);
    theme::apply_control_theme(edit, theme::ControlTheme::CommonDialog);
    HWND ok = util::create_child(L"BUTTON", ok_caption_, WS_TABSTOP | BS_DEFPUSHBUTTON, 0, dialog, IDOK);
    // Both buttons are placed from the right and bottom edges. At a scale of 1, with w 420 and h
    // 128, OK spans x 220 to 310 and Cancel 318 to 408, leaving a gap of 8 and a margin of 12;
    // both span y 86 to 116.
    util::move_window(ok, w - s(200), h - s(42), s(90), s(30));
    HWND cancel = util::create_child(L"BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, 0, dialog, IDCANCEL);
    util::move_window(cancel, w - s(102), h - s(42), s(90), s(30));
    theme::apply_control_theme(ok, theme::ControlTheme::Explorer);
    theme::apply_control_theme(cancel, theme::ControlTheme::Explorer);
    for (HWND control : {label, edit, ok, cancel}) set_font(control, theme::current().ui.get());
    util::set_focus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    announce_when_shown();
    return FALSE;  // the focus is set already
  }

  INT_PTR on_command(int id) {
    if (id == IDOK) {
      // Read while the edit control still exists, before the dialog is ended. An empty edit still
      // stores a string, so OK with no text differs from Cancel, which leaves result_ unset.
      result_ = util::get_window_text(::GetDlgItem(hwnd(), PROMPT_EDIT_ID));
      ::EndDialog(hwnd(), IDOK);
      return TRUE;
    }
    // The dialog manager also sends IDCANCEL for Esc and for the caption's close button, so these
    // count as Cancel.
    if (id == IDCANCEL) {
      ::EndDialog(hwnd(), 0);
      return TRUE;
    }
    return FALSE;
  }

  INT_PTR on_erase(HDC dc) {
    theme::fill_rect(dc, util::client_rect(hwnd()), theme::colors().window);
    // A nonzero result for WM_ERASEBKGND means the background is painted, so the default erase
    // doesn't cover it.
    return answer(1);
  }

  std::string title_;
  std::string label_;
  std::string initial_;
  std::string ok_caption_;
  std::string automation_id_;
  // Set only by IDOK; unset after Cancel or when the dialog never ran.
  std::optional<std::string> result_;
};

// The licence notice, resizable.
class LicensesDialog final : public ThemedDialog<LicensesDialog> {
 public:
  INT_PTR handle_message(UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    switch (message) {
      case WM_INITDIALOG:
        return on_init();
      case WM_SIZE:
        // The resize in on_init() can bring this before the controls exist. GetDlgItem then finds
        // nothing to move, so on_init() lays them out again once they are created.
        layout_licenses(hwnd());
        return FALSE;
      case WM_COMMAND:
        return on_command(LOWORD(wparam));
      default:
        return handle_shared(message, wparam);
    }
  }

  [[nodiscard]] modal::Request request() const { return {modal::Kind::Licenses, owner(), LICENSES_TITLE, {}, 0}; }

 private:
  INT_PTR on_init() {
    const HWND dialog = hwnd();
    theme::apply_window_frame(dialog, theme::is_dark());
    size_and_center(dialog, theme::scale(760), theme::scale(560));
    HWND text = util::create_child(L"EDIT", "",
                                   ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0,
                                   dialog, LICENSES_TEXT_ID);
    ::SendMessageW(text, EM_LIMITTEXT, 0, 0);
    util::set_window_text(text, license_notice());
    util::set_accessible_name(text, "Third-party licenses", "LicensesText");
    set_font(text, theme::current().mono.get());
    HWND close = util::create_child(L"BUTTON", "Close", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, dialog, IDOK);
    set_font(close, theme::current().ui.get());
    theme::apply_control_theme(text, theme::ControlTheme::Explorer);
    theme::apply_control_theme(close, theme::ControlTheme::Explorer);
    layout_licenses(dialog);
    announce_when_shown();
    // TRUE leaves the first focus to the dialog manager, unlike the prompt, which sets it itself.
    return TRUE;
  }

  INT_PTR on_command(int id) {
    // Close sends IDOK, Esc and the caption's close button send IDCANCEL; all just end the window.
    if (id != IDOK && id != IDCANCEL) return FALSE;
    ::EndDialog(hwnd(), 0);
    return TRUE;
  }
};

}  // namespace

// The size is in dialog units and serves only until size_and_center() replaces it with pixels
// during WM_INITDIALOG.
std::vector<std::uint32_t> build_template(const std::string& title, std::uint16_t width, std::uint16_t height,
                                          std::uint32_t style) {
  return template_words(unicode::utf8_to_utf16(title), width, height, style,
                        unicode::utf8_to_utf16(unicode::from_wide(theme::current().ui_face)));
}

// Takes the wanted client size in pixels and grows it by the frame and caption that the window's
// actual styles need at its DPI, so the styles must be final before the call.
void size_and_center(HWND dialog, int client_width, int client_height) {
  UINT window_dpi = ::GetDpiForWindow(dialog);
  // GetDpiForWindow gives 0 for an invalid window; 96 is the unscaled DPI.
  if (window_dpi == 0) window_dpi = 96;
  RECT outer{0, 0, client_width, client_height};
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_EXSTYLE));
  (void)::AdjustWindowRectExForDpi(&outer, style, FALSE, ex_style, window_dpi);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  RECT reference{};
  HWND owner = ::GetWindow(dialog, GW_OWNER);
  // Without an owner, or when its rectangle can't be read, the primary monitor's work area is the
  // reference.
  if (owner == nullptr || !::GetWindowRect(owner, &reference)) {
    (void)::SystemParametersInfoW(SPI_GETWORKAREA, 0, &reference, 0);
  }
  // Centred across, but only a third of the free height goes above. For an owner at 100,100 of
  // 1000 by 800 and a dialog of 440 by 170, x is 100 + 560 / 2 = 380 and y is 100 + 630 / 3 = 310.
  const int x = reference.left + ((reference.right - reference.left) - width) / 2;
  const int y = reference.top + ((reference.bottom - reference.top) - height) / 3;
  ::SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

std::optional<std::string> prompt_text(HWND owner, const std::string& title, const std::string& label,
                                       const std::string& initial, const std::string& ok_caption,
                                       const std::string& automation_id) {
  const modal::Request request{modal::Kind::Prompt, owner, title, label, 0};
  if (auto answered = modal::answer(request)) {
    // A scripted answer follows the dialog's own rules: a button other than IDOK gives none, and
    // IDOK without text gives an empty string.
    if (answered->button != IDOK) return std::nullopt;
    return answered->text.value_or(std::string());
  }
  PromptDialog prompt(title, label, initial, ok_caption, automation_id);
  (void)prompt.run_modal(util::module_handle(), build_template(title, 260, 70, 0), owner);
  // Still none if the dialog couldn't be created, so callers see that as a cancel.
  return prompt.result();
}

INT_PTR CALLBACK prompt_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return PromptDialog::procedure(dialog, message, wparam, lparam);
}

void show_licenses(HWND owner) {
  const modal::Request request{modal::Kind::Licenses, owner, LICENSES_TITLE, {}, 0};
  // Any answer suppresses the window; its button doesn't matter.
  if (modal::answer(request)) return;
  // WS_THICKFRAME is numerically below WS_CHILD, so template_style() still makes a captioned
  // popup, now with a sizing border.
  LicensesDialog licenses;
  (void)licenses.run_modal(util::module_handle(), build_template(LICENSES_TITLE, 400, 300, WS_THICKFRAME), owner);
}

INT_PTR CALLBACK licenses_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return LicensesDialog::procedure(dialog, message, wparam, lparam);
}

void layout_licenses(HWND dialog) {
  const RECT client = util::client_rect(dialog);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  auto s = [](int px) { return theme::scale(px); };
  // At a scale of 1 and a client area of 760 by 560, the text takes 740 by 500 at 10,10 and ends
  // at y 510; Close starts at 660,518. In a very small window the differences turn negative, and
  // move_window() makes them 0.
  util::move_window(::GetDlgItem(dialog, LICENSES_TEXT_ID), s(10), s(10), w - s(20), h - s(60));
  util::move_window(::GetDlgItem(dialog, IDOK), w - s(100), h - s(42), s(90), s(30));
}

std::string license_notice() {
  HMODULE module = util::module_handle();
  HRSRC found = ::FindResourceW(module, LICENSES_RESOURCE, MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(module, found);
  const DWORD size = ::SizeofResource(module, found);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) return {};
  // Resource data has no guaranteed NUL at its end, so the length comes from SizeofResource. The
  // memory belongs to the module and needs no release.
  const std::string_view raw(static_cast<const char*>(data), size);
  std::string text;
  text.reserve(raw.size() + raw.size() / 16);
  for (char c : raw) {
    // Dropping each CR and adding one before each LF gives uniform line ends, which a multiline
    // edit control needs to break lines: "a\r\nb\n" becomes "a\r\nb\r\n". A lone CR disappears.
    if (c == '\r') continue;
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

}  // namespace dialogs
