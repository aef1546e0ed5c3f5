/*
 * Exercises the Win32 helpers in util against real windows, with a gui_test::TestWindow as the
 * parent or owner in most tests. Controls are made with util::create_child, changed through a
 * helper and then read back, often with plain Win32 messages so that the check doesn't rely on the
 * helper itself. Message boxes are answered through a modal::ScopedSeam and never appear. The
 * accessibility tests depend on COM being initialised on the calling thread, and on the order in
 * which the service is first requested and then looked up.
 */
#include "windows/src/base/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "core/src/os/os.h"
#include "windows/src/base/modal.h"
#include "windows/src/theme/icons.h"
#include "windows/src/theme/theme.h"
#include "windows/tests/gui/gui_support.h"

namespace {

constexpr GUID ACC_NAME{0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};

// Counts WM_SETTEXT reaching a control.
LRESULT CALLBACK count_settext(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
  if (msg == WM_SETTEXT) ++*reinterpret_cast<int*>(data);
  return ::DefSubclassProc(hwnd, msg, wp, lp);
}

TEST(UtilGui, CreateChildMakesAVisibleChildWithItsId) {
  gui_test::TestWindow parent;
  HWND edit = util::create_child(L"EDIT", "caf\u00E9", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, parent.get(), 4242);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(::GetDlgCtrlID(edit), 4242);
  EXPECT_EQ(::GetParent(edit), parent.get());
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(edit, GWL_STYLE));
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_TRUE(style & ES_AUTOHSCROLL);
  EXPECT_TRUE(::GetWindowLongPtrW(edit, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  const RECT r = util::client_rect(edit);
  EXPECT_EQ(r.right - r.left, 0) << "controls start 0 x 0 and are laid out later";
  EXPECT_EQ(gui_test::class_of(edit), L"Edit");
  EXPECT_EQ(util::get_window_text(edit), "caf\u00E9");
  // An unregistered window class gives a null handle instead of ending the program.
  EXPECT_EQ(util::create_child(L"NoSuchClassHere", "", 0, 0, parent.get(), 1), nullptr);
  EXPECT_EQ(util::module_handle(), ::GetModuleHandleW(nullptr));
}

TEST(UtilGui, WindowTextRoundTripsUtf8) {
  gui_test::TestWindow parent;
  HWND edit = util::create_child(L"EDIT", "", 0, 0, parent.get(), 1);
  util::set_window_text(edit, "Gr\u00FC\u00DFe \U0001F600 \u2014 \u201Cq\u201D");
  EXPECT_EQ(util::get_window_text(edit), "Gr\u00FC\u00DFe \U0001F600 \u2014 \u201Cq\u201D");
  util::set_window_text(edit, "");
  EXPECT_EQ(util::get_window_text(edit), "");
  // A NUL ends the text at the platform.
  util::set_window_text(edit, std::string("ab\0cd", 5));
  EXPECT_EQ(util::get_window_text(edit), "ab");
}

TEST(UtilGui, SetWindowTextIfChangedSendsNothingForTheSameText) {
  gui_test::TestWindow parent;
  HWND edit = util::create_child(L"EDIT", "same", 0, 0, parent.get(), 1);
  // Counting starts after the control exists, so its initial text isn't included. The counter is
  // destroyed before the parent window, which is declared earlier, so the subclass has to be
  // removed before the test ends.
  int count = 0;
  ASSERT_TRUE(::SetWindowSubclass(edit, count_settext, 1, reinterpret_cast<DWORD_PTR>(&count)));
  util::set_window_text_if_changed(edit, "same");
  EXPECT_EQ(count, 0);
  util::set_window_text_if_changed(edit, "other");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(util::get_window_text(edit), "other");
  ::RemoveWindowSubclass(edit, count_settext, 1);
}

// The structure starts zeroed, so a button without an image list reads back as a null himl.
BUTTON_IMAGELIST image_list_of(HWND button) {
  BUTTON_IMAGELIST info{};
  ::SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&info));
  return info;
}

HBITMAP solid_dib(int size) {
  BITMAPINFO bi{};
  // The negative height makes the bitmap top-down. With 32 bits per pixel the rows have no
  // padding, so size * size values fill it exactly: 256 for a 16 px image.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bits) std::fill_n(static_cast<std::uint32_t*>(bits), size * size, 0xFF204060u);
  return bmp;
}

