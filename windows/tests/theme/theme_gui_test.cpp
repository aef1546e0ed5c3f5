/*
 * Runs the theme against live GDI objects and the user's Windows settings. set_theme builds fonts
 * and brushes for a dpi and mode and replaces the calling thread's theme, which current() then
 * hands out; the tests read the finished objects back to see what GDI holds. Dark mode depends on
 * a registry value and is refused under high contrast, so tests that need it skip or stop early in
 * such a session. Some tests change user settings for their duration and therefore shouldn't run
 * beside others that read them.
 */
#include "windows/src/theme/theme.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/src/os/os.h"
#include "windows/src/theme/icons.h"
#include "windows/tests/gui/gui_support.h"

namespace {

// The user's choice of app mode is stored under this key: AppsUseLightTheme is 0 for dark and 1
// for light.
constexpr wchar_t PERSONALIZE[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

class ThemeGui : public ::testing::Test {
 protected:
  // The theme belongs to the thread and outlives a test, so it is put back to light at 96 dpi;
  // otherwise the next test could start with a dark or enlarged one.
  void TearDown() override {
    theme::set_theme(96, false);
    icons::delete_retired();
  }
};

TEST_F(ThemeGui, FontsAndBrushesAt96Dpi) {
  theme::set_theme(96, false);
  const theme::Theme& t = theme::current();
  EXPECT_EQ(t.dpi, 96u);
  EXPECT_FALSE(t.dark);
  EXPECT_EQ(t.palette, theme::LIGHT_PALETTE);
  // At 96 dpi a point is 4/3 of a pixel: 9 points give -12, 13 give -17, 8 give -10 and 10 give
  // -13, fractions cut off.
  EXPECT_EQ(gui_test::font_info(t.ui.get()).lfHeight, -12);
  EXPECT_EQ(gui_test::font_info(t.ui.get()).lfWeight, 400);
  EXPECT_EQ(gui_test::font_info(t.ui_semibold.get()).lfWeight, 600);
  EXPECT_EQ(gui_test::font_info(t.title.get()).lfHeight, -17);
  EXPECT_EQ(gui_test::font_info(t.title.get()).lfWeight, 600);
  EXPECT_EQ(gui_test::font_info(t.small_font.get()).lfHeight, -10);
  EXPECT_EQ(gui_test::font_info(t.mono.get()).lfHeight, -13);
  EXPECT_EQ(gui_test::font_info(t.icon.get()).lfHeight, -13);
  EXPECT_EQ(gui_test::font_info(t.ui.get()).lfQuality, CLEARTYPE_QUALITY);
  EXPECT_EQ(gui_test::brush_color(t.window_brush.get()), theme::LIGHT_PALETTE.window);
  EXPECT_EQ(gui_test::brush_color(t.panel_brush.get()), theme::LIGHT_PALETTE.panel);
  EXPECT_EQ(gui_test::brush_color(t.surface_brush.get()), theme::LIGHT_PALETTE.surface);
  EXPECT_EQ(gui_test::brush_color(t.input_brush.get()), theme::LIGHT_PALETTE.input);
  EXPECT_EQ(gui_test::brush_color(t.warm_brush.get()), theme::LIGHT_PALETTE.warm);
  EXPECT_EQ(gui_test::brush_color(t.border_brush.get()), theme::LIGHT_PALETTE.border);
  EXPECT_EQ(gui_test::brush_color(t.accent_brush.get()), theme::LIGHT_PALETTE.accent);
  EXPECT_EQ(theme::scale(26), 26);
}

TEST_F(ThemeGui, FontsAt144DpiAndDarkBrushes) {
  if (theme::high_contrast()) GTEST_SKIP() << "high contrast is on in this session: dark mode is refused";
  theme::set_theme(144, true);
  const theme::Theme& t = theme::current();
  EXPECT_EQ(theme::dpi(), 144u);
  EXPECT_TRUE(theme::is_dark());
  EXPECT_EQ(theme::colors(), theme::DARK_PALETTE);
  // At 144 dpi a point is exactly two pixels, so 9, 13, 8 and 10 points become 18, 26, 16 and 20
  // with nothing to cut off.
  EXPECT_EQ(gui_test::font_info(t.ui.get()).lfHeight, -18);
  EXPECT_EQ(gui_test::font_info(t.title.get()).lfHeight, -26);
  EXPECT_EQ(gui_test::font_info(t.small_font.get()).lfHeight, -16);
  EXPECT_EQ(gui_test::font_info(t.mono.get()).lfHeight, -20);
  EXPECT_EQ(gui_test::brush_color(t.window_brush.get()), theme::DARK_PALETTE.window);
  EXPECT_EQ(gui_test::brush_color(t.accent_brush.get()), theme::DARK_PALETTE.accent);
  EXPECT_EQ(theme::scale(26), 39);
  EXPECT_EQ(theme::scale(-5), -7);
}

TEST_F(ThemeGui, UiFaceFallsBackAndTitleFollowsIt) {
  // No set_theme is needed first: reading builds a theme when the thread has none yet.
  const theme::Theme& t = theme::current();
  if (theme::font_installed(L"Segoe UI Variable Text")) {
    EXPECT_EQ(t.ui_face, L"Segoe UI Variable Text");
    // The variable family has a separate Display face for large text, which the title takes; with
    // the fallback, title and body share one face.
    EXPECT_STREQ(gui_test::font_info(t.title.get()).lfFaceName, L"Segoe UI Variable Display");
  } else {
    // Only "Segoe UI", or (Wine) neither face: the last candidate is named either way.
    EXPECT_EQ(t.ui_face, L"Segoe UI");
    EXPECT_STREQ(gui_test::font_info(t.title.get()).lfFaceName, t.ui_face.c_str());
  }
}

TEST_F(ThemeGui, SetThemeDeletesTheOldObjectsAfterStoringTheNew) {
  theme::set_theme(96, false);
  // These are borrowed handles that the theme owns. They are kept past the next set_theme just to
  // ask whether they still exist; other code has to fetch them again after a change.
  HFONT old_ui = theme::current().ui.get();
  HBRUSH old_brush = theme::current().warm_brush.get();
  ASSERT_EQ(::GetObjectType(old_ui), static_cast<DWORD>(OBJ_FONT));
  ASSERT_EQ(::GetObjectType(old_brush), static_cast<DWORD>(OBJ_BRUSH));
  theme::set_theme(120, false);
  // GetObjectType returns 0 for a handle that no longer names a GDI object.
  EXPECT_EQ(::GetObjectType(old_ui), 0u) << "the old font is deleted";
  EXPECT_EQ(::GetObjectType(old_brush), 0u) << "the old brush is deleted";
  EXPECT_EQ(::GetObjectType(theme::current().ui.get()), static_cast<DWORD>(OBJ_FONT));
  EXPECT_EQ(gui_test::font_info(theme::current().ui.get()).lfHeight, -15);
}

TEST_F(ThemeGui, ReaderBeforeAnySetThemeBuildsA96DpiThemeInTheSystemMode) {
  // The Theme is per thread: a fresh thread has none.
  std::uint32_t dpi = 0;
  // Both flags start out equal, so it is the dpi, starting at 0, that would reveal a thread body
  // that never ran.
  bool dark = true;
  bool system_dark = true;
  // The lambda writes to locals by reference, so the thread must be joined before they are read.
  std::thread([&] {
    system_dark = theme::system_uses_dark_mode();
    dpi = theme::dpi();
    dark = theme::is_dark();
  }).join();
  EXPECT_EQ(dpi, 96u);
  EXPECT_EQ(dark, system_dark);
}

TEST_F(ThemeGui, AppsUseLightThemeDecidesTheMode) {
  {
    // A missing value counts as light. This holds under high contrast too, which is why the check
    // stands before the skip.
    gui_test::ScopedUserDword missing(PERSONALIZE, L"AppsUseLightTheme", std::nullopt);
    EXPECT_FALSE(theme::system_uses_dark_mode());
  }
  if (theme::high_contrast()) GTEST_SKIP() << "high contrast is on in this session";
  {
    gui_test::ScopedUserDword dark(PERSONALIZE, L"AppsUseLightTheme", 0);
    EXPECT_TRUE(theme::system_uses_dark_mode());
  }
  {
    gui_test::ScopedUserDword light(PERSONALIZE, L"AppsUseLightTheme", 1);
    EXPECT_FALSE(theme::system_uses_dark_mode());
  }
}

TEST_F(ThemeGui, HighContrastForcesLightMode) {
  // Windows reads the structure's size from its first member, so that must be filled in before the
  // call.
  HIGHCONTRASTW saved{sizeof(saved)};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(saved), &saved, 0));
  HIGHCONTRASTW on = saved;
  on.dwFlags |= HCF_HIGHCONTRASTON;
  on.lpszDefaultScheme = nullptr;
  const BOOL set = ::SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(on), &on, 0);
  // A successful call isn't enough: the platform may accept the setting and still report high
  // contrast as off.
  const bool active = set && theme::high_contrast();
  if (!active) {
    // GTEST_SKIP leaves the function, so an accepted setting has to be undone before it.
    if (set) {
      HIGHCONTRASTW off = saved;
      off.lpszDefaultScheme = nullptr;
      ::SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(off), &off, 0);
    }
    GTEST_SKIP() << "this platform doesn't let a program switch high contrast on (Wine 8 always reports it off)";
  }
  // With the user's setting on dark, a light result can come from nothing but high contrast.
  gui_test::ScopedUserDword dark(PERSONALIZE, L"AppsUseLightTheme", 0);
  // EXPECT rather than ASSERT from here on: after a failure the test still reaches the call that
  // switches high contrast off.
  EXPECT_FALSE(theme::system_uses_dark_mode());
  theme::set_theme(96, true);
  EXPECT_FALSE(theme::is_dark());
  EXPECT_EQ(theme::colors(), theme::LIGHT_PALETTE);
  const auto colour = icons::icon_color(false);
  // Under high contrast the icons take system colours instead of the palette's. A disabled icon is
  // marked by the grey text colour alone and stays at full opacity.
  EXPECT_EQ(colour.color, ::GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(icons::icon_color(true).color, ::GetSysColor(COLOR_GRAYTEXT));
  EXPECT_EQ(icons::icon_color(true).opacity, 255);
  HIGHCONTRASTW off = saved;
  off.dwFlags &= ~static_cast<DWORD>(HCF_HIGHCONTRASTON);
  off.lpszDefaultScheme = nullptr;
  ::SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(off), &off, 0);
  EXPECT_FALSE(theme::high_contrast());
}

