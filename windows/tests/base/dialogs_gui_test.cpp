/*
 * Runs the prompt and the licences window, either answered by a modal::ScopedSeam or as real
 * windows. A seam whose first callback returns an answer replaces the dialog; one that returns an
 * empty optional lets it open and hands its window to the second callback. That callback inspects
 * the controls and then triggers the closing action, since the call under test returns only once
 * the dialog has ended. The callbacks therefore record what they saw in locals, which the test
 * checks after the call.
 */
#include "windows/src/base/dialogs.h"

#include <gtest/gtest.h>

#include "windows/src/base/modal.h"
#include "windows/src/base/util.h"
#include "windows/src/theme/theme.h"
#include "windows/tests/gui/gui_support.h"

namespace {

// Gives a child's rectangle in the dialog's client coordinates, so the expected numbers don't
// depend on where the dialog is on screen. Mapping two points converts both corners of the RECT in
// one call.
RECT child_rect(HWND dialog, int id) {
  RECT r{};
  HWND child = ::GetDlgItem(dialog, id);
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

SIZE client_size(HWND window) {
  const RECT r = util::client_rect(window);
  return {r.right - r.left, r.bottom - r.top};
}

class DialogsGui : public ::testing::Test {
 protected:
  // Every test starts from the same theme, because the layout numbers below are plain pixels and
  // would differ under another scale.
  void SetUp() override { theme::set_theme(96, false); }
};

TEST_F(DialogsGui, TemplateUsesTheThemesUiFace) {
  const auto words = dialogs::build_template("New Feature", 260, 70, 0);
  // The words are flattened to 16-bit units, low half first, so that the face and the title can be
  // found by an ordinary string search, wherever they start.
  std::u16string all;
  for (std::uint32_t w : words) {
    all.push_back(static_cast<char16_t>(w & 0xFFFF));
    all.push_back(static_cast<char16_t>(w >> 16));
  }
  const std::wstring& face = theme::current().ui_face;
  // wchar_t is 16 bits wide on Windows, so the face name can be viewed as char16_t without
  // conversion.
  const std::u16string face16(reinterpret_cast<const char16_t*>(face.data()), face.size());
  EXPECT_NE(all.find(face16), std::u16string::npos);
  EXPECT_NE(all.find(u"New Feature"), std::u16string::npos);
  EXPECT_EQ(words.size() * 2 % 2, 0u);
}

TEST_F(DialogsGui, PromptAnsweredThroughTheSeamShowsNothing) {
  int calls = 0;
  // Two calls get two different answers: the first an OK with text, the second a cancel without
  // any. The owner is null in both, as no window is needed.
  modal::ScopedSeam seam([&](const modal::Request& r) -> std::optional<modal::Answer> {
    ++calls;
    EXPECT_EQ(r.kind, modal::Kind::Prompt);
    EXPECT_EQ(r.title, "New Feature");
    EXPECT_EQ(r.text, "Title:");
    if (calls == 1) return modal::Answer{IDOK, std::string("  Spaced  ")};
    return modal::Answer{IDCANCEL, std::nullopt};
  });
  // The surrounding blanks come back unchanged, so a caller that wants trimmed text has to trim
  // it.
  EXPECT_EQ(dialogs::prompt_text(nullptr, "New Feature", "Title:", "", "Create", "NewItemTitle"),
            std::optional<std::string>("  Spaced  "));
  EXPECT_EQ(dialogs::prompt_text(nullptr, "New Feature", "Title:", "", "Create", "NewItemTitle"), std::nullopt);
  EXPECT_EQ(calls, 2);
}

TEST_F(DialogsGui, PromptShowsItsControlsAndEnterReturnsTheTextUntrimmed) {
  gui_test::TestWindow owner(L"Owner", 1000, 700);
  bool observed = false;
  // The empty answer means "show the real dialog". The second callback runs while that dialog is
  // open.
  modal::ScopedSeam seam(
      [](const modal::Request&) { return std::optional<modal::Answer>(); },
      [&](HWND dialog, const modal::Request& r) {
        observed = true;
        EXPECT_EQ(r.kind, modal::Kind::Prompt);
        EXPECT_EQ(util::get_window_text(dialog), "Rename Attachment");
        EXPECT_EQ(::GetWindow(dialog, GW_OWNER), owner.get());
        const auto style = static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_STYLE));
        // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME. Comparing with the full mask
        // rejects a window that has just one of them.
        EXPECT_TRUE((style & WS_CAPTION) == WS_CAPTION);
        const SIZE c = client_size(dialog);
        EXPECT_EQ(c.cx, 420);
        EXPECT_EQ(c.cy, 128);
        HWND label = ::GetDlgItem(dialog, dialogs::PROMPT_LABEL_ID);
        HWND edit = ::GetDlgItem(dialog, dialogs::PROMPT_EDIT_ID);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(util::get_window_text(label), "New name:");
        EXPECT_EQ(gui_test::class_of(edit), L"Edit");
        EXPECT_EQ(util::get_window_text(edit), "draft.png");
        EXPECT_EQ(::GetFocus(), edit);
        // Both start values differ from the expected 0 and 9, so the checks fail if the message
        // writes nothing. "draft.png" has 9 characters, hence the selection from 0 to 9.
        DWORD start = 99, end = 0;
        ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, 9u) << "all of the initial text is selected";
        EXPECT_EQ(util::get_window_text(::GetDlgItem(dialog, IDOK)), "Rename");
        EXPECT_EQ(util::get_window_text(::GetDlgItem(dialog, IDCANCEL)), "Cancel");
        EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0)), theme::current().ui.get());
        const RECT e = child_rect(dialog, dialogs::PROMPT_EDIT_ID);
        EXPECT_EQ(e.left, 12);
        EXPECT_EQ(e.top, 36);
        // The edit is inset 12 px on both sides: 420 - 24 = 396 px wide.
        EXPECT_EQ(e.right - e.left, 420 - 24);
        const RECT ok = child_rect(dialog, IDOK);
        // OK starts at 420 - 200 = 220 and is 90 wide, so it ends at 310. Cancel starts at 420 -
        // 102 = 318, which leaves a gap of 8 px.
        EXPECT_EQ(ok.left, 420 - 200);
        EXPECT_EQ(ok.top, 128 - 42);
        EXPECT_EQ(ok.right - ok.left, 90);
        const RECT cancel = child_rect(dialog, IDCANCEL);
        EXPECT_EQ(cancel.left, 420 - 102);
        // Centred across, a third of the free height from the top.
        RECT o{}, d{};
        ::GetWindowRect(owner.get(), &o);
        ::GetWindowRect(dialog, &d);
        // The offsets use the outer sizes of both windows, frames included, not the client sizes
        // checked above.
        const int dw = d.right - d.left, dh = d.bottom - d.top;
        EXPECT_EQ(d.left, o.left + ((o.right - o.left) - dw) / 2);
        EXPECT_EQ(d.top, o.top + ((o.bottom - o.top) - dh) / 3);
        // The key is posted, so the dialog's message loop picks it up after this callback returns
        // and can treat Enter as the default button. Sent directly, it would go to the edit's
        // window procedure and bypass the loop.
        util::set_window_text(edit, "  new name.png  ");
        ::PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
      });
  const auto result =
      dialogs::prompt_text(owner.get(), "Rename Attachment", "New name:", "draft.png", "Rename", "AttachmentName");
  EXPECT_TRUE(observed);
  // The result is the replaced text with its blanks, which shows that the edit is read at the time
  // of Enter and not when the dialog opens.
  EXPECT_EQ(result, std::optional<std::string>("  new name.png  "));
}