TEST(UtilGui, ButtonImageAndTextAlignment) {
  gui_test::TestWindow parent;
  HWND button = util::create_child(L"BUTTON", "Approve", BS_PUSHBUTTON, 0, parent.get(), 7);
  HBITMAP bmp = solid_dib(16);
  util::set_button_image(button, bmp);
  BUTTON_IMAGELIST info = image_list_of(button);
  ASSERT_NE(info.himl, nullptr) << "BCM_SETIMAGELIST needs Common Controls 6 (the manifest)";
  int cx = 0, cy = 0;
  ASSERT_TRUE(::ImageList_GetIconSize(info.himl, &cx, &cy));
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);
  EXPECT_EQ(::ImageList_GetImageCount(info.himl), 1);
  EXPECT_EQ(info.uAlign, static_cast<UINT>(BUTTON_IMAGELIST_ALIGN_LEFT));
  // The alignment follows the text: an image alone is centred, and it returns to the left as soon
  // as there is text again. Both changes keep the image that is already set.
  util::set_button_text(button, "");
  EXPECT_EQ(image_list_of(button).uAlign, static_cast<UINT>(BUTTON_IMAGELIST_ALIGN_CENTER));
  util::set_button_text(button, "Revoke");
  EXPECT_EQ(image_list_of(button).uAlign, static_cast<UINT>(BUTTON_IMAGELIST_ALIGN_LEFT));
  EXPECT_EQ(util::get_window_text(button), "Revoke");
  util::set_button_image(button, nullptr);
  EXPECT_EQ(image_list_of(button).himl, nullptr);
  ::DeleteObject(bmp);
}

TEST(UtilGui, TooltipsAddThenUpdate) {
  gui_test::TestWindow parent;
  HWND tip = util::create_tooltip_window(parent.get());
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(gui_test::class_of(tip), L"tooltips_class32");
  EXPECT_EQ(::SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), theme::scale(420));
  HWND button = util::create_child(L"BUTTON", "B", 0, 0, parent.get(), 9);
  util::add_tooltip(tip, parent.get(), button, "First");
  // Adding a tip for the same button again must replace its text. The tool count of 1 shows that
  // no second tool was registered.
  util::add_tooltip(tip, parent.get(), button, "Second \u2014 tip");
  EXPECT_EQ(::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  wchar_t text[80] = {};
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = parent.get();
  // A tool is identified by its parent window together with this id, so both must match what
  // add_tooltip registered; here the id is the button's handle.
  ti.uId = reinterpret_cast<UINT_PTR>(button);
  ti.lpszText = text;
  ::SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(unicode::from_wide(text), "Second \u2014 tip");
  ::DestroyWindow(tip);
}

TEST(UtilGui, MoveWindowClampsNegativeSizesToZero) {
  gui_test::TestWindow parent;
  HWND child = util::create_child(L"STATIC", "x", 0, 0, parent.get(), 1);
  util::move_window(child, 10, 20, 120, 30);
  RECT r{};
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, parent.get(), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_EQ(r.bottom - r.top, 30);
  // A layout can compute a negative width when its window is very small. -40 must arrive as 0.
  util::move_window(child, 10, 20, -40, 0);
  ::GetWindowRect(child, &r);
  // Only the size is compared this time, so the screen coordinates don't need to be mapped to the
  // parent.
  EXPECT_EQ(r.right - r.left, 0);
  EXPECT_EQ(r.bottom - r.top, 0);
}

TEST(UtilGui, TextWidthGrowsWithText) {
  HFONT font = theme::current().ui.get();
  const int one = util::text_width("M", font);
  const int three = util::text_width("MMM", font);
  EXPECT_GT(one, 0);
  // Tests growth without fixing a width, since the exact pixels depend on the font: three letters
  // must be wider than two single ones.
  EXPECT_GT(three, 2 * one);
  EXPECT_EQ(util::text_width("", font), 0);
}

TEST(UtilGui, PostMessageWorksFromAnyThread) {
  gui_test::TestWindow window;
  constexpr int N = 200;
  std::atomic<int> posted{0};
  // Posting doesn't wait for the receiver, so the sender can finish all 200 messages while this
  // thread handles none.
  std::thread sender([&] {
    for (int i = 0; i < N; ++i) {
      if (util::post_message(window.get(), WM_APP + 1, static_cast<WPARAM>(i), 0)) ++posted;
    }
  });
  // The join comes before the queue is read; otherwise the loop below could find the queue empty
  // while messages were still on their way.
  sender.join();
  EXPECT_EQ(posted.load(), N);
  int received = 0;
  MSG msg;
  // The filter takes just this window's test message. The index in wParam shows that the messages
  // arrive in the order they were posted.
  while (::PeekMessageW(&msg, window.get(), WM_APP + 1, WM_APP + 1, PM_REMOVE)) {
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(received));
    ++received;
  }
  EXPECT_EQ(received, N);
  // A handle that belongs to no window must be reported as false.
  EXPECT_FALSE(util::post_message(reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7FFF1234)), WM_APP + 1, 0, 0));
}

