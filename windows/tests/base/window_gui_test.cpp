/*
 * Runs the window base against real windows, and the handle owners against real GDI objects and a
 * menu. Probe stores what each forwarded message carried in public fields, which the first test
 * reads after driving the window through the Win32 API. Both window tests register the class
 * first, because creation looks it up by name. The second window test bypasses the base's create,
 * so the class procedure has to answer with no object attached.
 */
#include "windows/src/base/window.h"

#include <gtest/gtest.h>

#include <vector>

#include "windows/src/base/handles.h"
#include "windows/src/base/util.h"
#include "windows/tests/gui/gui_support.h"

namespace {

// A window class on the base: it records what reached its message groups.
class Probe final : public window::Window<Probe> {
 public:
  static constexpr const wchar_t* CLASS_NAME = L"ScrivanaWindowProbe";

  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_CREATE:
        return on_create();
      case WM_SIZE:
        // WM_SIZE carries the client area's size, width in the low word, not the outer size that
        // SetWindowPos takes.
        return on_size(LOWORD(lparam), HIWORD(lparam));
      case WM_COMMAND:
        return on_command(LOWORD(wparam));
      case WM_NCDESTROY:
        destroyed = true;
        return default_message(message, wparam, lparam);
      default:
        return default_message(message, wparam, lparam);
    }
  }

  // Filled while create() is still running, so it shows that the base stored the handle before
  // CreateWindowExW returned.
  HWND seen_at_create = nullptr;
  std::vector<int> widths;
  std::vector<int> commands;
  bool destroyed = false;

 private:
  LRESULT on_create() {
    seen_at_create = hwnd();
    return 0;
  }
  LRESULT on_size(int width, int /*height*/) {
    widths.push_back(width);
    return 0;
  }
  LRESULT on_command(int id) {
    commands.push_back(id);
    return 0;
  }
};

bool register_probe() {
  // The window procedure stays null here; register_class has to supply it.
  WNDCLASSEXW wc{};
  wc.hInstance = util::module_handle();
  wc.lpszClassName = Probe::CLASS_NAME;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  return Probe::register_class(wc);
}

TEST(WindowBase, TheObjectGetsItsMessagesFromCreationToTheEnd) {
  ASSERT_TRUE(register_probe());
  ASSERT_TRUE(register_probe()) << "registering twice is no failure";
  Probe probe;
  HWND hwnd = probe.create(Probe::CLASS_NAME, 0, L"probe", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                           util::module_handle());
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(probe.hwnd(), hwnd);
  EXPECT_EQ(probe.seen_at_create, hwnd) << "the object knows its window from WM_NCCREATE on";
  EXPECT_EQ(reinterpret_cast<Probe*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)), &probe);

  ::SetWindowPos(hwnd, nullptr, 0, 0, 420, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(1002, 0), 0);
  // Guards the back() below, which is undefined on an empty vector.
  ASSERT_FALSE(probe.widths.empty());
  RECT client{};
  ::GetClientRect(hwnd, &client);
  EXPECT_EQ(probe.widths.back(), client.right - client.left);
  EXPECT_EQ(probe.commands, (std::vector<int>{1002}));

  ::DestroyWindow(hwnd);
  gui_test::pump();
  EXPECT_TRUE(probe.destroyed);
  EXPECT_EQ(probe.hwnd(), nullptr) << "after WM_NCDESTROY the object has no window";
  EXPECT_FALSE(::IsWindow(hwnd));
}

TEST(WindowBase, AWindowOfTheClassWithoutAnObjectGetsTheDefaultAnswers) {
  ASSERT_TRUE(register_probe());
  // Created without the object's pointer (as another module might): nothing is forwarded.
  handles::Window bare(::CreateWindowExW(0, Probe::CLASS_NAME, L"bare", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                         nullptr, util::module_handle(), nullptr));
  ASSERT_TRUE(bare);
  EXPECT_EQ(::GetWindowLongPtrW(bare.get(), GWLP_USERDATA), 0);
  EXPECT_EQ(::SendMessageW(bare.get(), WM_COMMAND, 1, 0), 0);
}

// The handle kit on real GDI objects: each owner releases once, and a selection is
// undone before its object goes.
TEST(HandleKit, OwnersReleaseTheirObjectsOnceAndSelectionsAreUndone) {
  HBRUSH raw = ::CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_NE(raw, nullptr);
  {
    handles::Brush brush(raw);
    handles::Brush moved(std::move(brush));
    // The moved-from owner must be empty, or both destructors would delete the same brush.
    EXPECT_FALSE(brush);
    EXPECT_EQ(moved.get(), raw);
    EXPECT_EQ(::GetObjectType(raw), static_cast<DWORD>(OBJ_BRUSH));
  }
  // GetObjectType returns 0 for a handle that no longer names an object.
  EXPECT_EQ(::GetObjectType(raw), 0u) << "the brush is deleted with its last owner";

  handles::MemoryDc dc(::CreateCompatibleDC(nullptr));
  ASSERT_TRUE(dc);
  handles::Font font(::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma"));
  ASSERT_TRUE(font);
  HGDIOBJ before = ::GetCurrentObject(dc.get(), OBJ_FONT);
  {
    // A font must not be deleted while a device context still has it selected, so the inner block
    // ends the selection while the font is alive.
    handles::Selection selected(dc.get(), font.get());
    EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_FONT), font.get());
  }
  EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_FONT), before);

  handles::Menu menu(::CreatePopupMenu());
  ASSERT_TRUE(menu);
  // release() hands the menu over without destroying it, so the test has to call DestroyMenu
  // itself.
  HMENU given = menu.release();
  EXPECT_FALSE(menu);
  EXPECT_TRUE(::IsMenu(given)) << "a released menu belongs to its new owner";
  ::DestroyMenu(given);
}

}  // namespace
