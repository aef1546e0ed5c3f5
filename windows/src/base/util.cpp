/*
 * Wraps the Win32 calls the UI needs, taking UTF-8 text and converting it to UTF-16 at each call.
 * Button text and button images work together: the image list's alignment depends on whether the
 * button has text, so a change to either sends it again. Accessible names and automation ids go
 * through one COM service per thread, created on first use. Message boxes are offered to the modal
 * seam before they are shown.
 */
#include "windows/src/base/util.h"

#include <shellapi.h>

#include <vector>

#include "windows/src/base/handles.h"
#include "windows/src/base/modal.h"
#include "windows/src/theme/theme.h"

namespace util {
namespace {

// Not in mingw-w64's headers; the value published in the Windows SDK.
constexpr GUID AUTOMATION_ID_PROPERTY{0xc82c0500, 0xb60e, 0x4310, {0xa2, 0x67, 0x30, 0x3c, 0x53, 0x1f, 0x8e, 0xe5}};
constexpr GUID ACC_NAME_PROPERTY{0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
constexpr GUID CLSID_ACC_PROP_SERVICES{0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr GUID IID_ACC_PROP_SERVICES{0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};

constexpr wchar_t CAPTION[] = L"Scrivana";

// The service lives as long as the thread. It is deliberately not released at thread
// exit: by then the apartment is gone and a late Release could call into unloaded code.
thread_local IAccPropServices* ACC_SERVICE = nullptr;

void set_image_list(HWND button, HIMAGELIST list, bool centred) {
  BUTTON_IMAGELIST info{};
  info.himl = list;
  info.uAlign = centred ? BUTTON_IMAGELIST_ALIGN_CENTER : BUTTON_IMAGELIST_ALIGN_LEFT;
  ::SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&info));
}

HIMAGELIST current_image_list(HWND button) {
  BUTTON_IMAGELIST info{};
  // A control that doesn't answer the message counts as having no list.
  if (!::SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&info))) return nullptr;
  return info.himl;
}

}  // namespace

// The child starts visible but with no size, so the caller must place it with move_window(). For a
// child window the menu argument carries the control id, which GetDlgItem and WM_COMMAND use.
HWND create_child(const wchar_t* class_name, const std::string& text, DWORD style, DWORD ex_style, HWND parent,
                  int id) {
  return ::CreateWindowExW(ex_style, class_name, unicode::to_wide(text).c_str(), style | WS_CHILD | WS_VISIBLE, 0, 0, 0,
                           0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module_handle(), nullptr);
}

HINSTANCE module_handle() {
  return ::GetModuleHandleW(nullptr);
}

std::string get_window_text(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // One unit more than the length, for the NUL that GetWindowTextW writes. The reported length may
  // exceed the real one, so the result is cut to the count actually copied.
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, buffer.data(), static_cast<int>(buffer.size()));
  if (copied <= 0) return {};
  return unicode::from_wide(std::wstring_view(buffer.data(), static_cast<std::size_t>(copied)));
}

void set_window_text(HWND window, const std::string& text) {
  (void)::SetWindowTextW(window, unicode::to_wide(text).c_str());
}

void set_window_text_if_changed(HWND window, const std::string& text) {
  // Leaves an unchanged control alone, avoiding a needless redraw and change notification.
  if (get_window_text(window) == text) return;
  set_window_text(window, text);
}

void set_button_text(HWND button, const std::string& text) {
  if (get_window_text(button) == text) return;
  set_window_text(button, text);
  // The image is centred on a button without text and stands at the left beside text, so the same
  // list is set again with the new alignment.
  if (HIMAGELIST list = current_image_list(button)) set_image_list(button, list, text.empty());
}

// The bitmap stays the caller's, since ImageList_Add copies its pixels. A null bitmap, or a
// failure on the way, leaves the list null and so removes the button's image.
void set_button_image(HWND button, HBITMAP bitmap) {
  HIMAGELIST old = current_image_list(button);
  HIMAGELIST list = nullptr;
  if (bitmap != nullptr) {
    BITMAP info{};
    if (::GetObjectW(bitmap, sizeof(info), &info) != 0) {
      list = ::ImageList_Create(info.bmWidth, info.bmHeight, ILC_COLOR32, 1, 0);
      if (list != nullptr && ::ImageList_Add(list, bitmap, nullptr) < 0) {
        ::ImageList_Destroy(list);
        list = nullptr;
      }
    }
  }
  set_image_list(button, list, ::GetWindowTextLengthW(button) <= 0);
  // The button doesn't own its image list, so the old one is destroyed here, and only after the
  // button has stopped using it.
  if (old != nullptr && old != list) ::ImageList_Destroy(old);
}

void add_tooltip(HWND tooltip, HWND owner, HWND tool, const std::string& text) {
  std::wstring wide = unicode::to_wide(text);
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  // TTF_IDISHWND says that uId is a window handle, and TTF_SUBCLASS lets the tooltip watch that
  // window's mouse messages without the owner relaying them.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = owner;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  info.lpszText = wide.data();
  // Asked first rather than after a failed add: comctl32 (and Wine's) accept a second
  // TTM_ADDTOOLW for the same tool, which would leave two tools and the old text shown.
  TOOLINFOW known{};
  // No text buffer is given, because only the tool's presence matters. The pair of hwnd and uId
  // identifies it and must match the values in info.
  known.cbSize = sizeof(known);
  known.hwnd = owner;
  known.uId = reinterpret_cast<UINT_PTR>(tool);
  if (::SendMessageW(tooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&known))) {
    ::SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    return;
  }
  ::SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