TEST_F(ThemeGui, ControlColoursPaintInputForEditsWhateverTheKind) {
  theme::set_theme(96, false);
  // A memory device context is enough, because control_colors sets the text and background colours
  // on whatever context it is given and returns a brush. The brush stays the theme's, so it isn't
  // deleted here.
  HDC dc = ::CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const theme::Theme& t = theme::current();
  // Edits and list boxes ignore the surface kind and take the input colour; the other messages
  // follow the kind of surface they lie on.
  EXPECT_EQ(theme::control_colors(WM_CTLCOLOREDIT, dc, theme::SurfaceKind::Warm), t.input_brush.get());
  EXPECT_EQ(::GetBkColor(dc), theme::LIGHT_PALETTE.input);
  EXPECT_EQ(::GetTextColor(dc), theme::LIGHT_PALETTE.text);
  EXPECT_EQ(::GetBkMode(dc), OPAQUE);
  EXPECT_EQ(theme::control_colors(WM_CTLCOLORLISTBOX, dc, theme::SurfaceKind::Border), t.input_brush.get());
  EXPECT_EQ(theme::control_colors(WM_CTLCOLORSTATIC, dc, theme::SurfaceKind::Warm), t.warm_brush.get());
  // The background colour has to equal the returned brush's, or the text would stand in a box of
  // another shade.
  EXPECT_EQ(::GetBkColor(dc), theme::LIGHT_PALETTE.warm);
  EXPECT_EQ(theme::control_colors(WM_CTLCOLORBTN, dc, theme::SurfaceKind::Window), t.window_brush.get());
  EXPECT_EQ(theme::control_colors(WM_CTLCOLORDLG, dc, theme::SurfaceKind::Panel), t.panel_brush.get());
  EXPECT_EQ(theme::control_colors(WM_CTLCOLORSTATIC, dc, theme::SurfaceKind::Surface), t.surface_brush.get());
  EXPECT_EQ(theme::control_colors(WM_CTLCOLORSTATIC, dc, theme::SurfaceKind::Border), t.border_brush.get());
  ::DeleteDC(dc);
}

