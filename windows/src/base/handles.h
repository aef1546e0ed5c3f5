// The handle kit, window half: owners for GDI objects, device contexts, object
// selections, menus, windows and COM pointers. Every handle the program creates
// lives in one of these (or in an owner of core/src/os/handles.h), so nothing is
// released by hand and nothing is released twice.
//
// A handle that is given away (a menu set on a window, a bitmap set on a menu item
// or a button) is `release()`d to its new owner at that point.
#pragma once

#include <windows.h>

#include <wrl/client.h>

#include <utility>

#include "core/src/os/handles.h"

namespace handles {

// GDI objects of any kind.
using Font = Unique<NullIsEmpty<HFONT, &::DeleteObject>>;
using Brush = Unique<NullIsEmpty<HBRUSH, &::DeleteObject>>;
using Bitmap = Unique<NullIsEmpty<HBITMAP, &::DeleteObject>>;
using GdiObject = Unique<NullIsEmpty<HGDIOBJ, &::DeleteObject>>;
// A device context made with CreateCompatibleDC (or CreateDC).
using MemoryDc = Unique<NullIsEmpty<HDC, &::DeleteDC>>;
// A menu that no window owns yet (DestroyMenu destroys its submenus too).
using Menu = Unique<NullIsEmpty<HMENU, &::DestroyMenu>>;
// A window the owner destroys with itself (a top-level window, a test window).
using Window = Unique<NullIsEmpty<HWND, &::DestroyWindow>>;

// A window's device context (GetDC): released to that window.
class WindowDc {
 public:
  explicit WindowDc(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_ != nullptr) ::ReleaseDC(window_, dc_);
  }
  [[nodiscard]] HDC get() const noexcept { return dc_; }
  [[nodiscard]] explicit operator bool() const noexcept { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// An object selected into a device context, and the one it replaced put back at
// the end of the scope (before the object itself may be deleted).
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) noexcept
      : dc_(dc), previous_(dc != nullptr && object != nullptr ? ::SelectObject(dc, object) : nullptr) {}
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  ~Selection() {
    if (previous_ != nullptr && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// COM pointers: AddRef on copy, Release when the last owner goes.
template <class T>
using ComPtr = Microsoft::WRL::ComPtr<T>;

}  // namespace handles