TEST(UtilGui, MessageBoxGoesThroughTheSeamWithTheCaption) {
  gui_test::TestWindow owner;
  std::vector<modal::Request> seen;
  // Requests are copied into the list because they are checked after the call has returned.
  // Answering IDCANCEL lets the test see that the seam's button becomes the return value.
  modal::ScopedSeam seam([&](const modal::Request& r) -> std::optional<modal::Answer> {
    seen.push_back(r);
    return modal::Answer{IDCANCEL, std::nullopt};
  });
  EXPECT_EQ(util::message_box(owner.get(), "Delete \u201Cx\u201D?", MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2),
            IDCANCEL);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, modal::Kind::MessageBox);
  EXPECT_EQ(seen[0].owner, owner.get());
  // The caller passes no title, so message_box itself supplies this one.
  EXPECT_EQ(seen[0].title, "Scrivana");
  EXPECT_EQ(seen[0].text, "Delete \u201Cx\u201D?");
  EXPECT_EQ(seen[0].flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2));
}

TEST(UtilGui, AccessibilityServiceIsCachedAndItsFailuresAreCheap) {
  gui_test::TestWindow parent;
  HWND edit = util::create_child(L"EDIT", "", 0, 0, parent.get(), 1);
  // These two calls come first because they create the service; the cache check below relies on
  // that.
  util::set_accessible_name(edit, "Title", "NewItemTitle");
  util::set_automation_id(edit, "NewItemTitle");
  ASSERT_TRUE(util::accessibility_service_cached());
  IAccPropServices* service = util::accessibility_service();
  const HRESULT hr = util::set_hwnd_prop_str(service, edit, ACC_NAME, "Title");
  // The expected result depends on the platform, so the test accepts one exact code for each
  // instead of any failure.
  if (os::running_under_wine()) {
    EXPECT_EQ(hr, E_NOTIMPL) << "Wine's IAccPropServices stores nothing";
  } else {
    EXPECT_EQ(hr, S_OK);
  }
  // A failing property call keeps the cached service: no re-creation per call.
  util::set_accessible_name(edit, "Title", "NewItemTitle");
  // The same pointer as before shows that the repeated call did not create another service.
  EXPECT_EQ(util::accessibility_service(), service);
  EXPECT_EQ(util::set_hwnd_prop_str(nullptr, edit, ACC_NAME, "x"), E_POINTER);
}

TEST(UtilGui, AccessibilityServiceCreationIsRetriedAfterAFailure) {
  // Both flags start opposite to what is expected, so a step that didn't run, such as a failed
  // CoInitializeEx, can't pass unnoticed.
  bool cached_without_com = true;
  bool cached_with_com = false;
  // A new thread is used because it starts without COM initialised by its own code. The results
  // are checked after the join, back on the test's thread.
  std::thread([&] {
    // No COM on this thread yet: creation fails and nothing is cached.
    HWND none = nullptr;
    util::set_accessible_name(none, "n", "id");
    cached_without_com = util::accessibility_service_cached();
    if (SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
      // The second attempt shows that the earlier failure wasn't remembered: once COM is
      // available, the service is created and cached.
      util::set_automation_id(none, "id");
      cached_with_com = util::accessibility_service_cached();
      // The interface is released before CoUninitialize, since it must not be used after COM has
      // been shut down on the thread.
      if (IAccPropServices* s = util::accessibility_service()) s->Release();
      ::CoUninitialize();
    }
  }).join();
  EXPECT_FALSE(cached_without_com);
  EXPECT_TRUE(cached_with_com);
}

TEST(UtilGui, CoTaskStringsAndWideBuffers) {
  EXPECT_EQ(util::take_co_task_string(nullptr), "");
  const wchar_t source[] = L"C:\\Users\\\u00E9";
  // sizeof counts bytes and includes the terminator, so the copy is a complete string in COM task
  // memory.
  auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc(sizeof(source)));
  std::memcpy(copy, source, sizeof(source));
  EXPECT_EQ(util::take_co_task_string(copy), "C:\\Users\\\u00E9");
  auto* broken = static_cast<wchar_t*>(::CoTaskMemAlloc(3 * sizeof(wchar_t)));
  broken[0] = L'a';
  // A high surrogate must be followed by a low one; here the terminator follows, so the whole
  // string is rejected, including the valid "a".
  broken[1] = static_cast<wchar_t>(0xD800);
  broken[2] = 0;
  EXPECT_EQ(util::take_co_task_string(broken), "") << "not valid UTF-16";
  // The count is the only limit here, as the buffer has no terminator. With one inside, as in the
  // next case, the text ends there and "b" and "c" are ignored.
  const wchar_t no_nul[3] = {L'a', L'b', L'c'};
  EXPECT_EQ(util::wide_to_string(no_nul, 3), "abc");
  const wchar_t with_nul[4] = {L'a', 0, L'b', L'c'};
  EXPECT_EQ(util::wide_to_string(with_nul, 4), "a");
  EXPECT_EQ(unicode::to_wide("\u00E9\U0001F600"), std::wstring(L"\u00E9\U0001F600"));
  EXPECT_EQ(unicode::from_wide(L"\u00E9"), "\u00E9");
}

TEST(UtilGui, DialogTitleNeedsADialog) {
  // A null dialog is refused with an error code, so no dialog object is needed for this case.
  EXPECT_EQ(util::set_dialog_title(nullptr, "x"), E_POINTER);
}

}  // namespace