TEST_F(ThemeGui, StatusColoursFollowTheMode) {
  theme::set_theme(96, false);
  EXPECT_EQ(theme::status_color("done"), theme::rgb(0x10, 0x7C, 0x10));
  EXPECT_EQ(theme::status_color("Done"), theme::LIGHT_PALETTE.text_secondary);
  // A plain return, not a skip, since the light half has already been checked.
  if (theme::high_contrast()) return;
  theme::set_theme(96, true);
  EXPECT_EQ(theme::status_color("wont-fix"), theme::rgb(0x8C, 0x8C, 0x8C));
  EXPECT_EQ(theme::status_color("open"), theme::DARK_PALETTE.text_secondary);
}

TEST_F(ThemeGui, FillRectPaintsTheColour) {
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  // The bitmap is made to match the screen: a new memory context holds a monochrome bitmap, and
  // one made to match that would lose the colour.
  HBITMAP bmp = ::CreateCompatibleBitmap(screen, 8, 8);
  ::ReleaseDC(nullptr, screen);
  // The former bitmap is kept so it can be selected again at the end; GDI doesn't delete a bitmap
  // that is still selected.
  HGDIOBJ old = ::SelectObject(dc, bmp);
  theme::fill_rect(dc, RECT{0, 0, 8, 8}, theme::rgb(0x12, 0x34, 0x56));
  EXPECT_EQ(::GetPixel(dc, 3, 3), theme::rgb(0x12, 0x34, 0x56));
  ::SelectObject(dc, old);
  ::DeleteObject(bmp);
  ::DeleteDC(dc);
}