HWND create_tooltip_window(HWND owner) {
  HWND tip =
      ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, module_handle(), nullptr);
  // Setting a maximum width also turns on line wrapping, without which a long tip stays on one
  // line.
  if (tip != nullptr) ::SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, theme::scale(420));
  return tip;
}

int text_width(const std::string& text, HFONT font) {
  handles::MemoryDc dc(::CreateCompatibleDC(nullptr));
  if (!dc) return 0;
  // Declared after the context, so it is destroyed first and puts the old font back before the
  // context is deleted. The caller keeps the font.
  handles::Selection selected(dc.get(), font);
  const std::wstring wide = unicode::to_wide(text);
  SIZE size{};
  const BOOL ok = ::GetTextExtentPoint32W(dc.get(), wide.c_str(), static_cast<int>(wide.size()), &size);
  return ok ? size.cx : 0;
}

RECT client_rect(HWND window) {
  RECT rect{};
  if (!::GetClientRect(window, &rect)) return RECT{};
  return rect;
}

// Widths and heights below 1 become 0, so a layout that subtracts margins from a tiny client area,
// say 15 - 20, can't pass a negative size.
void move_window(HWND window, int x, int y, int width, int height) {
  ::SetWindowPos(window, nullptr, x, y, width < 1 ? 0 : width, height < 1 ? 0 : height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void set_focus(HWND window) {
  ::SetFocus(window);
}

// Returns before the message is handled; true means only that it was queued.
bool post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return ::PostMessageW(window, message, wparam, lparam) != FALSE;
}

int message_box(HWND owner, const std::string& text, UINT flags) {
  const modal::Request request{modal::Kind::MessageBox, owner, "Scrivana", text, flags};
  if (auto answered = modal::answer(request)) return answered->button;
  return ::MessageBoxW(owner, unicode::to_wide(text).c_str(), CAPTION, flags);
}

// A URL passes through shell_path() unchanged, since only the "\\?\" prefixes are rewritten.
void shell_open(const std::string& path_or_url) {
  (void)::ShellExecuteW(nullptr, L"open", unicode::to_wide(shell_path(path_or_url)).c_str(), nullptr, nullptr,
                        SW_SHOWNORMAL);
}

void reveal_in_shell(const std::string& path) {
  (void)::ShellExecuteW(nullptr, L"open", L"explorer.exe", unicode::to_wide(reveal_parameters(path)).c_str(), nullptr,
                        SW_SHOWNORMAL);
}

// The thread must have COM initialised, or creation fails. The pointer is cached and lent: callers
// must not release it.
IAccPropServices* accessibility_service() {
  if (ACC_SERVICE != nullptr) return ACC_SERVICE;
  IAccPropServices* created = nullptr;
  const HRESULT hr = ::CoCreateInstance(CLSID_ACC_PROP_SERVICES, nullptr, CLSCTX_INPROC_SERVER, IID_ACC_PROP_SERVICES,
                                        reinterpret_cast<void**>(&created));
  if (FAILED(hr) || created == nullptr) return nullptr;  // the next call tries again
  ACC_SERVICE = created;
  return ACC_SERVICE;
}

bool accessibility_service_cached() {
  return ACC_SERVICE != nullptr;
}

// Without the service the window keeps its default name and nothing is reported. Failures of
// either property are ignored too, as the UI works without them.
void set_accessible_name(HWND window, const std::string& name, const std::string& automation_id) {
  IAccPropServices* service = accessibility_service();
  if (service == nullptr) return;
  (void)set_hwnd_prop_str(service, window, ACC_NAME_PROPERTY, name);
  (void)set_hwnd_prop_str(service, window, AUTOMATION_ID_PROPERTY, automation_id);
}

void set_automation_id(HWND window, const std::string& automation_id) {
  IAccPropServices* service = accessibility_service();
  if (service == nullptr) return;
  (void)set_hwnd_prop_str(service, window, AUTOMATION_ID_PROPERTY, automation_id);
}

HRESULT set_hwnd_prop_str(IAccPropServices* service, HWND window, const GUID& property, const std::string& text) {
  if (service == nullptr) return E_POINTER;
  const std::wstring wide = unicode::to_wide(text);
  // OBJID_CLIENT with CHILDID_SELF addresses the control itself, not one of its parts.
  return service->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, property, wide.c_str());
}

HRESULT set_dialog_title(IFileDialog* dialog, const std::string& title) {
  if (dialog == nullptr) return E_POINTER;
  return dialog->SetTitle(unicode::to_wide(title).c_str());
}

// Takes ownership of a string allocated by COM and frees it, so the caller must not use the
// pointer again. Null gives an empty string, as does text the strict conversion rejects.
std::string take_co_task_string(wchar_t* text) {
  if (text == nullptr) return {};
  const std::wstring_view view(text);
  // Converted before the free, because the view points into that memory.
  std::string out = unicode::from_wide_strict(view).value_or(std::string());
  ::CoTaskMemFree(text);
  return out;
}

std::string wide_to_string(const wchar_t* buffer, std::size_t capacity) {
  // The cast relies on wchar_t being 16 bits wide on Windows, like char16_t.
  return unicode::utf16_buffer_to_utf8(reinterpret_cast<const char16_t*>(buffer), capacity);
}

}  // namespace util
