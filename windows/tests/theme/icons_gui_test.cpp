// Icons and menus with the stand-in icon font registered in the test prefix (the Wine
// prefix has no Segoe icon font; scripts/test-windows-gui.sh builds one), and, in the
// NoIconFont suite, in a prefix without it.
#include "windows/src/theme/icons.h"
#include "windows/src/theme/menus.h"

#include <gtest/gtest.h>

#include "windows/src/base/util.h"
#include "windows/src/theme/menu_model.h"
#include "windows/src/theme/theme.h"
#include "windows/tests/gui/gui_support.h"

namespace {

// One menu row as Windows reports it, flattened so that the tests can compare plain values.
struct MenuLine {
  UINT id = 0;
  std::string text;
  bool separator = false;
  bool submenu = false;
  bool grayed = false;
  bool has_bitmap = false;
};

// Reads the rows by position, because separators have no useful id to look up. Only one level is
// read: the rows of a submenu need another call with that submenu's handle.
std::vector<MenuLine> read_menu(HMENU menu) {
  std::vector<MenuLine> out;
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof(mi);
    // Only the fields named in the mask are filled in. MIIM_FTYPE, MIIM_BITMAP and MIIM_STRING ask
    // separately for what the older MIIM_TYPE combined.
    mi.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_BITMAP | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    mi.dwTypeData = text;
    // The call overwrites cch with the length of the text, so the capacity has to be set again for
    // each row.
    mi.cch = 255;
    // ASSERT_TRUE can't be used in a function that returns a value. A failed read is recorded as a
    // failure and the row is still added, which keeps the positions in the result right.
    EXPECT_TRUE(::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi));
    MenuLine line;
    line.id = mi.wID;
    line.text = unicode::from_wide(text);
    line.separator = (mi.fType & MFT_SEPARATOR) != 0;
    line.submenu = mi.hSubMenu != nullptr;
    line.grayed = (mi.fState & MFS_GRAYED) != 0;
    // HBMMENU_CALLBACK is a special value that asks the owner window to draw the image, so it
    // doesn't count as a bitmap.
    line.has_bitmap = mi.hbmpItem != nullptr && mi.hbmpItem != HBMMENU_CALLBACK;
    out.push_back(line);
  }
  return out;
}

HMENU submenu_at(HMENU menu, int pos) {
  return ::GetSubMenu(menu, pos);
}

// Checks that a bitmap is a 32-bit square of the given size holding a premultiplied, anti-aliased
// glyph. The fatal assertions leave only this helper, so the caller still goes on to delete its
// bitmap.
void expect_premultiplied_glyph(HBITMAP bitmap, int size) {
  ASSERT_NE(bitmap, nullptr);
  const gui_test::Pixels px = gui_test::dib_pixels(bitmap);
  ASSERT_EQ(px.width, size);
  ASSERT_EQ(px.height, size);
  ASSERT_EQ(px.bits, 32);
  int transparent = 0, opaque = 0, edge = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = px.at(x, y);
      if (p[3] == 0) {
        ++transparent;
        EXPECT_EQ(p[0] | p[1] | p[2], 0) << "transparent pixels are exactly 0 at " << x << "," << y;
      } else {
        if (p[3] == 255) ++opaque;
        if (p[3] < 255) ++edge;
        // A premultiplied channel is c * alpha / 255, so it can't exceed alpha: 200 at alpha 128
        // becomes 100.
        EXPECT_LE(p[0], p[3]);
        EXPECT_LE(p[1], p[3]);
        EXPECT_LE(p[2], p[3]);
      }
    }
  }
  EXPECT_GT(transparent, 0);
  // Asks for more covered pixels than one row or column holds, so at size 16 at least 17. A stray
  // line wouldn't pass.
  EXPECT_GT(opaque + edge, size) << "the glyph drew real pixels";
  EXPECT_GT(edge, 0) << "anti-aliased edges";
}

// Starts each test at 96 dpi in light mode with an empty icon cache. Without an icon font, SetUp
// fails and the test body doesn't run, which is why the bodies may dereference icon_face()
// directly.
class IconsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(icons::icon_face().has_value())
        << "no icon font: the stand-in \"Segoe Fluent Icons\" isn't registered in this prefix "
           "(scripts/test-windows-gui.sh installs it before this phase)";
    theme::set_theme(96, false);
    // This must follow set_theme, which moves the cached bitmaps to the retired list. In the
    // reverse order, the bitmaps of the previous test would still be waiting there and would
    // distort the cache counts.
    icons::delete_retired();
  }
};

