/*
 * Creates the main window's container panels and splitters and runs their window procedures. A
 * panel paints its surface, colours its child controls and passes their notifications up to the
 * main window. A splitter moves nothing itself: it turns mouse and key input into queued UI events
 * that carry its control id. Both classes keep their one piece of per-window state in
 * GWLP_USERDATA, a surface kind for panels and the value 1 for the composer splitter, so the
 * procedures need no access to App.
 */
#include "windows/src/shell/frame.h"

#include <windowsx.h>

#include "windows/src/base/util.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/splitter_math.h"
#include "windows/src/shell/splitter_provider.h"
#include "windows/src/theme/theme.h"

namespace shell {
namespace {

// Where inside the splitter the mouse went down (one drag at a time on the thread).
thread_local int DRAG_ANCHOR = 0;

// WM_GETOBJECT's object id for a UI Automation provider.
constexpr std::int32_t UIA_ROOT_OBJECT_ID = -25;

// The value 1 marks the horizontal splitter that moves up and down; create_splitter does not write
// it, so it has to be stored separately.
bool is_composer_splitter(HWND window) {
  return ::GetWindowLongPtrW(window, GWLP_USERDATA) == 1;
}

// Only the low byte is read, and a value above 4 falls back to Window, so the cast cannot give a
// kind outside that range.
theme::SurfaceKind panel_kind(HWND panel) {
  const auto raw = static_cast<std::uint8_t>(::GetWindowLongPtrW(panel, GWLP_USERDATA));
  return raw <= 4 ? static_cast<theme::SurfaceKind>(raw) : theme::SurfaceKind::Window;
}

void queue(shell::UiEvent event) {
  app::post_event_and_wake(std::move(event));
}

// The cursor in the splitter's parent's client area (x for the vertical splitters, y for K).
int parent_position(HWND splitter, LPARAM lparam, bool vertical_axis) {
  // These macros keep the sign, which matters during a drag: a captured mouse can be left of or
  // above the splitter and give negative coordinates.
  POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ::MapWindowPoints(splitter, ::GetParent(splitter), &p, 1);
  return vertical_axis ? p.y : p.x;
}

void paint_splitter(HWND window, HDC dc) {
  const bool k = is_composer_splitter(window);
  const theme::Palette p = theme::colors();
  RECT r{};
  ::GetClientRect(window, &r);
  theme::fill_rect(dc, r, k ? p.panel : p.window);
  if (k) {
    const bool focused = ::GetFocus() == window;
    // Keyboard focus shows as a thicker accent line; in a splitter 6 pixels high both thicknesses
    // start at row 2.
    const int thickness = focused ? 2 : 1;
    const int top = (r.bottom - r.top - thickness) / 2;
    theme::fill_rect(dc, RECT{r.left, top, r.right, top + thickness}, focused ? p.accent : p.border);
  } else {
    const int left = (r.right - r.left - 1) / 2;
    theme::fill_rect(dc, RECT{left, r.top, left + 1, r.bottom}, p.border);
  }
}

}  // namespace

HWND create_panel(HWND parent, int id, theme::SurfaceKind kind, const std::string& name) {
  HWND panel =
      util::create_child(L"ScrivanaPanel", "", WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, parent, id);
  if (panel == nullptr) return nullptr;
  ::SetWindowLongPtrW(panel, GWLP_USERDATA, static_cast<LONG_PTR>(kind));
  std::string automation_id;
  // The AutomationId is the accessible name without its spaces, so renaming a panel also changes
  // the id that UI Automation clients look up.
  for (char c : name) {
    if (c != ' ') automation_id += c;
  }
  util::set_accessible_name(panel, name, automation_id);
  return panel;
}

HWND create_splitter(HWND parent, int id) {
  HWND splitter = util::create_child(L"ScrivanaSplitter", "", 0, 0, parent, id);
  util::set_accessible_name(splitter, "Splitter", "Splitter" + std::to_string(id));
  return splitter;
}

LRESULT CALLBACK panel_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT r{};
      ::GetClientRect(window, &r);
      ::FillRect(reinterpret_cast<HDC>(wparam), &r, theme::current().brush_for(panel_kind(window)));
      return 1;
    }
    // Controls notify their direct parent, which is the panel. Passing the message on unchanged
    // and returning the result lets the main window's answer reach the control.
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_NOTIFY:
    case WM_CONTEXTMENU:
    case WM_COMMAND:
      return ::SendMessageW(MAIN_WINDOW.load(), message, wparam, lparam);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(
          theme::control_colors(message, reinterpret_cast<HDC>(wparam), panel_kind(window)));
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT CALLBACK splitter_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool k = is_composer_splitter(window);
  const int control = ::GetDlgCtrlID(window);
  switch (message) {
    case WM_SETCURSOR:
      ::SetCursor(::LoadCursorW(nullptr, k ? IDC_SIZENS : IDC_SIZEWE));
      return 1;
    case WM_LBUTTONDBLCLK:
      if (k) {
        queue(ui_event::SplitterReset{control});
        return 0;
      }
      // The second press of a double-click arrives in place of WM_LBUTTONDOWN, so a vertical
      // splitter must start a drag here too.
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      DRAG_ANCHOR = k ? GET_Y_LPARAM(lparam) : GET_X_LPARAM(lparam);
      if (k) ::SetFocus(window);
      ::SetCapture(window);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      // Without the capture this is plain hovering, which must not move anything.
      if (::GetCapture() != window) break;
      // Subtracting the anchor gives the splitter's new leading edge: grabbed 2 pixels in, with
      // the cursor at 250 in the parent, it reports 248.
      queue(ui_event::SplitterMoved{control, parent_position(window, lparam, k) - DRAG_ANCHOR});
      if (message == WM_LBUTTONUP) {
        ::ReleaseCapture();
        queue(ui_event::SplitterReleased{control});
      }
      return 0;
    case WM_KEYDOWN:
      if (!k || (wparam != VK_UP && wparam != VK_DOWN)) break;
      // Up is the positive direction. The release event follows at once, so a key press ends the
      // way a drag does.
      queue(ui_event::SplitterNudged{control, wparam == VK_UP ? COMPOSER_NUDGE : -COMPOSER_NUDGE});
      queue(ui_event::SplitterReleased{control});
      return 0;
    case WM_GETDLGCODE:
      // Without this answer, dialog-style keyboard handling would use the arrows to move the focus
      // instead.
      if (k) return DLGC_WANTARROWS;
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      ::InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      paint_splitter(window, reinterpret_cast<HDC>(wparam));
      return 1;
    case WM_GETOBJECT:
      // The object id is compared as 32 bits, because the upper half of a 64-bit lparam is not
      // dependable here.
      if (k && static_cast<std::int32_t>(lparam) == UIA_ROOT_OBJECT_ID)
        return splitter_uia_answer(window, wparam, lparam);
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

BOOL CALLBACK set_child_font(HWND child, LPARAM font) {
  ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
  // TRUE keeps the enumeration going to the next child.
  return TRUE;
}

}  // namespace shell
