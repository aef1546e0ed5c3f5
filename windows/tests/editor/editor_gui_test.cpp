// The editor's functions on a real RICHEDIT50W control in this process: text in and out,
// the undo buffer, recolouring that keeps the view and the undo history, task boxes and
// the context menu's entries. They run in a process of their own (ctest windows_gui.editor):
// under Wine a thread that builds a Theme and ends after the highlighter has run in
// another thread takes the process down, as the theme tests' fresh-thread case does.
#include <windows.h>

#include <ole2.h>
#include <richedit.h>

#include <gtest/gtest.h>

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
