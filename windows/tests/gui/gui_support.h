// Helpers shared by the GUI tests: a real top-level window, message pumping, scoped
// registry values and reading a DIB section's pixels.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "windows/src/base/handles.h"

namespace gui_test {

// Runs every message already queued for this thread.
inline void pump() {
  MSG msg;
  // The null window filter takes messages for every window of the thread as well as those posted
  // to the thread itself. The loop ends as soon as the queue is empty, so it doesn't wait for
  // messages that arrive later.
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// A visible top-level window with the default procedure, destroyed with the object.
class TestWindow {
 public:
  explicit TestWindow(const wchar_t* title = L"Scrivana test", int width = 900, int height = 600) {
    // The class is registered once per process, when the first TestWindow is made. Later windows
    // find it by name.
    static const ATOM cls = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = ::DefWindowProcW;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      // A system colour passed as a class brush is its index plus one, because zero would mean no
      // background brush.
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      wc.lpszClassName = L"ScrivanaGuiTest";
      return ::RegisterClassExW(&wc);
    }();
    (void)cls;
    window_.reset(::CreateWindowExW(0, L"ScrivanaGuiTest", title, WS_OVERLAPPEDWINDOW, 40, 40, width, height, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr));
    ::ShowWindow(window_.get(), SW_SHOW);
    ::UpdateWindow(window_.get());
    pump();
  }
  ~TestWindow() {
    // The window goes first, so that pump() clears the messages its destruction leaves and the
    // next test starts with an empty queue.
    window_.reset();
    pump();
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  [[nodiscard]] HWND get() const { return window_.get(); }

 private:
  handles::Window window_;
};

// Sets (or deletes, with nullopt) a DWORD under HKEY_CURRENT_USER for a scope, then
// restores what was there.
class ScopedUserDword {
 public:
  ScopedUserDword(const wchar_t* key, const wchar_t* name, std::optional<DWORD> value) : key_(key), name_(name) {
    DWORD old = 0;
    DWORD size = sizeof(old);
    // The old value has to be read before apply() overwrites it. If there was none, saved_ stays
    // empty and the destructor deletes the value the test wrote.
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &old, &size) == ERROR_SUCCESS) {
      saved_ = old;
    }
    apply(value);
  }
  ~ScopedUserDword() { apply(saved_); }
  ScopedUserDword(const ScopedUserDword&) = delete;
  ScopedUserDword& operator=(const ScopedUserDword&) = delete;

 private:
  void apply(std::optional<DWORD> value) {
    HKEY k = nullptr;
    // Creating a key that exists just opens it. If this fails, the registry is left as it was and
    // the test isn't told.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
      return;
    if (value) {
      DWORD v = *value;
      ::RegSetValueExW(k, name_.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    } else {
      ::RegDeleteValueW(k, name_.c_str());
    }
    ::RegCloseKey(k);
  }
  // Own copies of the names, since the destructor needs them again after the caller's strings may
  // be gone.
  std::wstring key_;
  std::wstring name_;
  std::optional<DWORD> saved_;
};

struct Pixels {
  int width = 0;
  int height = 0;
  int bits = 0;
  std::vector<std::uint8_t> bgra;  // top-down rows
  [[nodiscard]] const std::uint8_t* at(int x, int y) const {
    // Four bytes a pixel, rows without padding: at width 10, pixel (3, 2) starts at byte (2 * 10 +
    // 3) * 4 = 92. Coordinates aren't checked, so they must lie inside the bitmap.
    return bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// The pixels of a 32-bit top-down DIB section.
inline Pixels dib_pixels(HBITMAP bitmap) {
  Pixels out;
  DIBSECTION dib{};
  // GetObjectW fills a whole DIBSECTION only for a DIB section. Another bitmap or a failed call
  // gives an empty Pixels with zero sizes.
  if (::GetObjectW(bitmap, sizeof(dib), &dib) != sizeof(dib) || dib.dsBm.bmBits == nullptr) return out;
  out.width = dib.dsBm.bmWidth;
  out.height = dib.dsBm.bmHeight;
  out.bits = dib.dsBm.bmBitsPixel;
  const auto* data = static_cast<const std::uint8_t*>(dib.dsBm.bmBits);
  // The bytes are copied, so the result stays valid after the bitmap is deleted.
  out.bgra.assign(data, data + static_cast<std::size_t>(out.width) * out.height * 4);
  return out;
}

inline LOGFONTW font_info(HFONT font) {
  LOGFONTW lf{};
  ::GetObjectW(font, sizeof(lf), &lf);
  return lf;
}

inline COLORREF brush_color(HBRUSH brush) {
  // If the call fails, the zeroed structure gives colour 0, which is also black.
  LOGBRUSH lb{};
  ::GetObjectW(brush, sizeof(lb), &lb);
  return lb.lbColor;
}

inline std::wstring class_of(HWND window) {
  // Names longer than 63 characters are cut to leave room for the terminator.
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

}  // namespace gui_test
