/*
 * Builds a rebar with one toolbar from the toolbar table, supplies its icons and answers its
 * custom-draw notifications. create_toolbar sets the images, adds the buttons and only then places
 * the band, because the band is measured from the finished buttons. make_image_list and
 * create_toolbar walk the same table and count the rows with an icon, so both must skip the same
 * rows. The image and band functions replace what an earlier call left, so they can be run again.
 */
#include "windows/src/shell/toolbar.h"

#include <algorithm>
#include <string>

#include "core/src/base/unicode.h"
#include "windows/src/base/handles.h"
#include "windows/src/base/util.h"
#include "windows/src/shell/controls.h"
#include "windows/src/shell/tables.h"
#include "windows/src/theme/icons.h"
#include "windows/src/theme/theme.h"

namespace shell {
namespace {

// A transparent 32-bit bitmap of one icon's size, for an icon that couldn't be drawn.
HBITMAP blank_bitmap(int size) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size;
  // A negative height makes the bitmap top-down, with its first row at the top.
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  return ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

HIMAGELIST make_image_list(int size, bool dimmed) {
  HIMAGELIST list = ::ImageList_Create(size, size, ILC_COLOR32, 12, 0);
  if (list == nullptr) return nullptr;
  const icons::IconColor color = icons::icon_color(dimmed);
  for (const auto& row : toolbar_rows()) {
    // Rows without an icon take no place in the list, in step with the with_image counter in
    // create_toolbar.
    if (row.image < 0) continue;
    HBITMAP bitmap = icons::icon_bitmap(static_cast<std::uint8_t>(row.image), static_cast<std::uint32_t>(size),
                                        color.color, color.opacity);
    if (bitmap != nullptr) {
      ::ImageList_Add(list, bitmap, nullptr);
    } else {
      // A blank keeps the numbering intact; without it each later button would show its
      // neighbour's icon. ImageList_Add copies the pixels, so the blank can go at the end of the
      // scope.
      handles::Bitmap blank(blank_bitmap(size));
      ::ImageList_Add(list, blank.get(), nullptr);
    }
  }
  return list;
}

void replace_list(HWND toolbar, UINT message, HIMAGELIST list) {
  // The toolbar returns its previous list and doesn't free it, so that falls to this function. The
  // comparison keeps it from destroying the list it has just installed.
  auto old = reinterpret_cast<HIMAGELIST>(::SendMessageW(toolbar, message, 0, reinterpret_cast<LPARAM>(list)));
  if (old != nullptr && old != list) ::ImageList_Destroy(old);
}

void draw_dark_button(NMTBCUSTOMDRAW* draw) {
  const theme::Palette p = theme::colors();
  HDC dc = draw->nmcd.hdc;
  const RECT r = draw->nmcd.rc;
  const UINT state = draw->nmcd.uItemState;
  const bool disabled = (state & CDIS_DISABLED) != 0;
  const auto s = [](int px) { return theme::scale(px); };
  theme::fill_rect(dc, r, p.window);

  // The order sets the priority: pressed, then checked, then hot. A checked button under the mouse
  // therefore keeps its tint, and a disabled one gets no background shape.
  std::optional<COLORREF> back;
  if (!disabled) {
    if (state & CDIS_SELECTED) {
      back = RGB(74, 74, 74);
    } else if (state & CDIS_CHECKED) {
      back = p.tint;
    } else if (state & CDIS_HOT) {
      back = RGB(58, 58, 58);
    }
  }
  if (back) {
    handles::Brush brush(::CreateSolidBrush(*back));
    handles::GdiObject pen(::CreatePen(PS_SOLID, 1, *back));
    // Declared after the brush and pen, the selections are destroyed before them; a GDI object
    // must not be deleted while it is selected into a device context.
    handles::Selection b(dc, brush.get());
    handles::Selection q(dc, pen.get());
    ::RoundRect(dc, r.left + s(1), r.top + s(2), r.right - s(1), r.bottom - s(2), s(6), s(6));
  }

  HWND toolbar = draw->nmcd.hdr.hwndFrom;
  // For a toolbar item this field holds the command id, which is what the button messages below
  // expect.
  const auto command = static_cast<UINT>(draw->nmcd.dwItemSpec);
  TBBUTTONINFOW info{};
  info.cbSize = sizeof(info);
  info.dwMask = TBIF_IMAGE | TBIF_STYLE;
  ::SendMessageW(toolbar, TB_GETBUTTONINFOW, command, reinterpret_cast<LPARAM>(&info));
  int x = r.left + s(6);
  if (info.iImage >= 0) {
    auto list = reinterpret_cast<HIMAGELIST>(
        ::SendMessageW(toolbar, disabled ? TB_GETDISABLEDIMAGELIST : TB_GETIMAGELIST, 0, 0));
    if (list != nullptr) {
      ::ImageList_Draw(list, info.iImage, dc, x, r.top + (r.bottom - r.top - s(20)) / 2, ILD_TRANSPARENT);
    }
    // With an icon the text starts 6 + 20 + 4 = 30 unscaled pixels from the left edge. A button
    // without one has a negative image index and starts its text at 6.
    x += s(20) + s(4);
  }

  wchar_t text[64] = {};
  // The first call passes no buffer and only asks for the length. The buffer holds 63 characters
  // and the terminating NUL, so a longer caption, or a failure reported as -1, leaves the text
  // empty.
  const LRESULT length = ::SendMessageW(toolbar, TB_GETBUTTONTEXTW, command, 0);
  if (length > 0 && length < 64) ::SendMessageW(toolbar, TB_GETBUTTONTEXTW, command, reinterpret_cast<LPARAM>(text));
  const bool dropdown = (info.fsStyle & BTNS_WHOLEDROPDOWN) != 0;
  const COLORREF color = disabled ? p.text_secondary : p.text;
  {
    handles::Selection font(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(toolbar, WM_GETFONT, 0, 0)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, color);
    // The 16 pixels kept free on the right hold the arrow, which is centred 10 from the edge and
    // reaches 3 to either side, so it covers 7 to 13.
    RECT box{x, r.top, r.right - (dropdown ? s(16) : s(2)), r.bottom};
    ::DrawTextW(dc, text, -1, &box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (dropdown) {
    const int a = s(10);
    const int w = s(3);
    const int cx = r.right - a;
    const int my = (r.top + r.bottom) / 2;
    // A triangle pointing down. With w = 3 the integer division gives 1, so the top edge lies 1
    // above the middle and the tip 3 below it.
    const POINT corners[3] = {{cx - w, my - w / 2}, {cx + w, my - w / 2}, {cx, my + w}};
    handles::Brush brush(::CreateSolidBrush(color));
    handles::GdiObject pen(::CreatePen(PS_SOLID, 1, color));
    handles::Selection b(dc, brush.get());
    handles::Selection q(dc, pen.get());
    ::Polygon(dc, corners, 3);
  }
}

}  // namespace

Toolbar create_toolbar(HWND parent) {
  Toolbar out;
  out.rebar = util::create_child(
      REBARCLASSNAMEW, "",
      WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT | CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN, 0, parent,
      id::REBAR);
  util::set_accessible_name(out.rebar, "Toolbar area", "Rebar");
  out.toolbar = util::create_child(TOOLBARCLASSNAMEW, "",
                                   TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS | TBSTYLE_TRANSPARENT |
                                       CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN,
                                   0, out.rebar, id::TOOLBAR);
  util::set_accessible_name(out.toolbar, "Toolbar", "Toolbar");
  HWND tb = out.toolbar;
  ::SendMessageW(tb, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  ::SendMessageW(tb, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_HIDECLIPPEDBUTTONS);
  set_toolbar_images(tb);
  ::SendMessageW(tb, TB_SETPADDING, 0, MAKELPARAM(theme::scale(12), theme::scale(8)));

  const bool icons = icons::icon_face().has_value();
  // Counts only buttons with an icon: Source is the sixth row but uses image 3, after New, Approve
  // and Verify.
  int with_image = 0;
  for (const auto& row : toolbar_rows()) {
    INT_PTR string_index = -1;
    if (!row.caption.empty()) {
      std::wstring text = unicode::to_wide(row.caption);
      text.push_back(L'\0');  // the list of strings ends with a second NUL
      string_index = ::SendMessageW(tb, TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    TBBUTTON button{};
    const bool separator = row.style == SEPARATOR_STYLE;
    if (separator) {
      // For a separator this field is its width in pixels, not an image index.
      button.iBitmap = theme::scale(8);
    } else if (icons && row.image >= 0) {
      button.iBitmap = with_image++;
    } else {
      // Without an icon font no image list was set either, so each button shows just its caption.
      button.iBitmap = I_IMAGENONE;
    }
    button.idCommand = row.command;
    button.fsState = TBSTATE_ENABLED;
    // Separators keep their bare style. New becomes 0x80 | 0x10 | 0x40 = 0xD0, which still fits
    // the byte.
    button.fsStyle = static_cast<BYTE>(separator ? row.style : row.style | BTNS_AUTOSIZE | BTNS_SHOWTEXT);
    button.iString = string_index;
    ::SendMessageW(tb, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
  }
  ::SendMessageW(tb, TB_AUTOSIZE, 0, 0);
  place_toolbar_band(out.rebar, tb);
  return out;
}

void place_toolbar_band(HWND rebar, HWND toolbar) {
  const auto button_size = static_cast<DWORD>(::SendMessageW(toolbar, TB_GETBUTTONSIZE, 0, 0));
  SIZE full{};
  ::SendMessageW(toolbar, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&full));
  // Some toolbars report less than their buttons need; the last button's edge decides then.
  const auto count = static_cast<int>(::SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0));
  RECT last{};
  // If the toolbar reports 600 but its last button ends at 640, the band gets 640.
  if (count > 0 && ::SendMessageW(toolbar, TB_GETITEMRECT, count - 1, reinterpret_cast<LPARAM>(&last))) {
    full.cx = std::max<LONG>(full.cx, last.right);
  }
  // Old bands go first, so that a repeated call still leaves one. The break prevents an endless
  // loop when a band can't be deleted.
  while (::SendMessageW(rebar, RB_GETBANDCOUNT, 0, 0) > 0) {
    if (!::SendMessageW(rebar, RB_DELETEBAND, 0, 0)) break;
  }
  REBARBANDINFOW band{};
  band.cbSize = sizeof(band);
  band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE;
  band.fStyle = RBBS_NOGRIPPER | RBBS_TOPALIGN;
  band.hwndChild = toolbar;
  // The minimum width equals the full width, so the band can't be made narrower than its buttons
  // need.
  band.cxMinChild = static_cast<UINT>(full.cx);
  band.cyMinChild = HIWORD(button_size) + static_cast<UINT>(theme::scale(6));
  band.cx = static_cast<UINT>(full.cx);
  ::SendMessageW(rebar, RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band));
}

void set_toolbar_images(HWND toolbar) {
  // Without an icon font the lists are left untouched.
  if (!icons::icon_face()) return;
  const int size = theme::scale(20);
  replace_list(toolbar, TB_SETIMAGELIST, make_image_list(size, false));
  replace_list(toolbar, TB_SETDISABLEDIMAGELIST, make_image_list(size, true));
}

LRESULT toolbar_custom_draw(NMTBCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Asks for a notification for each button; without this answer the item stage below would
      // not arrive.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      // In the light theme the toolbar paints itself, and the returned flag makes it use the
      // colours filled in here. In the dark theme the button is painted completely by
      // draw_dark_button, and the default drawing is skipped so that it doesn't cover the result.
      if (!theme::is_dark()) {
        const theme::Palette p = theme::colors();
        draw->clrText = p.text;
        draw->clrTextHighlight = p.text;
        draw->clrBtnFace = p.window;
        draw->clrHighlightHotTrack = p.tint;
        draw->nStringBkMode = TRANSPARENT;
        return TBCDRF_USECDCOLORS;
      }
      draw_dark_button(draw);
      return CDRF_SKIPDEFAULT;
    default:
      return -1;
  }
}

}  // namespace shell