TEST_F(IconsGui, IconFaceIsTheStandInFont) {
  EXPECT_EQ(*icons::icon_face(), L"Segoe Fluent Icons");
  EXPECT_TRUE(theme::font_installed(L"Segoe Fluent Icons"));
  EXPECT_EQ(theme::current().icon.get() != nullptr, true);
  EXPECT_STREQ(gui_test::font_info(theme::current().icon.get()).lfFaceName, L"Segoe Fluent Icons");
}

TEST_F(IconsGui, RenderedGlyphIsPremultipliedWithZeroTransparentPixels) {
  // Samples the table from its first entry to its last: 28 is the highest index with a code point,
  // and 29 maps to zero.
  for (std::uint8_t icon : {std::uint8_t{0}, std::uint8_t{11}, std::uint8_t{19}, std::uint8_t{28}}) {
    SCOPED_TRACE(icon);
    // render_glyph bypasses the cache and hands over a new bitmap, so the caller has to delete it.
    // Bitmaps from menu_icon and icon_bitmap belong to the cache and must not be deleted by the
    // tests.
    HBITMAP bmp = icons::render_glyph(*icons::icon_face(), icons::glyph(icon), 16, theme::colors().text, 255, false, 0);
    expect_premultiplied_glyph(bmp, 16);
    ::DeleteObject(bmp);
  }
}

TEST_F(IconsGui, ColourAndOpacityArePremultipliedIn) {
  // Pure red makes the arithmetic visible: blue and green stay 0, and red is 255 * alpha / 255,
  // which is alpha itself.
  const COLORREF red = RGB(255, 0, 0);
  HBITMAP bmp = icons::render_glyph(*icons::icon_face(), icons::glyph(0), 32, red, 102, false, 0);
  const gui_test::Pixels px = gui_test::dib_pixels(bmp);
  int max_alpha = 0;
  for (std::size_t i = 0; i < px.bgra.size(); i += 4) {
    EXPECT_EQ(px.bgra[i], 0);      // no blue
    EXPECT_EQ(px.bgra[i + 1], 0);  // no green
    EXPECT_EQ(px.bgra[i + 2], px.bgra[i + 3]) << "red premultiplied by alpha equals alpha";
    max_alpha = std::max<int>(max_alpha, px.bgra[i + 3]);
  }
  // Equality also proves that at least one pixel is fully covered, since partial coverage gives
  // less than 102.
  EXPECT_EQ(max_alpha, 102) << "dimmed opacity caps the alpha";
  ::DeleteObject(bmp);
}

TEST_F(IconsGui, CheckedVariantHasARoundedPlate) {
  const COLORREF accent = theme::colors().accent;
  HBITMAP bmp = icons::render_glyph(*icons::icon_face(), icons::glyph(1), 16, theme::colors().text, 255, true, accent);
  const gui_test::Pixels px = gui_test::dib_pixels(bmp);
  ASSERT_EQ(px.width, 16);
  EXPECT_EQ(px.at(0, 0)[3], 0) << "corners are cut";
  EXPECT_EQ(px.at(15, 15)[3], 0);
  // The plate alone has alpha 140, and glyph pixels on top can only raise it, so the test asks for
  // at least 140.
  EXPECT_GE(px.at(0, 8)[3], 140) << "the plate reaches the edge between the corners";
  EXPECT_GE(px.at(3, 3)[3], 140) << "radius 4";
  // The pixel at (1, 1) lies on the corner's arc, so the plate covers it only in part.
  EXPECT_GT(px.at(1, 1)[3], 0);
  EXPECT_LT(px.at(1, 1)[3], 140);
  ::DeleteObject(bmp);
}

TEST_F(IconsGui, SizesBelowTwoGiveAOnePixelBitmap) {
  // Size 0 still yields a valid bitmap of one pixel, so callers needn't treat tiny sizes as a
  // failure.
  HBITMAP bmp = icons::render_glyph(*icons::icon_face(), icons::glyph(0), 0, 0, 255, false, 0);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(gui_test::dib_pixels(bmp).width, 1);
  ::DeleteObject(bmp);
}