TEST_F(DialogsGui, PromptEscapeAndCancelGiveNone) {
  gui_test::TestWindow owner;
  // Opens a fresh prompt for each action and returns its result. The seam lives only for one call,
  // so the actions can't affect each other.
  auto press = [&](auto action) {
    modal::ScopedSeam seam([](const modal::Request&) { return std::optional<modal::Answer>(); },
                           [&](HWND dialog, const modal::Request&) { action(dialog); });
    return dialogs::prompt_text(owner.get(), "Edit Description", "Description:", "old", "Save",
                                "AttachmentDescription");
  };
  // Escape in the edit, the Cancel button and the window's close command must all give nullopt,
  // not an empty string, so callers can tell a cancel from an emptied text.
  EXPECT_EQ(press([](HWND d) { ::PostMessageW(::GetDlgItem(d, dialogs::PROMPT_EDIT_ID), WM_KEYDOWN, VK_ESCAPE, 0); }),
            std::nullopt);
  EXPECT_EQ(press([](HWND d) { ::SendMessageW(::GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0); }), std::nullopt);
  EXPECT_EQ(press([](HWND d) { ::PostMessageW(d, WM_CLOSE, 0, 0); }), std::nullopt);
  // The counter-check: OK without an edit returns the initial text, so the nullopt results above
  // come from the action and not from the helper.
  EXPECT_EQ(press([](HWND d) { ::SendMessageW(::GetDlgItem(d, IDOK), BM_CLICK, 0, 0); }),
            std::optional<std::string>("old"));
}

