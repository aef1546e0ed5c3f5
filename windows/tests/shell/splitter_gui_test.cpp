// The splitters in-process: the composer splitter's UI Automation provider (identity,
// properties, the range value and what SetValue hands the window thread) and the
// UiEvents a splitter queues for the pump.
#include <windows.h>

#include <oleauto.h>
#include <uiautomationclient.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "windows/src/shell/app.h"
#include "windows/src/shell/frame.h"
#include "windows/src/shell/pump.h"
#include "windows/src/shell/splitter_provider.h"
#include "windows/tests/gui/gui_support.h"

namespace {

using shell::IRangeValueProvider;

// The static initialiser runs once per process, because registering the same class name a second
// time would fail. A failed ASSERT returns from this function only, so the caller still goes on to
// create its window.
void register_splitter_class() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // Windows sends WM_LBUTTONDBLCLK for real clicks only to classes with this style.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = shell::splitter_wnd_proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ScrivanaSplitter";
    return ::RegisterClassExW(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
}

// A splitter window in a test window; the composer splitter when `composer`.
struct SplitterWindow {
  gui_test::TestWindow parent{L"splitters", 600, 400};
  HWND splitter = nullptr;
  explicit SplitterWindow(bool composer, int id) {
    register_splitter_class();
    splitter =
        ::CreateWindowExW(0, L"ScrivanaSplitter", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 100, 300, 6, parent.get(),
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    // User data 1 marks the composer splitter. It is set after creation, so messages sent during
    // CreateWindowExW still find 0.
    if (composer) ::SetWindowLongPtrW(splitter, GWLP_USERDATA, 1);
    // MAIN_WINDOW is process-wide. The destructor's body runs before the members are destroyed, so
    // the global is cleared while the parent window still exists.
    MAIN_WINDOW.store(parent.get());
  }
  ~SplitterWindow() { MAIN_WINDOW.store(nullptr); }
};

// Every event the splitter queued, oldest first, and whether a pump wake-up was posted.
std::vector<shell::UiEvent> take_events() {
  // The queue is shared by the whole process, so tests that count events call this once beforehand
  // and discard the result, which drops leftovers.
  std::vector<shell::UiEvent> out;
  while (auto e = shell::ui_event_queue().pop()) out.push_back(std::move(*e));
  return out;
}

// Removes only WM_APP_PUMP from the thread's queue and leaves other messages there. As it empties
// what it counts, a second call counts only newer posts.
int pump_posts(HWND window) {
  int n = 0;
  MSG msg;
  while (::PeekMessageW(&msg, window, WM_APP_PUMP, WM_APP_PUMP, PM_REMOVE)) ++n;
  return n;
}

// Any other type gives an empty string, so a wrong variant type fails the comparison instead of
// reading the wrong union member.
std::wstring bstr(const VARIANT& v) {
  return v.vt == VT_BSTR ? std::wstring(v.bstrVal) : std::wstring();
}

// Every successful QueryInterface adds a reference that the test must give back. The releases at
// the end balance them, so the provider's last Release has to return 0.
TEST(SplitterProvider, IdentityAndProperties) {
  SplitterWindow w(true, 194);
  IRawElementProviderSimple* provider = shell::new_splitter_provider(w.splitter);
  ASSERT_NE(provider, nullptr);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  IRangeValueProvider* range = nullptr;
  ASSERT_EQ(provider->QueryInterface(shell::IID_RANGE_VALUE_PROVIDER, reinterpret_cast<void**>(&range)), S_OK);
  IUnknown* same = nullptr;
  // COM compares objects by their IUnknown pointer, so asking through the range interface must
  // give the same pointer as asking through the provider.
  ASSERT_EQ(range->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&same)), S_OK);
  EXPECT_EQ(same, unknown);  // one identity
  IMarshal* marshal = nullptr;
  EXPECT_EQ(provider->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);  // agile
  if (marshal != nullptr) marshal->Release();
  // Starts out non-null to show that a refused QueryInterface also clears the caller's pointer.
  void* nothing = reinterpret_cast<void*>(1);
  EXPECT_EQ(provider->QueryInterface(IID_IDispatch, &nothing), E_NOINTERFACE);
  EXPECT_EQ(nothing, nullptr);

  ProviderOptions options{};
  EXPECT_EQ(provider->get_ProviderOptions(&options), S_OK);
  // The comparison is exact: without the COM threading flag, UI Automation may call on a thread
  // other than the window's. SetValue therefore only stores the height and posts a message.
  EXPECT_EQ(options, ProviderOptions_ServerSideProvider);

