// Screenshots of the main menu and the prompt, taken by scripts/test-windows-gui.sh:
// the test shows the UI, writes "<name>.ready" into SCRIVANA_SHOT_DIR and keeps it on
// screen until the script has written "<name>.done" (at most 30 s). Without
// SCRIVANA_SHOT_DIR these tests are skipped, since nothing would take the picture.
#include <gtest/gtest.h>

#include <chrono>

#include "core/src/os/os.h"
#include "windows/src/base/dialogs.h"
#include "windows/src/base/modal.h"
#include "windows/src/base/util.h"
#include "windows/src/theme/icons.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"
#include "windows/tests/gui/gui_support.h"

namespace {

// What a test and its timer callback share for one picture: the two flag files, the time to give
// up, and whether the ready flag has been raised. It lives on the test's stack, so it must outlast
// the modal loop that polls it.
struct Shot {
  std::wstring ready;
  std::wstring done;
  std::chrono::steady_clock::time_point deadline;
  bool signalled = false;
};

// A timer procedure has no parameter for user data, so the shot and the closing action are passed
// through these globals. A null pointer tells poll_shot that there is nothing to do.
Shot* CURRENT_SHOT = nullptr;
std::function<void()> ON_DONE;

std::optional<std::wstring> shot_dir() {
  auto dir = os::get_env("SCRIVANA_SHOT_DIR");
  // A variable that is set but empty counts as not set, so the tests are skipped in both cases.
  if (!dir || dir->empty()) return std::nullopt;
  return unicode::to_wide(*dir);
}

bool file_exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void touch(const std::wstring& path) {
  // CREATE_ALWAYS makes an empty file or empties an existing one. A failure isn't reported here;
  // it shows later as a missing confirmation.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
}

// Runs inside whatever modal loop is showing the UI.
void CALLBACK poll_shot(HWND, UINT, UINT_PTR id, DWORD) {
  Shot* shot = CURRENT_SHOT;
  if (shot == nullptr) return;
  // The ready flag is raised on the first tick, not before the UI opens, because a tick can only
  // arrive once the modal loop is running. Later ticks wait for the answer.
  if (!shot->signalled) {
    touch(shot->ready);
    shot->signalled = true;
    return;
  }
  // The deadline closes the UI in the same way as the script's answer, so a test without an answer
  // still ends. The tests tell the two apart by looking for the done file afterwards.
  if (file_exists(shot->done) || std::chrono::steady_clock::now() > shot->deadline) {
    ::KillTimer(nullptr, id);
    // Cleared before the closing action runs, so that a tick arriving while the UI closes does
    // nothing.
    CURRENT_SHOT = nullptr;
    if (ON_DONE) ON_DONE();
  }
}

Shot start_shot(const std::wstring& dir, const wchar_t* name) {
  // The 30 seconds start here, before the UI is shown. Flags left by an earlier run are then
  // deleted, since an old done file would end the wait at once.
  Shot shot{dir + L"\\" + name + L".ready", dir + L"\\" + name + L".done",
            std::chrono::steady_clock::now() + std::chrono::seconds(30)};
  ::DeleteFileW(shot.ready.c_str());
  ::DeleteFileW(shot.done.c_str());
  return shot;
}

TEST(Screenshot, MainMenu) {
  const auto dir = shot_dir();
  if (!dir) GTEST_SKIP() << "SCRIVANA_SHOT_DIR is not set; scripts/test-windows-gui.sh takes the screenshots";
  theme::set_theme(96, false);
  gui_test::TestWindow window(L"Scrivana \u2014 menu", 900, 560);
  const std::vector<std::string> recent{"C:\\Users\\me\\projects\\R&D", "C:\\work\\scrivana"};
  HMENU bar = menus::build_main_menu(recent);
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(::SetMenu(window.get(), bar));
  ::DrawMenuBar(window.get());
  gui_test::pump();
  icons::check_menu_item(::GetSubMenu(bar, 2), 1306, true);
  Shot shot = start_shot(*dir, L"menu");
  CURRENT_SHOT = &shot;
  // EndMenu ends the menu loop that TrackPopupMenu runs below, which lets the test go on.
  ON_DONE = [] { ::EndMenu(); };
  // Without a window, the system chooses the timer's id. The callback receives that id and uses it
  // to stop the timer.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 250, poll_shot);
  ASSERT_NE(timer, 0u);
  // The View menu (icons, a checked item with its plate, the Filter submenu) dropped from the bar.
  RECT item{};
  ::GetMenuItemRect(window.get(), bar, 2, &item);
  ::SetForegroundWindow(window.get());
  // This call blocks in its own message loop, which also delivers the timer ticks. With
  // TPM_RETURNCMD it returns the chosen command, so 0 means the menu closed without a choice.
  const BOOL chosen = ::TrackPopupMenu(::GetSubMenu(bar, 2), TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN, item.left,
                                       item.bottom, 0, window.get(), nullptr);
  EXPECT_EQ(chosen, 0);
  EXPECT_TRUE(shot.signalled);
  EXPECT_TRUE(file_exists(shot.done)) << "the script didn't confirm the screenshot within 30 s";
  // The menu is then taken off the window before it is destroyed, because a window destroys the
  // menu still attached to it.
  ON_DONE = nullptr;
  ::SetMenu(window.get(), nullptr);
  ::DestroyMenu(bar);
}

TEST(Screenshot, PromptDialog) {
  const auto dir = shot_dir();
  if (!dir) GTEST_SKIP() << "SCRIVANA_SHOT_DIR is not set; scripts/test-windows-gui.sh takes the screenshots";
  theme::set_theme(96, false);
  gui_test::TestWindow owner(L"Scrivana", 900, 560);
  Shot shot = start_shot(*dir, L"prompt");
  modal::ScopedSeam seam([](const modal::Request&) { return std::optional<modal::Answer>(); },
                         [&](HWND dialog, const modal::Request&) {
                           // The text is set and selected in the real dialog before polling
                           // starts, so the picture shows a filled field.
                           HWND edit = ::GetDlgItem(dialog, dialogs::PROMPT_EDIT_ID);
                           util::set_window_text(edit, "Export the item list as CSV");
                           ::SendMessageW(edit, EM_SETSEL, 0, -1);
                           CURRENT_SHOT = &shot;
                           // Enter is posted, not sent, so that it passes through the dialog's
                           // message loop, where it can act as the default button. A sent message
                           // would go straight to the edit control.
                           ON_DONE = [edit] { ::PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0); };
                           ::SetTimer(nullptr, 0, 250, poll_shot);
                         });
  const auto result = dialogs::prompt_text(owner.get(), "New Feature", "Title:", "", "Create", "NewItemTitle");
  ON_DONE = nullptr;
  // The prompt started with an empty text, so this result shows that the edited text was accepted.
  EXPECT_EQ(result, std::optional<std::string>("Export the item list as CSV"));
  EXPECT_TRUE(shot.signalled);
  EXPECT_TRUE(file_exists(shot.done)) << "the script didn't confirm the screenshot within 30 s";
}

}  // namespace