TEST_F(ThemeGui, FontInstalledReadsTheFaceGdiChose) {
  // Tahoma is copied into the test prefix; a made-up face is substituted by GDI.
  EXPECT_TRUE(theme::font_installed(L"Tahoma"));
  EXPECT_TRUE(theme::font_installed(L"tahoma"));
  // GDI never refuses an unknown face but quietly picks another, so the check has to compare the
  // name of the face it chose.
  EXPECT_FALSE(theme::font_installed(L"Scrivana No Such Face"));
  // The first installed candidate wins. If none is installed the last one is returned anyway, so
  // the order of the list matters and its end should be the most common face.
  EXPECT_EQ(theme::pick_font({L"Scrivana No Such Face", L"Tahoma"}), L"Tahoma");
  EXPECT_EQ(theme::pick_font({L"Tahoma", L"Scrivana No Such Face"}), L"Tahoma");
  EXPECT_EQ(theme::pick_font({L"Scrivana No Such Face", L"Also Missing"}), L"Also Missing");
  EXPECT_EQ(gui_test::font_info(theme::create_font(L"Tahoma", 9, 400, 120)).lfHeight, -15);
}

TEST_F(ThemeGui, UxthemeOrdinalsAndDarkModeCallsAreSafe) {
  gui_test::TestWindow window;
  if (os::running_under_wine()) {
    // Wine has neither 135 nor 133, and its 104 is another function, which must not be called.
    EXPECT_EQ(theme::uxtheme_ordinal(135), nullptr);
    EXPECT_EQ(theme::uxtheme_ordinal(133), nullptr);
    EXPECT_FALSE(theme::allow_dark_mode_for_app());
  } else {
    EXPECT_NE(theme::uxtheme_ordinal(135), nullptr);
  }
  theme::apply_window_frame(window.get(), true);
  theme::apply_window_frame(window.get(), false);
  // The edit is a child of the test window and is destroyed along with it, so it needs no cleanup
  // of its own.
  HWND edit =
      ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, window.get(), nullptr, nullptr, nullptr);
  // The themes are applied to the same control one after another, so each must also work on top of
  // the one before.
  for (auto kind : {theme::ControlTheme::Explorer, theme::ControlTheme::CommonDialog, theme::ControlTheme::ItemsView,
                    theme::ControlTheme::Unthemed}) {
    theme::apply_control_theme(edit, kind);
  }
  EXPECT_TRUE(::IsWindow(edit));
}

}  // namespace