TEST_F(IconsGui, CacheServesOneBitmapPerKeyAndRetiresOnThemeChange) {
  HBITMAP a = icons::menu_icon(12);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(icons::menu_icon(12), a);
  const auto text = theme::colors().text;
  // At 96 dpi menu_icon uses size 16, the theme's text colour and full opacity. Asking for the
  // same key directly therefore returns the same handle, while another opacity is another key.
  EXPECT_EQ(icons::icon_bitmap(12, 16, text, 255), a);
  HBITMAP dimmed = icons::icon_bitmap(12, 16, text, 102);
  EXPECT_NE(dimmed, a);
  EXPECT_EQ(icons::icon_bitmap(200, 16, text, 255), nullptr) << "no glyph for an unknown index";
  const auto before = icons::cache_counts();
  // The counts are a pair: first the live cache, second the retired bitmaps. Two icons were made
  // above, so the first is at least 2.
  EXPECT_GE(before.first, 2u);
  // Setting the same theme again still empties the cache. With counts of (2, 0) before, the result
  // is (0, 2).
  theme::set_theme(96, false);
  const auto after = icons::cache_counts();
  EXPECT_EQ(after.first, 0u);
  EXPECT_EQ(after.second, before.second + before.first);
  EXPECT_EQ(::GetObjectType(a), static_cast<DWORD>(OBJ_BITMAP)) << "retired bitmaps stay alive for the menus";
  // The new bitmap is created while the old one is alive, so it can't take over the old handle
  // value and confuse the check below.
  EXPECT_NE(icons::menu_icon(12), nullptr);
  icons::delete_retired();
  EXPECT_EQ(icons::cache_counts().second, 0u);
  // GetObjectType returns 0 for a handle that no longer names an object.
  EXPECT_EQ(::GetObjectType(a), 0u);
}

TEST_F(IconsGui, MainMenuHasTheTextsIdsAndBitmaps) {
  const std::vector<std::string> recent{"C:\\R&D"};
  // Destroying the bar at the end also destroys its submenus, so the submenu handles read below
  // are borrowed and need no cleanup of their own.
  HMENU bar = menus::build_main_menu(recent);
  ASSERT_NE(bar, nullptr);
  const auto top = read_menu(bar);
  ASSERT_EQ(top.size(), 6u);
  const char* names[] = {"&File", "&Edit", "&View", "&Item", "&Repository", "&Help"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(top[i].text, names[i]);
    EXPECT_TRUE(top[i].submenu);
    EXPECT_FALSE(top[i].has_bitmap);
  }
  const auto file = read_menu(submenu_at(bar, 0));
  ASSERT_EQ(file.size(), 11u);
  EXPECT_EQ(file[0].id, 1001u);
  EXPECT_EQ(file[0].text, "&Open Repository\u2026\tCtrl+O");
  EXPECT_TRUE(file[0].has_bitmap);
  EXPECT_TRUE(file[1].submenu);
  EXPECT_EQ(file[1].text, "Recent &Repositories");
  EXPECT_FALSE(file[1].has_bitmap);
  EXPECT_TRUE(file[4].separator);
  EXPECT_EQ(file[6].text, "&Close Tab\tCtrl+W");
  EXPECT_FALSE(file[6].has_bitmap) << "Close Tab has no icon";
  EXPECT_EQ(file[10].id, 1005u);
  const auto recent_items = read_menu(::GetSubMenu(submenu_at(bar, 0), 1));
  ASSERT_EQ(recent_items.size(), 1u);
  EXPECT_EQ(recent_items[0].id, 1100u);
  // The first ampersand marks 1 as the access key. The one in the path is doubled, as otherwise
  // the menu would swallow it and underline the D.
  EXPECT_EQ(recent_items[0].text, "&1 C:\\R&&D");
  EXPECT_FALSE(recent_items[0].has_bitmap);

  const auto view = read_menu(submenu_at(bar, 2));
  ASSERT_EQ(view.size(), 12u);
  EXPECT_EQ(view[8].text, "&Filter");
  EXPECT_TRUE(view[8].submenu);
  EXPECT_TRUE(view[8].has_bitmap) << "the Filter submenu's own item carries icon 6";
  // Submenus are reached by position, so adding or moving a row in a parent menu changes the
  // indexes used here.
  const auto filter = read_menu(::GetSubMenu(submenu_at(bar, 2), 8));
  ASSERT_EQ(filter.size(), 3u);
  EXPECT_EQ(filter[1].id, 1308u);
  EXPECT_EQ(filter[1].text, "&Open");

  const auto item = read_menu(submenu_at(bar, 3));
  ASSERT_EQ(item.size(), 18u);
  EXPECT_EQ(item[8].text, "&Status");
  EXPECT_EQ(item[9].text, "&Priority");
  const auto status = read_menu(::GetSubMenu(submenu_at(bar, 3), 8));
  // The bar is built with the six Feature words. Ids count up from 1450, so the last is 1455.
  ASSERT_EQ(status.size(), 6u);
  EXPECT_EQ(status[0].id, 1450u);
  EXPECT_EQ(status[0].text, "proposed");
  EXPECT_EQ(status[5].id, 1455u);
  EXPECT_EQ(status[5].text, "dropped");
  const auto priority = read_menu(::GetSubMenu(submenu_at(bar, 3), 9));
  ASSERT_EQ(priority.size(), 4u);
  // Priorities count up from 1480, so index 3 is 1483.
  EXPECT_EQ(priority[3].id, 1483u);
  EXPECT_EQ(priority[3].text, "critical");
  EXPECT_FALSE(priority[3].has_bitmap);

  const auto help = read_menu(submenu_at(bar, 5));
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[1].text, "&About Scrivana");
  EXPECT_TRUE(help[1].has_bitmap);
  ::DestroyMenu(bar);
}

