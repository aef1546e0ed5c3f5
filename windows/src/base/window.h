// The bases of every window and dialog class of the program.
//
// A window class derives from Window<Derived> and a dialog from Dialog<Derived>
// (the curiously recurring template pattern). The base's static procedure finds
// the object: Windows hands the pointer over once, in WM_NCCREATE (the last
// argument of CreateWindowExW) or in WM_INITDIALOG (the last argument of
// DialogBoxIndirectParamW), and the base keeps it in the window's own slot
// (GWLP_USERDATA, DWLP_USER) for every later message. Each message then goes to
// the object's `handle_message`, which hands each message group to one method of
// its own (creation, commands, painting, sizing, colours) instead of one long
// switch over everything.
//
// Messages that arrive before the pointer (WM_GETMINMAXINFO comes before
// WM_NCCREATE; a dialog gets WM_SETFONT before WM_INITDIALOG) get the default
// answer. After WM_NCDESTROY the object no longer has a window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace window {

// Derived provides:  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
template <class Derived>
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  [[nodiscard]] HWND hwnd() const noexcept { return hwnd_; }

  // Registers a window class whose procedure is this base's; `wc` gives everything
  // but the procedure and the size. False when the class can't be registered.
  static bool register_class(WNDCLASSEXW wc) noexcept {
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Window::procedure;
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }

  // Creates the window with this object behind it; null when that fails.
  HWND create(const wchar_t* class_name, DWORD ex_style, const wchar_t* title, DWORD style, int x, int y, int width,
              int height, HWND parent, HMENU menu, HINSTANCE instance) noexcept {
    return ::CreateWindowExW(ex_style, class_name, title, style, x, y, width, height, parent, menu, instance,
                             static_cast<Derived*>(this));
  }

 protected:
  ~Window() = default;

  // What the system does with a message the class doesn't handle.
  LRESULT default_message(UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    return ::DefWindowProcW(hwnd_, message, wparam, lparam);
  }

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Derived* self = nullptr;
    if (message == WM_NCCREATE) {
      self = static_cast<Derived*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
      if (self != nullptr) {
        self->Window::hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      }
    } else {
      self = reinterpret_cast<Derived*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    const LRESULT result = self->handle_message(message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      self->Window::hwnd_ = nullptr;
    }
    return result;
  }

  HWND hwnd_ = nullptr;
};

// Derived provides:  INT_PTR handle_message(UINT message, WPARAM wparam, LPARAM lparam);
// returning what a dialog procedure returns (TRUE for handled, else FALSE).
template <class Derived>
class Dialog {
 public:
  Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  [[nodiscard]] HWND hwnd() const noexcept { return hwnd_; }

  // Runs the dialog modally from an in-memory template (DLGTEMPLATE words) with this
  // object behind it; EndDialog's value, or -1 when it couldn't be shown.
  INT_PTR run_modal(HINSTANCE instance, const std::vector<std::uint32_t>& template_words, HWND owner) noexcept {
    return ::DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(template_words.data()), owner,
                                     &Dialog::procedure, reinterpret_cast<LPARAM>(static_cast<Derived*>(this)));
  }

  // The dialog procedure itself, for callers that run the dialog their own way: the
  // last argument of the run (WM_INITDIALOG's lparam) must be the Derived object.
  static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    Derived* self = nullptr;
    if (message == WM_INITDIALOG) {
      self = reinterpret_cast<Derived*>(lparam);
      if (self != nullptr) {
        self->Dialog::hwnd_ = dialog;
        ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      }
    } else {
      self = reinterpret_cast<Derived*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    }
    if (self == nullptr) return FALSE;
    const INT_PTR result = self->handle_message(message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      ::SetWindowLongPtrW(dialog, DWLP_USER, 0);
      self->Dialog::hwnd_ = nullptr;
    }
    return result;
  }

 protected:
  ~Dialog() = default;

  // Sets a message's own answer (DWLP_MSGRESULT) and says it was handled.
  INT_PTR answer(LRESULT result) noexcept {
    ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
    return TRUE;
  }

 private:
  HWND hwnd_ = nullptr;
};

}  // namespace window
