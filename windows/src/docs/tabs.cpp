/*
 * Subclasses the system tab control, leaving it the items, selection and hit testing while
 * painting it in the theme's colours. Creation stores whether the strip is closable as the
 * subclass data, and the window procedure reads it back for each message to choose the painting
 * and mouse handling. Closing is only requested here, by a queued event with the tab's index; the
 * strip changes when sync_tabs is next given the captions. Painting and clicking share
 * close_button_rect, so the drawn glyph and the spot that reacts stay the same.
 */
#include "windows/src/docs/tabs.h"

#include <windowsx.h>

#include <commctrl.h>

#include <algorithm>

#include "core/src/base/unicode.h"
#include "windows/src/base/util.h"
#include "windows/src/shell/app.h"
#include "windows/src/theme/theme.h"

namespace tabs {
namespace {

constexpr UINT_PTR SUBCLASS_ID = 31413;

int s(int px) {
  return theme::scale(px);
}

RECT item_rect(HWND strip, int index) {
  RECT r{};
  ::SendMessageW(strip, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  return r;
}

// Gives -1 when the point is on no tab.
int hit_tab(HWND strip, LPARAM lparam) {
  TCHITTESTINFO hit{};
  hit.pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  return static_cast<int>(::SendMessageW(strip, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

void request_close(int index) {
  app::post_event_and_wake(shell::ui_event::CloseTab{static_cast<std::size_t>(index)});
}

// Draws everything into a bitmap and copies it over in one go. Together with the WM_ERASEBKGND
// answer in tab_strip_proc this avoids flicker.
void paint(HWND strip, bool closable) {
  PAINTSTRUCT ps{};
  HDC target = ::BeginPaint(strip, &ps);
  const RECT client = util::client_rect(strip);
  // A strip squeezed to nothing still gets a bitmap of at least one pixel each way.
  const int w = std::max<int>(1, client.right);
  const int h = std::max<int>(1, client.bottom);
  HDC dc = ::CreateCompatibleDC(target);
  HBITMAP bitmap = ::CreateCompatibleBitmap(target, w, h);
  // The old objects are kept to be selected back at the end, since a bitmap still selected into a
  // device context cannot be deleted.
  HGDIOBJ old_bitmap = ::SelectObject(dc, bitmap);
  const theme::Palette p = theme::colors();
  theme::fill_rect(dc, {0, 0, w, h}, p.panel);
  theme::fill_rect(dc, {0, h - 1, w, h}, p.border);
  HGDIOBJ old_font = ::SelectObject(dc, theme::current().ui.get());
  ::SetBkMode(dc, TRANSPARENT);
  const int count = static_cast<int>(::SendMessageW(strip, TCM_GETITEMCOUNT, 0, 0));
  const int selected = static_cast<int>(::SendMessageW(strip, TCM_GETCURSEL, 0, 0));
  for (int i = 0; i < count; ++i) {
    RECT r = item_rect(strip, i);
    // Stretches the tab to the strip's bottom edge, so the accent bar of the selected tab covers
    // the border line drawn earlier.
    r.bottom = h;
    if (i == selected) {
      theme::fill_rect(dc, {r.left, r.top, r.right, r.bottom - 1}, p.input);
      theme::fill_rect(dc, {r.left + s(4), r.bottom - s(3), r.right - s(4), r.bottom}, p.accent);
      ::SetTextColor(dc, p.text);
    } else {
      ::SetTextColor(dc, p.text_secondary);
    }
    const std::wstring caption = unicode::to_wide(tab_text(strip, i));
    // On closable strips the text ends 22 before the tab's edge; the glyph's square takes 20 to 4
    // before it, which leaves a gap of 2 at a scale of 1.
    RECT text_rect{r.left + s(10), r.top, r.right - (closable ? s(22) : s(6)), r.bottom};
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text_rect,
                DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
    if (closable) {
      RECT glyph = close_button_rect(r);
      ::SetTextColor(dc, p.text_secondary);
      ::DrawTextW(dc, L"\u00d7", 1, &glyph, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  ::BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  ::SelectObject(dc, old_font);
  ::SelectObject(dc, old_bitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  ::EndPaint(strip, &ps);
}

}  // namespace

// Returns null if the control cannot be created. Otherwise the strip is subclassed, named for
// accessibility and given wider padding when closable, to make room for the glyph.
HWND create_tab_strip(HWND parent, int id, bool closable, const std::string& name) {
  HWND strip =
      util::create_child(WC_TABCONTROLW, "", WS_CLIPSIBLINGS | WS_TABSTOP | TCS_FOCUSONBUTTONDOWN, 0, parent, id);
  if (strip == nullptr) return nullptr;
  ::SetWindowSubclass(strip, tab_strip_proc, SUBCLASS_ID, closable ? 1 : 0);
  // The automation id is the name without its spaces: "Page Tabs" becomes "PageTabs".
  std::string automation_id;
  for (char c : name) {
    if (c != ' ') automation_id += c;
  }
  util::set_accessible_name(strip, name, automation_id);
  ::SendMessageW(strip, TCM_SETPADDING, 0, MAKELPARAM(s(closable ? 14 : 10), s(5)));
  return strip;
}

// Reads at most 259 characters, and gives an empty string when the control has no such item.
std::string tab_text(HWND strip, int index) {
  wchar_t buffer[260] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = buffer;
  item.cchTextMax = 260;
  if (!::SendMessageW(strip, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item))) return {};
  // Reads through item.pszText, not the buffer, because the control may point it at its own text
  // instead of filling the buffer.
  return util::wide_to_string(item.pszText, 260);
}

void sync_tabs(HWND strip, const std::vector<std::string>& captions, std::ptrdiff_t index) {
  if (strip == nullptr) return;
  const auto count = static_cast<std::size_t>(::SendMessageW(strip, TCM_GETITEMCOUNT, 0, 0));
  // Compares count and captions first, so an unchanged strip is not emptied and refilled; the loop
  // stops at the first difference.
  bool same = count == captions.size();
  for (std::size_t i = 0; same && i < captions.size(); ++i) same = tab_text(strip, static_cast<int>(i)) == captions[i];
  if (!same) {
    ::SendMessageW(strip, TCM_DELETEALLITEMS, 0, 0);
    for (std::size_t i = 0; i < captions.size(); ++i) {
      std::wstring text = unicode::to_wide(captions[i]);
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = text.data();
      ::SendMessageW(strip, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
  }
  // An empty strip has nothing to select, and the clamp needs an upper bound of at least 0. With
  // three captions an index of 5 selects 2, and -1 selects 0.
  if (!captions.empty()) {
    const auto last = static_cast<std::ptrdiff_t>(captions.size()) - 1;
    ::SendMessageW(strip, TCM_SETCURSEL, static_cast<WPARAM>(std::clamp<std::ptrdiff_t>(index, 0, last)), 0);
  }
  ::InvalidateRect(strip, nullptr, TRUE);
}

void sync_tabs(HWND strip, std::initializer_list<std::string_view> captions, std::ptrdiff_t index) {
  std::vector<std::string> list;
  for (auto c : captions) list.emplace_back(c);
  sync_tabs(strip, list, index);
}

// At a scale of 1, a tab from 100 to 200 and 0 to 32 high has its square at 180 to 196 and 8 to
// 24.
RECT close_button_rect(const RECT& tab) {
  const int side = s(16);
  const int middle = (tab.top + tab.bottom) / 2;
  const int right = tab.right - s(4);
  return {right - side, middle - s(8), right, middle + s(8)};
}

LRESULT CALLBACK tab_strip_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  const bool closable = data != 0;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      paint(window, closable);
      return 0;
    // A press on the glyph is swallowed, so the default handling does not also select the tab
    // being closed; a press elsewhere goes on and selects as usual.
    case WM_LBUTTONDOWN:
      if (closable) {
        const int index = hit_tab(window, lparam);
        if (index >= 0) {
          const RECT glyph = close_button_rect(item_rect(window, index));
          const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
          if (::PtInRect(&glyph, p)) {
            request_close(index);
            return 0;
          }
        }
      }
      break;
    // The middle button closes on release, wherever on the tab it is let go.
    case WM_MBUTTONUP:
      if (closable) {
        const int index = hit_tab(window, lparam);
        if (index >= 0) {
          request_close(index);
          return 0;
        }
      }
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(window, tab_strip_proc, SUBCLASS_ID);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace tabs