TEST_F(IconsGui, CollectIconCommandsFindsThirtyTwoWithBitmaps) {
  const std::vector<std::string> recent{"C:\\one"};
  HMENU bar = menus::build_main_menu(recent);
  std::vector<menus::IconCommand> found;
  // Goes down into the submenus and appends in menu order, which is why the first and last
  // commands can be checked below. The caller passes the vector and owns it.
  menus::collect_icon_commands(bar, found);
  // A row is collected because its command has an icon assigned, not because a bitmap is set. The
  // NoIconFont test finds the same 32 commands with no bitmaps.
  EXPECT_EQ(found.size(), 32u);
  for (const auto& c : found) EXPECT_TRUE(c.has_bitmap) << c.command;
  EXPECT_EQ(found.front().command, 1001);
  EXPECT_EQ(found.back().command, 1602);
  ::DestroyMenu(bar);
  HMENU news = menus::new_item_submenu();
  std::vector<menus::IconCommand> three;
  menus::collect_icon_commands(news, three);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].command, 1401);
  EXPECT_EQ(three[2].command, 1403);
  ::DestroyMenu(news);
}

TEST_F(IconsGui, RecentSubmenuIsRefilled) {
  HMENU menu = menus::create_popup_menu();
  // An empty list gives one grayed placeholder with id 0, so there is no command to choose.
  menus::fill_recent_submenu(menu, {});
  auto lines = read_menu(menu);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "(none)");
  EXPECT_EQ(lines[0].id, 0u);
  EXPECT_TRUE(lines[0].grayed);
  std::vector<std::string> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back("C:\\r" + std::to_string(i));
  // Filling again replaces the old rows, so the placeholder is gone. Only ten of the eleven paths
  // fit, and C:\r10 is left out.
  menus::fill_recent_submenu(menu, eleven);
  lines = read_menu(menu);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0].text, "&1 C:\\r0");
  EXPECT_EQ(lines[9].id, 1109u);
  // The tenth row uses 0 as its access key, so each row keeps a single digit.
  EXPECT_EQ(lines[9].text, "&0 C:\\r9");
  ::DestroyMenu(menu);
}

TEST_F(IconsGui, StatusSubmenusPerType) {
  const std::pair<ItemType, std::vector<std::string>> cases[] = {
      {ItemType::Feature, {"proposed", "planned", "in-progress", "partial", "done", "dropped"}},
      {ItemType::Bug, {"open", "confirmed", "in-progress", "fixed", "verified", "wont-fix", "duplicate"}},
      {ItemType::Task, {"todo", "in-progress", "done", "dropped"}},
  };
  for (const auto& [type, words] : cases) {
    HMENU menu = menus::status_submenu(type);
    const auto lines = read_menu(menu);
    ASSERT_EQ(lines.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      // Ids are positions within the list of one type: 1451 is "planned" for a Feature,
      // "confirmed" for a Bug and "in-progress" for a Task. An id means a status only together
      // with the item type.
      EXPECT_EQ(lines[i].id, 1450u + i);
      EXPECT_EQ(lines[i].text, words[i]);
      EXPECT_FALSE(lines[i].has_bitmap);
    }
    ::DestroyMenu(menu);
  }
}