TEST_F(DialogsGui, PromptWithoutOwnerCentresOnTheWorkArea) {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Filled inside the callback, because the dialog's handle is no longer valid once prompt_text
  // has returned.
  RECT d{};
  modal::ScopedSeam seam([](const modal::Request&) { return std::optional<modal::Answer>(); },
                         [&](HWND dialog, const modal::Request&) {
                           ::GetWindowRect(dialog, &d);
                           ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                         });
  EXPECT_EQ(dialogs::prompt_text(nullptr, "t", "l", "", "OK", "x"), std::nullopt);
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  // With no owner the work area takes its place in the same formula. Adding work.left and work.top
  // matters when a taskbar sits at the left or top edge.
  EXPECT_EQ(d.left, work.left + ((work.right - work.left) - dw) / 2);
  EXPECT_EQ(d.top, work.top + ((work.bottom - work.top) - dh) / 3);
}

TEST_F(DialogsGui, LicenceNoticeIsStoredInTheProgramWithCrLf) {
  const std::string text = dialogs::license_notice();
  ASSERT_FALSE(text.empty()) << "the LICENSES resource is missing";
  EXPECT_NE(text.find("GPL-3.0-or-later"), std::string::npos);
  EXPECT_NE(text.find("| poppler |"), std::string::npos);
  // Visits every line feed in turn, each search starting one byte after the last hit.
  for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
    // A line feed at byte 0 has nothing before it. This must stop the test first, since i is
    // unsigned and text[i - 1] would read far outside the string.
    ASSERT_GT(i, 0u);
    ASSERT_EQ(text[i - 1], '\r') << "every line end is CR LF (at byte " << i << ")";
  }
}

