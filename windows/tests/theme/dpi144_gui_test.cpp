// Run with the session's DPI at 144 (LogPixels, set by scripts/test-windows-gui.sh for
// this phase): windows report 144 and everything scales by 1.5.
#include <gtest/gtest.h>

#include "windows/src/base/dialogs.h"
#include "windows/src/base/modal.h"
#include "windows/src/base/util.h"
#include "windows/src/theme/icons.h"
#include "windows/src/theme/theme.h"
#include "windows/tests/gui/gui_support.h"

namespace {

// Sets the theme from a real window's DPI before each test. A fatal failure in SetUp skips the
// test body, so a wrong session DPI shows up as this one message and not as many size mismatches.
class Dpi144 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::GetDpiForWindow(window_.get()), 144u)
        << "this phase needs LogPixels=144 (scripts/test-windows-gui.sh sets it)";
    theme::set_theme(::GetDpiForWindow(window_.get()), false);
  }
  // The theme is shared by the whole process, so later tests would inherit 144 without this reset
  // to 96.
  void TearDown() override { theme::set_theme(96, false); }
  gui_test::TestWindow window_;
};

TEST_F(Dpi144, ThemeFollowsTheWindowDpi) {
  EXPECT_EQ(theme::dpi(), 144u);
  // 26 * 144 / 96 is 39. For -5 the exact value is -7.5, and the fraction is dropped toward zero
  // to give -7.
  EXPECT_EQ(theme::scale(26), 39);
  EXPECT_EQ(theme::scale(-5), -7);
  // At 144 dpi a point is two pixels, so -18 and -26 are character heights of 9 and 13 points.
  EXPECT_EQ(gui_test::font_info(theme::current().ui.get()).lfHeight, -18);
  EXPECT_EQ(gui_test::font_info(theme::current().title.get()).lfHeight, -26);
  // font_installed always measures at 96 dpi, whatever the session's DPI.
  EXPECT_TRUE(theme::font_installed(L"Tahoma"));
}

TEST_F(Dpi144, MenuIconsAre24Pixels) {
  if (!icons::icon_face()) GTEST_SKIP() << "no icon font registered in this prefix";
  HBITMAP bmp = icons::menu_icon(0);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(gui_test::dib_pixels(bmp).width, 24);
  EXPECT_EQ(gui_test::dib_pixels(bmp).height, 24);
}

TEST_F(Dpi144, PromptClientAreaIs630By192) {
  SIZE client{};
  RECT ok{};
  // The first callback gives no answer, so the real dialog opens. The second measures it and posts
  // Cancel, which is handled only after the callback has returned.
  modal::ScopedSeam seam([](const modal::Request&) { return std::optional<modal::Answer>(); },
                         [&](HWND dialog, const modal::Request&) {
                           const RECT c = util::client_rect(dialog);
                           client = {c.right - c.left, c.bottom - c.top};
                           ::GetWindowRect(::GetDlgItem(dialog, IDOK), &ok);
                           ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                         });
  EXPECT_EQ(dialogs::prompt_text(window_.get(), "New Feature", "Title:", "", "Create", "NewItemTitle"), std::nullopt);
  // At 96 dpi these sizes are 420 by 128 for the client area and 90 by 30 for the OK button.
  EXPECT_EQ(client.cx, 630);
  EXPECT_EQ(client.cy, 192);
  EXPECT_EQ(ok.right - ok.left, 135);
  EXPECT_EQ(ok.bottom - ok.top, 45);
}

}  // namespace