TEST_F(IconsGui, CheckMenuItemShowsThePlateWhenChecked) {
  HMENU menu = menus::create_popup_menu();
  // Command 1306 has icon 6 and 1307 has none, so the test covers both ways of checking an item.
  menus::append_menu_item(menu, 1306, "&Hide Done Items\tCtrl+Alt+D");
  menus::append_menu_item(menu, 1307, "&All");
  icons::check_menu_item(menu, 1306, true);
  EXPECT_EQ(::GetMenuState(menu, 1306, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof(mi);
  mi.fMask = MIIM_BITMAP;
  // FALSE makes the lookup go by command id and not by position.
  ASSERT_TRUE(::GetMenuItemInfoW(menu, 1306, FALSE, &mi));
  HBITMAP checked = mi.hbmpItem;
  ASSERT_NE(checked, nullptr);
  EXPECT_NE(checked, icons::menu_icon(6));
  const gui_test::Pixels px = gui_test::dib_pixels(checked);
  EXPECT_EQ(px.at(0, 0)[3], 0);
  EXPECT_GE(px.at(0, 8)[3], 140) << "the accent plate";
  icons::check_menu_item(menu, 1306, true);
  ASSERT_TRUE(::GetMenuItemInfoW(menu, 1306, FALSE, &mi));
  EXPECT_EQ(mi.hbmpItem, checked) << "the checked variant is cached";
  icons::check_menu_item(menu, 1306, false);
  EXPECT_EQ(::GetMenuState(menu, 1306, MF_BYCOMMAND) & MF_CHECKED, 0u);
  ASSERT_TRUE(::GetMenuItemInfoW(menu, 1306, FALSE, &mi));
  // Unchecking puts back the plain bitmap from the cache, the same handle that menu_icon returns.
  EXPECT_EQ(mi.hbmpItem, icons::menu_icon(6));
  // An item without an icon is only checked.
  icons::check_menu_item(menu, 1307, true);
  EXPECT_EQ(::GetMenuState(menu, 1307, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  ASSERT_TRUE(::GetMenuItemInfoW(menu, 1307, FALSE, &mi));
  EXPECT_EQ(mi.hbmpItem, nullptr);
  ::DestroyMenu(menu);
}

TEST_F(IconsGui, SubmenuIconAndEmptyMenuAreHandled) {
  HMENU empty = menus::create_popup_menu();
  // With no rows there is no last item, and the call must leave the menu empty.
  menus::set_last_menu_item_icon(empty, 3);  // no items: nothing to set
  EXPECT_EQ(::GetMenuItemCount(empty), 0);
  HMENU parent = menus::create_popup_menu();
  // The parent takes ownership of the appended popup, so destroying the parent frees both
  // submenus.
  menus::append_submenu(parent, empty, "&Filter", 6);
  // 255 is the index that stands for no icon.
  menus::append_submenu(parent, menus::create_popup_menu(), "&Status", 255);
  const auto lines = read_menu(parent);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].has_bitmap);
  EXPECT_FALSE(lines[1].has_bitmap);
  ::DestroyMenu(parent);
}

// Runs inside the menu's own message loop, which dispatches timer messages while the popup is
// open. The timer is killed first so that it fires only once.
void CALLBACK dismiss_menu(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  ::EndMenu();
}

TEST_F(IconsGui, TrackPopupMenuReturnsZeroWhenDismissedAndDestroysTheMenu) {
  gui_test::TestWindow owner;
  ::SetForegroundWindow(owner.get());
  HMENU menu = menus::new_item_submenu();
  // Tracking blocks until the menu closes, so the timer must be set beforehand. With no window
  // given, SetTimer picks the id itself and passes it to the callback.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 150, dismiss_menu);
  // Without the timer nothing would close the menu and the test would hang, so a failure has to
  // stop it here.
  ASSERT_NE(timer, 0u);
  // The chosen command is the return value, and 0 means that nothing was chosen.
  EXPECT_EQ(menus::track_popup_menu(menu, owner.get(), 100, 100), 0);
  EXPECT_FALSE(::IsMenu(menu)) << "the popup is destroyed after tracking";
  MSG msg;
  EXPECT_FALSE(::PeekMessageW(&msg, owner.get(), WM_COMMAND, WM_COMMAND, PM_REMOVE)) << "no WM_COMMAND is sent";
}

// ---- without an icon font (the prefix of the first phase has none) ----

// OutputDebugStringW raises DBG_PRINTEXCEPTION_WIDE_C (and DBG_PRINTEXCEPTION_C) before
// a debugger sees the text; a vectored handler reads it there.
std::wstring DEBUG_TEXT;
// Collects debug output into DEBUG_TEXT. Both exceptions carry the length in parameter 0 and the
// text pointer in parameter 1, hence the check for at least two parameters.
LONG CALLBACK catch_debug_text(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code == 0x4001000A /* DBG_PRINTEXCEPTION_WIDE_C */ && info->ExceptionRecord->NumberParameters >= 2) {
    DEBUG_TEXT += reinterpret_cast<const wchar_t*>(info->ExceptionRecord->ExceptionInformation[1]);
    // Reports the exception as handled, so the search for further handlers ends and the program
    // carries on.
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (code == 0x40010006 /* DBG_PRINTEXCEPTION_C */ && info->ExceptionRecord->NumberParameters >= 2) {
    // The same message can arrive in wide and in narrow form. The narrow one is taken only when
    // nothing has been recorded yet, so the text isn't doubled.
    if (DEBUG_TEXT.empty()) {
      DEBUG_TEXT += unicode::to_wide(reinterpret_cast<const char*>(info->ExceptionRecord->ExceptionInformation[1]));
    }
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  // Any other exception is left to the remaining handlers.
  return EXCEPTION_CONTINUE_SEARCH;
}

// Needs a process in which icon_face() hasn't been called yet, because the message appears only
// when the font is first looked for.
TEST(NoIconFont, FontIsReportedMissingAndMenusShowTextOnly) {
  // The 1 puts this handler ahead of others already registered.
  void* handler = ::AddVectoredExceptionHandler(1, catch_debug_text);
  const bool no_face = !icons::icon_face().has_value();  // the first use decides, and reports
  ::RemoveVectoredExceptionHandler(handler);
  EXPECT_TRUE(no_face);
  EXPECT_EQ(DEBUG_TEXT, L"Scrivana: no icon font (Segoe Fluent Icons or Segoe MDL2 Assets); showing text only.\n");
  EXPECT_FALSE(theme::font_installed(L"Segoe Fluent Icons"));
  EXPECT_FALSE(theme::font_installed(L"Segoe MDL2 Assets"));
  EXPECT_FALSE(icons::icon_face().has_value());
  // Both lookups return null when there is no face, and the menu code below must cope with that by
  // adding plain text rows.
  EXPECT_EQ(icons::menu_icon(0), nullptr);
  EXPECT_EQ(icons::icon_bitmap(0, 16, 0, 255), nullptr);
  const std::vector<std::string> recent{"C:\\one"};
  HMENU bar = menus::build_main_menu(recent);
  std::vector<menus::IconCommand> found;
  menus::collect_icon_commands(bar, found);
  EXPECT_EQ(found.size(), 32u) << "the commands are there";
  for (const auto& c : found) EXPECT_FALSE(c.has_bitmap) << c.command;
  const auto file = read_menu(::GetSubMenu(bar, 0));
  EXPECT_EQ(file[0].text, "&Open Repository\u2026\tCtrl+O");
  ::DestroyMenu(bar);
  HMENU menu = menus::create_popup_menu();
  menus::append_menu_item(menu, 1306, "&Hide Done Items");
  // The check mark is set even though no bitmap can be made for the item.
  icons::check_menu_item(menu, 1306, true);
  EXPECT_EQ(::GetMenuState(menu, 1306, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  ::DestroyMenu(menu);
  // The stand-in picks the last candidate, so the Theme's icon font still names a face.
  EXPECT_STREQ(gui_test::font_info(theme::current().icon.get()).lfFaceName, L"Segoe MDL2 Assets");
}

}  // namespace