  VARIANT v;
  ASSERT_EQ(provider->GetPropertyValue(UIA_ControlTypePropertyId, &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 50015);  // slider
  // A string result is owned by the caller, hence VariantClear before v is used again. The integer
  // and boolean results own nothing.
  ASSERT_EQ(provider->GetPropertyValue(UIA_NamePropertyId, &v), S_OK);
  EXPECT_EQ(bstr(v), L"Resize message box");
  ::VariantClear(&v);
  ASSERT_EQ(provider->GetPropertyValue(UIA_AutomationIdPropertyId, &v), S_OK);
  EXPECT_EQ(bstr(v), L"ComposerSplitter");
  ::VariantClear(&v);
  ASSERT_EQ(provider->GetPropertyValue(UIA_IsKeyboardFocusablePropertyId, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BOOL);
  // VARIANT_TRUE is -1, so a plain C++ true stored as 1 would fail here.
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);
  ASSERT_EQ(provider->GetPropertyValue(UIA_ProcessIdPropertyId, &v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);  // the host window's provider answers the rest

  // Only the RangeValue pattern is offered.
  IUnknown* pattern = nullptr;
  ASSERT_EQ(provider->GetPatternProvider(UIA_RangeValuePatternId, &pattern), S_OK);
  ASSERT_NE(pattern, nullptr);
  IRangeValueProvider* pattern_range = nullptr;
  EXPECT_EQ(pattern->QueryInterface(shell::IID_RANGE_VALUE_PROVIDER, reinterpret_cast<void**>(&pattern_range)), S_OK);
  pattern_range->Release();
  // Reaching 0 while the provider is still held shows that the pattern is an object with its own
  // count.
  EXPECT_EQ(pattern->Release(), 0u);  // the caller held the only reference
  IUnknown* other = reinterpret_cast<IUnknown*>(1);
  // An unsupported pattern is not an error: the call succeeds and sets the pointer to null.
  EXPECT_EQ(provider->GetPatternProvider(UIA_ValuePatternId, &other), S_OK);
  EXPECT_EQ(other, nullptr);

  same->Release();
  range->Release();
  unknown->Release();
  EXPECT_EQ(provider->Release(), 0u);
}

TEST(SplitterProvider, RangeValueReadsTheProcessWideHeights) {
  SplitterWindow w(true, 194);
  // Two different numbers, neither of them 120, show that the value and the maximum come from
  // their own atomics.
  COMPOSER_HEIGHT.store(133);
  COMPOSER_MAX_HEIGHT.store(412);
  IRawElementProviderSimple* provider = shell::new_splitter_provider(w.splitter);
  IRangeValueProvider* range = nullptr;
  ASSERT_EQ(provider->QueryInterface(shell::IID_RANGE_VALUE_PROVIDER, reinterpret_cast<void**>(&range)), S_OK);
  double d = 0;
  EXPECT_EQ(range->get_Value(&d), S_OK);
  EXPECT_EQ(d, 133.0);
  EXPECT_EQ(range->get_Maximum(&d), S_OK);
  EXPECT_EQ(d, 412.0);
  EXPECT_EQ(range->get_Minimum(&d), S_OK);
  EXPECT_EQ(d, 56.0);
  EXPECT_EQ(range->get_LargeChange(&d), S_OK);
  EXPECT_EQ(d, 40.0);
  EXPECT_EQ(range->get_SmallChange(&d), S_OK);
  EXPECT_EQ(d, 10.0);
  BOOL read_only = TRUE;
  EXPECT_EQ(range->get_IsReadOnly(&read_only), S_OK);
  EXPECT_FALSE(read_only);
  EXPECT_EQ(range->get_Value(nullptr), E_POINTER);
  range->Release();
  provider->Release();
  // Both heights outlive this test, so they are set to 120 for the tests that follow.
  COMPOSER_HEIGHT.store(120);
  COMPOSER_MAX_HEIGHT.store(120);
}

TEST(SplitterProvider, SetValueLeavesTheHeightForThePump) {
  SplitterWindow w(true, 194);
  IRawElementProviderSimple* provider = shell::new_splitter_provider(w.splitter);
  IRangeValueProvider* range = nullptr;
  ASSERT_EQ(provider->QueryInterface(shell::IID_RANGE_VALUE_PROVIDER, reinterpret_cast<void**>(&range)), S_OK);
  (void)pump_posts(w.parent.get());
  struct Case {
    double value;
    std::int32_t pending;
  };
  // SetValue only rounds and limits to what fits: 70.5 becomes 71, negative numbers and NaN become
  // 0, and 1e12 becomes the largest 32-bit value. The minimum of 56 isn't applied here, so 10
  // stays 10.
  const Case cases[] = {{70.5, 71}, {10, 10}, {-5, 0}, {std::nan(""), 0}, {1e12, 2147483647}};
  for (const auto& c : cases) {
    EXPECT_EQ(range->SetValue(c.value), S_OK);
    EXPECT_EQ(PENDING_COMPOSER_HEIGHT.load(), c.pending) << c.value;
    EXPECT_EQ(pump_posts(w.parent.get()), 1) << c.value;
  }
  // A later request overwrites one not yet taken; nothing is read back until the pump runs.
  EXPECT_EQ(range->SetValue(90), S_OK);
  EXPECT_EQ(range->SetValue(95), S_OK);
  EXPECT_EQ(PENDING_COMPOSER_HEIGHT.load(), 95);
  double d = 0;
  EXPECT_EQ(range->get_Value(&d), S_OK);
  EXPECT_EQ(d, static_cast<double>(COMPOSER_HEIGHT.load()));
  // -1 means that no request is waiting; 0 can't serve for that, because it is a possible request.
  PENDING_COMPOSER_HEIGHT.store(-1);
  range->Release();
  provider->Release();
}

// WM_GETOBJECT itself is checked against the real program (windows/tests/ui): answering it
// starts UI Automation's own threads and apartment, which would change this process for the
// tests that follow.

TEST(Splitter, ArrowKeysNudgeOnlyTheComposerSplitter) {
  // SendMessageW to a window of the same thread calls its procedure directly, so the events are in
  // the queue when it returns and no message loop is needed.
  SplitterWindow w(true, 194);
  (void)take_events();
  (void)pump_posts(w.parent.get());
  // Without this answer, dialog keyboard handling would use the arrow keys to move the focus.
  EXPECT_EQ(::SendMessageW(w.splitter, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
  ::SendMessageW(w.splitter, WM_KEYDOWN, VK_UP, 0);
  ::SendMessageW(w.splitter, WM_KEYDOWN, VK_DOWN, 0);
  ::SendMessageW(w.splitter, WM_KEYDOWN, VK_LEFT, 0);  // not a nudge
  auto events = take_events();
  // Up and Down each give a nudge and a release, Left gives nothing. Up is +10, because the
  // composer grows as its splitter goes up.
  ASSERT_EQ(events.size(), 4u);
  ASSERT_TRUE(std::holds_alternative<shell::ui_event::SplitterNudged>(events[0]));
  EXPECT_EQ(std::get<shell::ui_event::SplitterNudged>(events[0]).id, 194);
  EXPECT_EQ(std::get<shell::ui_event::SplitterNudged>(events[0]).delta, 10);
  EXPECT_TRUE(std::holds_alternative<shell::ui_event::SplitterReleased>(events[1]));
  EXPECT_EQ(std::get<shell::ui_event::SplitterNudged>(events[2]).delta, -10);
  EXPECT_TRUE(std::holds_alternative<shell::ui_event::SplitterReleased>(events[3]));
  EXPECT_EQ(pump_posts(w.parent.get()), 4);  // each with its own wake-up

  // The second SplitterWindow takes over MAIN_WINDOW, so the wake-ups for the first are counted
  // before it is made.
  SplitterWindow plain(false, 191);
  ::SendMessageW(plain.splitter, WM_KEYDOWN, VK_UP, 0);
  EXPECT_TRUE(take_events().empty());
}

TEST(Splitter, DoubleClickResetsOnlyTheComposerSplitter) {
  SplitterWindow w(true, 194);
  (void)take_events();
  ::SendMessageW(w.splitter, WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 3));
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<shell::ui_event::SplitterReset>(events[0]));
  EXPECT_EQ(std::get<shell::ui_event::SplitterReset>(events[0]).id, 194);
}

TEST(Splitter, DragReportsTheLeadingEdgeInTheParent) {
  SplitterWindow w(false, 190);  // at x 0, y 100 in its parent; vertical splitters follow x
  (void)take_events();
  ::SendMessageW(w.splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 2));
  // Moves count only while the splitter has the capture, so the rest of the drag would mean
  // nothing without it.
  ASSERT_EQ(::GetCapture(), w.splitter);
  ::SendMessageW(w.splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(53, 2));
  ::SendMessageW(w.splitter, WM_LBUTTONUP, 0, MAKELPARAM(43, 2));
  EXPECT_EQ(::GetCapture(), nullptr);
  ::SendMessageW(w.splitter, WM_MOUSEMOVE, 0, MAKELPARAM(80, 2));  // no capture: nothing
  auto events = take_events();
  ASSERT_EQ(events.size(), 3u);
  // The grab point, 3 pixels in, is subtracted: 53 - 3 = 50 for the move and 43 - 3 = 40 for the
  // button release, which reports a last position before SplitterReleased. Nothing handles the
  // events, so the window stays at x 0 throughout.
  EXPECT_EQ(std::get<shell::ui_event::SplitterMoved>(events[0]).pos, 50);
  EXPECT_EQ(std::get<shell::ui_event::SplitterMoved>(events[1]).pos, 40);
  EXPECT_EQ(std::get<shell::ui_event::SplitterReleased>(events[2]).id, 190);
}

// The pointer goes above the splitter, so y is negative. The 16-bit coordinate has to be read as
// signed: -28 taken as unsigned would be 65508.
TEST(Splitter, ComposerDragFollowsY) {
  SplitterWindow w(true, 194);  // its top is at y 100 in the parent
  (void)take_events();
  ::SendMessageW(w.splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 2));
  ::SendMessageW(w.splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, -28));
  ::SendMessageW(w.splitter, WM_LBUTTONUP, 0, MAKELPARAM(40, -28));
  auto events = take_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<shell::ui_event::SplitterMoved>(events[0]).pos, 70);  // 100 - 28 - 2
  EXPECT_EQ(::GetFocus(), w.splitter);                                     // the composer splitter takes the focus
}

}  // namespace