TEST_F(DialogsGui, LicencesWindowIsCreatedLaidOutAndClosed) {
  gui_test::TestWindow owner(L"Owner", 1100, 800);
  bool observed = false;
  modal::ScopedSeam seam([](const modal::Request&) { return std::optional<modal::Answer>(); },
                         [&](HWND dialog, const modal::Request& r) {
                           observed = true;
                           EXPECT_EQ(r.kind, modal::Kind::Licenses);
                           EXPECT_EQ(util::get_window_text(dialog), "Third-Party Licenses");
                           const auto style = static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_STYLE));
                           EXPECT_TRUE(style & WS_THICKFRAME) << "resizable";
                           SIZE c = client_size(dialog);
                           EXPECT_EQ(c.cx, 760);
                           EXPECT_EQ(c.cy, 560);
                           HWND text = ::GetDlgItem(dialog, dialogs::LICENSES_TEXT_ID);
                           ASSERT_NE(text, nullptr);
                           const auto text_style = static_cast<DWORD>(::GetWindowLongPtrW(text, GWL_STYLE));
                           EXPECT_TRUE(text_style & ES_READONLY);
                           EXPECT_TRUE(text_style & ES_MULTILINE);
                           EXPECT_TRUE(text_style & WS_VSCROLL);
                           const std::string shown = util::get_window_text(text);
                           // Compares the control's content with the full notice, so text cut off
                           // anywhere would show up here.
                           EXPECT_EQ(shown, dialogs::license_notice()) << "the whole notice, the text limit lifted";
                           // Keeps the comparison above meaningful: two empty or short strings
                           // would also be equal.
                           EXPECT_GT(shown.size(), 30000u);
                           EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(text, WM_GETFONT, 0, 0)),
                                     theme::current().mono.get());
                           EXPECT_EQ(util::get_window_text(::GetDlgItem(dialog, IDOK)), "Close");
                           // Reads the client size anew on every run, so the same margins can be
                           // checked before and after resizing. At 760 x 560 the text spans 10,10
                           // to 750,510 and the button's lower right corner is at 750,548.
                           auto check_layout = [&] {
                             const SIZE cs = client_size(dialog);
                             const RECT t = child_rect(dialog, dialogs::LICENSES_TEXT_ID);
                             EXPECT_EQ(t.left, 10);
                             EXPECT_EQ(t.top, 10);
                             EXPECT_EQ(t.right, cs.cx - 10);
                             EXPECT_EQ(t.bottom, cs.cy - 50);
                             const RECT b = child_rect(dialog, IDOK);
                             EXPECT_EQ(b.right, cs.cx - 10) << "Close keeps 10 px from the right";
                             EXPECT_EQ(b.bottom, cs.cy - 12) << "and 12 px from the bottom";
                           };
                           check_layout();
                           // SetWindowPos takes the outer size. The frame stays the same, so
                           // adding 123 to the outer width adds 123 to the client width: 760
                           // becomes 883.
                           RECT w{};
                           ::GetWindowRect(dialog, &w);
                           ::SetWindowPos(dialog, nullptr, 0, 0, w.right - w.left + 123, w.bottom - w.top + 77,
                                          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                           c = client_size(dialog);
                           EXPECT_EQ(c.cx, 760 + 123);
                           // Passes only if the controls were moved during the resize, before
                           // SetWindowPos returned.
                           check_layout();
                           ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                         });
  dialogs::show_licenses(owner.get());
  EXPECT_TRUE(observed);
}

// Escape is posted to the text control rather than to the dialog, so the test covers the key
// arriving at a child. If it did not close the window, show_licenses would not return.
TEST_F(DialogsGui, LicencesWindowClosesWithEscape) {
  bool observed = false;
  modal::ScopedSeam seam([](const modal::Request&) { return std::optional<modal::Answer>(); },
                         [&](HWND dialog, const modal::Request&) {
                           observed = true;
                           ::PostMessageW(::GetDlgItem(dialog, dialogs::LICENSES_TEXT_ID), WM_KEYDOWN, VK_ESCAPE, 0);
                         });
  dialogs::show_licenses(nullptr);
  EXPECT_TRUE(observed);
}

TEST_F(DialogsGui, LicencesAnsweredThroughTheSeamShowNothing) {
  int calls = 0;
  // The answer carries no text, as this window has none to give back. The count of 1 shows that a
  // single call makes a single request.
  modal::ScopedSeam seam([&](const modal::Request& r) -> std::optional<modal::Answer> {
    ++calls;
    EXPECT_EQ(r.kind, modal::Kind::Licenses);
    return modal::Answer{IDOK, std::nullopt};
  });
  dialogs::show_licenses(nullptr);
  EXPECT_EQ(calls, 1);
}

}  // namespace
