// The editor's functions on a real RICHEDIT50W control in this process: text in and out,
// the undo buffer, recolouring that keeps the view and the undo history, task boxes and
// the context menu's entries. They run in a process of their own (ctest windows_gui.editor):
// under Wine a thread that builds a Theme and ends after the highlighter has run in
// another thread takes the process down, as the theme tests' fresh-thread case does.
#include <windows.h>

#include <ole2.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "windows/src/editor/editor.h"
#include "windows/tests/gui/gui_support.h"

namespace {

struct EditorWindow : ::testing::Test {
  gui_test::TestWindow frame{L"editor test", 800, 600};
  HWND editor = nullptr;

  void SetUp() override {
    // As the program does before it makes the editor: its text object model is OLE.
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
    ::LoadLibraryW(L"Msftedit.dll");
    editor = ::CreateWindowExW(
        0, MSFTEDIT_CLASS, L"",
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL, 0, 0, 780,
        560, frame.get(), reinterpret_cast<HMENU>(141), ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(editor, nullptr);
    ::SendMessageW(editor, EM_SETUNDOLIMIT, 200, 0);
    editor::attach(editor);
    editor::apply_theme(editor);
  }
  void TearDown() override {
    if (editor != nullptr) ::DestroyWindow(editor);
    ::OleUninitialize();
  }
  CHARFORMAT2W format_at(LONG position) {
    editor::set_selection(editor, {position, position + 1});
    CHARFORMAT2W f{};
    f.cbSize = sizeof(f);
    ::SendMessageW(editor, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    return f;
  }
};

TEST_F(EditorWindow, TextComesBackWithLfAndSetTextCantBeUndone) {
  editor::set_text(editor, "a\r\nb\nc\rd");
  EXPECT_EQ(editor::text(editor), "a\nb\nc\nd");
  EXPECT_FALSE(::SendMessageW(editor, EM_CANUNDO, 0, 0));
  ::SendMessageW(editor, WM_UNDO, 0, 0);
  EXPECT_EQ(editor::text(editor), "a\nb\nc\nd");
  editor::set_text(editor, "");
  EXPECT_EQ(editor::text(editor), "");
  EXPECT_EQ(editor::caret_line(editor), (editor::Line{0, 0, u""}));
}

TEST_F(EditorWindow, RecolouringKeepsTheSelectionAndUndoesOnlyTheEdit) {
  std::string text = "# Title\n\n";
  for (int i = 0; i < 200; ++i)
    text += "Line " + std::to_string(i) + " with **bold** and FEAT-" + std::to_string(i) + "\n";
  editor::set_text(editor, text);
  editor::highlight(editor);
  editor::set_selection(editor, {3000, 3000});
  editor::replace_selection(editor, "typed", true);
  editor::set_selection(editor, {3001, 3004});
  ::SendMessageW(editor, EM_SCROLLCARET, 0, 0);
  const POINT scroll = editor::scroll_position(editor);
  editor::highlight(editor);
  EXPECT_EQ(editor::selection(editor).cpMin, 3001);
  EXPECT_EQ(editor::selection(editor).cpMax, 3004);
  EXPECT_EQ(editor::scroll_position(editor).y, scroll.y);
  ::SendMessageW(editor, WM_UNDO, 0, 0);
  EXPECT_EQ(editor::text(editor), text);
}

TEST_F(EditorWindow, ALinkInABoldHeadingIsUnderlinedAndNotBold) {
  editor::set_text(editor, "# Head [link](x) end\n\n| a | b |\n|---|---|\n| *c* | d |\n");
  editor::highlight(editor);
  const CHARFORMAT2W head = format_at(2);
  EXPECT_TRUE(head.dwEffects & CFE_BOLD);
  const CHARFORMAT2W link = format_at(8);
  EXPECT_EQ(link.crTextColor, RGB(0x00, 0x66, 0xCC));
  EXPECT_TRUE(link.dwEffects & CFE_UNDERLINE);
  EXPECT_FALSE(link.dwEffects & CFE_BOLD);
  const std::string all = editor::text(editor);
  // A table keeps the base format; emphasis in a cell is italic.
  const CHARFORMAT2W cell = format_at(static_cast<LONG>(all.find("| a")) + 2);
  EXPECT_FALSE(cell.dwEffects & (CFE_BOLD | CFE_ITALIC));
  const CHARFORMAT2W emphasis = format_at(static_cast<LONG>(all.find("*c*")) + 1);
  EXPECT_TRUE(emphasis.dwEffects & CFE_ITALIC);
}

TEST_F(EditorWindow, TaskBoxesToggleByLineAndAtTheCaret) {
  editor::set_text(editor, "- [ ] a\nplain\n- [x] b\n");
  EXPECT_FALSE(editor::toggle_checkbox_at_line(editor, 1));  // no box
  EXPECT_FALSE(editor::toggle_checkbox_at_line(editor, 9));  // past the end
  EXPECT_TRUE(editor::toggle_checkbox_at_line(editor, 2));
  EXPECT_EQ(editor::text(editor), "- [ ] a\nplain\n- [ ] b\n");
  // A selection over several lines toggles only its first line and stays as it was.
  editor::set_selection(editor, {2, 12});
  EXPECT_TRUE(editor::toggle_checkbox_at_caret(editor));
  EXPECT_EQ(editor::text(editor), "- [x] a\nplain\n- [ ] b\n");
  EXPECT_EQ(editor::selection(editor).cpMin, 2);
  EXPECT_EQ(editor::selection(editor).cpMax, 12);
  editor::set_selection(editor, {9, 9});
  EXPECT_FALSE(editor::toggle_checkbox_at_caret(editor));
  // Each toggle is its own undo step.
  ::SendMessageW(editor, WM_UNDO, 0, 0);
  EXPECT_EQ(editor::text(editor), "- [ ] a\nplain\n- [ ] b\n");
}

TEST_F(EditorWindow, TheWindowThatTakesTheFocusIsRemembered) {
  HWND other = ::CreateWindowExW(0, L"BUTTON", L"Attach", WS_CHILD | WS_VISIBLE, 0, 570, 80, 24, frame.get(), nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
  ::SetForegroundWindow(frame.get());
  ::SetFocus(editor);
  gui_test::pump();
  ASSERT_EQ(::GetFocus(), editor);
  EXPECT_EQ(editor::focus_lost_to(), nullptr);
  ::SetFocus(other);
  gui_test::pump();
  EXPECT_EQ(editor::focus_lost_to(), other);
  ::SetFocus(editor);
  gui_test::pump();
  EXPECT_EQ(editor::focus_lost_to(), nullptr);
  ::DestroyWindow(other);
}

TEST_F(EditorWindow, TheFirstVisibleLineIsTheSourceLineOfAWrappedTopLine) {
  ::SendMessageW(editor, EM_SETTARGETDEVICE, 0, 0);
  std::string text = "short\n";
  for (int i = 0; i < 60; ++i) text += "a wrapped sentence " + std::to_string(i) + " ";
  text += "\n";
  for (int i = 0; i < 80; ++i) text += "line " + std::to_string(i) + "\n";
  editor::set_text(editor, text);
  // Source line 1 takes several display lines at this width.
  const auto second_line_start = ::SendMessageW(editor, EM_LINEINDEX, 1, 0);
  const auto third_line_start = ::SendMessageW(editor, EM_LINEINDEX, 3, 0);
  ASSERT_EQ(second_line_start, 6);
  ASSERT_LT(third_line_start, static_cast<LRESULT>(text.find("line 0")));
  editor::set_selection(editor, {0, 0});
  editor::set_scroll_position(editor, {0, 0});
  ASSERT_EQ(::SendMessageW(editor, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  ::SendMessageW(editor, EM_LINESCROLL, 0, 3);
  // The top display line is the third part of source line 1.
  ASSERT_EQ(::SendMessageW(editor, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
  EXPECT_EQ(editor::first_visible_line(editor), 1);
  ::SendMessageW(editor, EM_LINESCROLL, 0, -3);
  EXPECT_EQ(editor::first_visible_line(editor), 0);
}

// Recolouring after edits restyles only what changed; the looks must come out as a
// fresh full colouring of the same text gives them, at every position.
struct Look {
  COLORREF color = 0;
  DWORD effects = 0;
  COLORREF background = 0;  // 0 when automatic
  std::wstring face;
  LONG height = 0;
  friend bool operator==(const Look&, const Look&) = default;
};

Look look_at(HWND editor, LONG position) {
  editor::set_selection(editor, {position, position + 1});
  CHARFORMAT2W f{};
  f.cbSize = sizeof(f);
  ::SendMessageW(editor, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  Look look;
  look.color = f.crTextColor;
  look.effects = f.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT | CFE_AUTOBACKCOLOR);
  look.background = (f.dwEffects & CFE_AUTOBACKCOLOR) ? 0 : f.crBackColor;
  look.face = f.szFaceName;
  look.height = f.yHeight;
  return look;
}

struct RecolourAfterEdits : EditorWindow {
  HWND fresh = nullptr;

  void TearDown() override {
    if (fresh != nullptr) ::DestroyWindow(fresh);
    EditorWindow::TearDown();
  }
  // Every position of the edited editor against a new editor given the same text.
  void expect_same_as_fresh(const char* step) {
    if (fresh != nullptr) ::DestroyWindow(fresh);
    fresh = ::CreateWindowExW(0, MSFTEDIT_CLASS, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, 0, 0, 780, 560,
                              frame.get(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(fresh, nullptr);
    editor::apply_theme(fresh);
    const std::string content = editor::text(editor);
    editor::set_text(fresh, content);
    editor::highlight(fresh);
    ASSERT_EQ(editor::text(fresh), content) << step;
    const CHARRANGE kept = editor::selection(editor);
    const auto length = static_cast<LONG>(editor::text_utf16(editor).size());
    int mismatches = 0;
    for (LONG p = 0; p < length && mismatches < 5; ++p) {
      if (look_at(editor, p) == look_at(fresh, p)) continue;
      ++mismatches;
      ADD_FAILURE() << step << ": the look at " << p << " differs from a fresh colouring";
    }
    editor::set_selection(editor, kept);
  }
  // Keys as the keyboard sends them; Enter comes as its key and its character.
  void type(const std::wstring& keys) {
    for (wchar_t k : keys) {
      if (k == L'\n') {
        ::SendMessageW(editor, WM_KEYDOWN, VK_RETURN, 1);
        ::SendMessageW(editor, WM_CHAR, L'\r', 1);
        ::SendMessageW(editor, WM_KEYUP, VK_RETURN, 1);
        continue;
      }
      ::SendMessageW(editor, WM_CHAR, k, 1);
    }
  }
  LONG position_of(const std::string& needle) {
    const auto at = editor::text(editor).find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return static_cast<LONG>(at);
  }
  void paste(const std::wstring& block) {
    ASSERT_TRUE(::OpenClipboard(frame.get()));
    ASSERT_TRUE(::EmptyClipboard());
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (block.size() + 1) * sizeof(wchar_t));
    ASSERT_NE(memory, nullptr);
    std::copy_n(block.c_str(), block.size() + 1, static_cast<wchar_t*>(::GlobalLock(memory)));
    ::GlobalUnlock(memory);
    ASSERT_NE(::SetClipboardData(CF_UNICODETEXT, memory), nullptr);
    ::CloseClipboard();
    ::SendMessageW(editor, WM_PASTE, 0, 0);
  }
};

TEST_F(RecolourAfterEdits, EveryEditLeavesTheLooksOfAFreshColouring) {
  std::string text = "---\nid: FEAT-1\n---\n# Title\n\n";
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    text += "## Section " + n + "\n\nText with **bold**, *em*, `code`, [link](x) and BUG-" + n + ".\n- [ ] task " + n +
            "\n\n";
  }
  editor::set_text(editor, text);
  editor::highlight(editor);
  expect_same_as_fresh("loaded");

  // Typing inside a heading.
  editor::set_selection(editor, {position_of("# Title") + 4, position_of("# Title") + 4});
  type(L"xy");
  editor::highlight(editor);
  expect_same_as_fresh("typed in a heading");

  // Opening a fence turns every later line into code, in steps.
  const LONG section3 = position_of("## Section 3\n");
  editor::set_selection(editor, {section3, section3});
  type(L"```\n");
  ASSERT_NE(editor::text(editor).find("\n```\n## Section 3\n"), std::string::npos);
  while (editor::highlight_step(editor)) {
  }
  const LONG later_heading = position_of("## Section 30");
  const Look in_code = look_at(editor, later_heading + 3);
  EXPECT_EQ(in_code.color, RGB(0xA3, 0x15, 0x15));
  EXPECT_EQ(in_code.background, RGB(0xF3, 0xF3, 0xF3));
  EXPECT_FALSE(in_code.effects & CFE_BOLD);
  expect_same_as_fresh("fence opened");

  // Closing it further down gives the headings after it their look back.
  const LONG section20 = position_of("## Section 20\n");
  editor::set_selection(editor, {section20, section20});
  type(L"```\n");
  ASSERT_NE(editor::text(editor).find("\n```\n## Section 20\n"), std::string::npos);
  while (editor::highlight_step(editor)) {
  }
  const Look heading = look_at(editor, position_of("## Section 30") + 3);
  EXPECT_EQ(heading.color, RGB(0x00, 0x54, 0xA6));
  EXPECT_TRUE(heading.effects & CFE_BOLD);
  EXPECT_TRUE(heading.effects & CFE_AUTOBACKCOLOR);
  expect_same_as_fresh("fence closed");

  // Pasting a large block in the middle of a paragraph.
  std::wstring block;
  for (int i = 0; i < 30; ++i)
    block += L"> quoted **" + std::to_wstring(i) + L"** TASK-" + std::to_wstring(i) + L"\r\n";
  const LONG inside = position_of("*em*, `code`, [link](x) and BUG-25") + 2;
  editor::set_selection(editor, {inside, inside});
  paste(block);
  ASSERT_NE(editor::text(editor).find("*e> quoted **0** TASK-0\n"), std::string::npos);
  editor::highlight(editor);
  expect_same_as_fresh("pasted a block");

  // Deleting from inside an emphasis to inside a later heading.
  const LONG from = position_of("*em*, `code`, [link](x) and BUG-33") + 2;
  const LONG to = position_of("## Section 35") + 5;
  editor::set_selection(editor, {from, to});
  ::SendMessageW(editor, WM_KEYDOWN, VK_DELETE, 0);
  ::SendMessageW(editor, WM_KEYUP, VK_DELETE, 0);
  editor::highlight(editor);
  expect_same_as_fresh("deleted across spans");

  // The same characters pasted over a coloured stretch: the text doesn't change, the
  // control's formats do.
  const LONG same = position_of("**bold**, *em*, `code`, [link](x) and BUG-22");
  editor::set_selection(editor, {same, same + 40});
  paste(L"**bold**, *em*, `code`, [link](x) and BU");
  EXPECT_EQ(editor::selection(editor).cpMin, same + 40);  // pasted: the caret after it
  editor::highlight(editor);
  expect_same_as_fresh("pasted the same text");

  // Undo puts the deleted stretch back with the formats it had then.
  ::SendMessageW(editor, WM_UNDO, 0, 0);
  ::SendMessageW(editor, WM_UNDO, 0, 0);
  editor::highlight(editor);
  expect_same_as_fresh("undone");
}

TEST(EditorMenu, TheContextMenuHasItsSevenEntriesAndTwoSeparators) {
  HMENU menu = editor::build_context_menu();
  ASSERT_NE(menu, nullptr);
  const struct {
    UINT id;
    const wchar_t* text;
  } expected[] = {{1201, L"&Undo"},
                  {0, nullptr},
                  {1203, L"Cu&t"},
                  {1204, L"&Copy"},
                  {1205, L"&Paste"},
                  {1206, L"Select &All"},
                  {0, nullptr},
                  {1210, L"Toggle Check&box\tCtrl+Enter"},
                  {1211, L"Add Attac&hment\u2026"}};
  ASSERT_EQ(::GetMenuItemCount(menu), 9);
  for (int i = 0; i < 9; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_ID;
    ASSERT_TRUE(::GetMenuItemInfoW(menu, i, TRUE, &info));
    if (expected[i].text == nullptr) {
      EXPECT_TRUE(info.fType & MFT_SEPARATOR) << i;
      continue;
    }
    wchar_t text[64] = {};
    ::GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
    EXPECT_EQ(info.wID, expected[i].id) << i;
    EXPECT_STREQ(text, expected[i].text) << i;
  }
  ::DestroyMenu(menu);
}

}  // namespace
