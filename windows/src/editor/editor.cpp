// The editor over RICHEDIT50W. Recolouring reformats the whole text each time, so it
// runs with drawing, notifications and undo recording off and puts the selection and
// the scroll position back exactly: the user sees neither flicker nor a jump, and
// Undo after a recolouring still undoes the last edit.
#include "windows/src/editor/editor.h"

#include <commctrl.h>
#include <ole2.h>
#include <richole.h>
#include <tom.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/src/base/unicode.h"
#include "windows/src/base/util.h"
#include "windows/src/docs/doc_rules.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"

namespace editor {
namespace {

constexpr UINT_PTR SUBCLASS_ID = 31414;
// {8CC497C0-A1DF-11CE-8098-00AA0047BE5D}
constexpr GUID TEXT_DOCUMENT_IID = {0x8CC497C0, 0xA1DF, 0x11CE, {0x80, 0x98, 0x00, 0xAA, 0x00, 0x47, 0xBE, 0x5D}};

thread_local HWND EDITOR_FOCUS_LOST_TO = nullptr;
thread_local bool SUPPRESS_ENTER_CHAR = false;

std::u16string to_u16(const std::string& text) {
  return unicode::utf8_to_utf16(text);
}

const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

void replace_selection_utf16(HWND editor, const std::u16string& text, bool undoable) {
  ::SendMessageW(editor, EM_REPLACESEL, undoable ? TRUE : FALSE, reinterpret_cast<LPARAM>(wide(text)));
}

bool toggle_line(HWND editor, std::int32_t start, const std::u16string& line) {
  const auto toggled = highlight::toggle_checkbox(unicode::utf16_to_utf8(line));
  if (!toggled) return false;
  const CHARRANGE saved = selection(editor);
  set_selection(editor, {start, start + static_cast<LONG>(line.size())});
  replace_selection_utf16(editor, to_u16(*toggled), true);
  set_selection(editor, saved);
  return true;
}

ITextDocument* text_document(HWND editor) {
  IRichEditOle* ole = nullptr;
  ::SendMessageW(editor, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
  if (ole == nullptr) return nullptr;
  ITextDocument* document = nullptr;
  if (FAILED(ole->QueryInterface(TEXT_DOCUMENT_IID, reinterpret_cast<void**>(&document)))) document = nullptr;
  ole->Release();
  return document;
}

void show_context_menu(HWND window, LPARAM lparam) {
  POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  if (lparam == -1) ::GetCursorPos(&p);
  HMENU menu = build_context_menu();
  HWND owner = ::GetAncestor(window, GA_ROOT);
  if (const std::uint16_t chosen = menus::track_popup_menu(menu, owner, p.x, p.y); chosen != 0) {
    (void)util::post_message(owner, WM_COMMAND, chosen, 0);
  }
}

}  // namespace

HMENU build_context_menu() {
  HMENU menu = menus::create_popup_menu();
  menus::append_menu_item(menu, 1201, "&Undo");
  menus::append_menu_separator(menu);
  menus::append_menu_item(menu, 1203, "Cu&t");
  menus::append_menu_item(menu, 1204, "&Copy");
  menus::append_menu_item(menu, 1205, "&Paste");
  menus::append_menu_item(menu, 1206, "Select &All");
  menus::append_menu_separator(menu);
  menus::append_menu_item(menu, 1210, "Toggle Check&box\tCtrl+Enter");
  menus::append_menu_item(menu, 1211, "Add Attac&hment\u2026");
  return menu;
}

namespace {

// Enter at the end of a list line continues or ends the list; true when handled.
bool on_return(HWND window) {
  EnterInput in;
  in.ctrl = ::GetKeyState(VK_CONTROL) < 0;
  in.shift = ::GetKeyState(VK_SHIFT) < 0;
  in.alt = ::GetKeyState(VK_MENU) < 0;
  const CHARRANGE sel = selection(window);
  in.selection_start = sel.cpMin;
  in.selection_end = sel.cpMax;
  if (in.ctrl || in.shift || in.alt || sel.cpMin != sel.cpMax) return false;
  in.caret_line = caret_line(window);
  const EnterAction action = enter_action(in);
  switch (action.kind) {
    case EnterAction::PassOn:
      return false;
    case EnterAction::EndList:
      set_selection(window, {in.caret_line.start, sel.cpMin});
      replace_selection_utf16(window, u"", true);
      break;
    case EnterAction::Continue:
      replace_selection_utf16(window, action.insert, true);
      break;
  }
  SUPPRESS_ENTER_CHAR = true;
  return true;
}

}  // namespace

void attach(HWND editor) {
  ::SetWindowSubclass(editor, editor_proc, SUBCLASS_ID, 0);
}

LRESULT CALLBACK editor_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_SETFOCUS:
      EDITOR_FOCUS_LOST_TO = nullptr;
      break;
    case WM_KILLFOCUS:
      EDITOR_FOCUS_LOST_TO = reinterpret_cast<HWND>(wparam);
      break;
    case WM_CONTEXTMENU:
      show_context_menu(window, lparam);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_RETURN && on_return(window)) return 0;
      break;
    case WM_CHAR:
      if (wparam == 13) {
        const bool suppress = std::exchange(SUPPRESS_ENTER_CHAR, false);
        if (suppress) return 0;
      }
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(window, editor_proc, SUBCLASS_ID);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

HWND focus_lost_to() noexcept {
  return EDITOR_FOCUS_LOST_TO;
}

CHARFORMAT2W char_format() {
  const theme::Theme& t = theme::current();
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  format.dwMask =
      CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_BACKCOLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  format.dwEffects = CFE_AUTOBACKCOLOR;
  format.yHeight = 200;
  format.crTextColor = t.palette.text;
  LOGFONTW mono{};
  if (::GetObjectW(t.mono.get(), sizeof(mono), &mono) != 0) {
    std::copy_n(mono.lfFaceName, LF_FACESIZE, format.szFaceName);
  }
  return format;
}

void apply_theme(HWND editor) {
  ::SendMessageW(editor, EM_SETBKGNDCOLOR, 0, theme::colors().input);
  CHARFORMAT2W format = char_format();
  ::SendMessageW(editor, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
  ::SendMessageW(editor, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  set_margins(editor);
}

void set_margins(HWND editor) {
  RECT r = util::client_rect(editor);
  r.left += theme::scale(10);
  r.top += theme::scale(6);
  r.right -= theme::scale(10);
  r.bottom -= theme::scale(4);
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  ::SendMessageW(editor, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
  // The control leaves stale pixels in the inset after a resize.
  ::InvalidateRect(editor, nullptr, FALSE);
}

void set_text(HWND editor, const std::string& text) {
  const std::u16string content = to_u16(docs::to_lf_line_endings(text));
  SETTEXTEX set{ST_DEFAULT, 1200};
  ::SendMessageW(editor, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&set), reinterpret_cast<LPARAM>(wide(content)));
  ::SendMessageW(editor, EM_EMPTYUNDOBUFFER, 0, 0);
}

std::u16string text_utf16(HWND editor) {
  GETTEXTLENGTHEX length{GTL_PRECISE | GTL_NUMCHARS, 1200};
  const auto units = ::SendMessageW(editor, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
  if (units <= 0) return {};
  std::vector<wchar_t> buffer(static_cast<std::size_t>(units) + 1, L'\0');
  GETTEXTEX get{};
  get.cb = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  get.flags = GT_DEFAULT;
  get.codepage = 1200;
  const auto copied =
      ::SendMessageW(editor, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(buffer.data()));
  const auto kept = std::min<std::size_t>(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)), buffer.size());
  std::u16string out(reinterpret_cast<const char16_t*>(buffer.data()), kept);
  std::replace(out.begin(), out.end(), u'\r', u'\n');
  return out;
}

std::string text(HWND editor) {
  return unicode::utf16_to_utf8(text_utf16(editor));
}

void replace_selection(HWND editor, const std::string& text, bool undoable) {
  replace_selection_utf16(editor, to_u16(docs::to_lf_line_endings(text)), undoable);
}

CHARRANGE selection(HWND editor) {
  CHARRANGE range{};
  ::SendMessageW(editor, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
  return range;
}

void set_selection(HWND editor, CHARRANGE range) {
  ::SendMessageW(editor, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

POINT scroll_position(HWND editor) {
  POINT p{};
  ::SendMessageW(editor, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&p));
  return p;
}

void set_scroll_position(HWND editor, POINT position) {
  ::SendMessageW(editor, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&position));
}

Line caret_line(HWND editor) {
  return line_at(text_utf16(editor), selection(editor).cpMin);
}

std::int32_t first_visible_line(HWND editor) {
  const auto display_line = ::SendMessageW(editor, EM_GETFIRSTVISIBLELINE, 0, 0);
  const auto index = ::SendMessageW(editor, EM_LINEINDEX, static_cast<WPARAM>(display_line), 0);
  return line_at(text_utf16(editor), index).number;
}

bool toggle_checkbox_at_caret(HWND editor) {
  const Line line = caret_line(editor);
  return toggle_line(editor, line.start, line.text);
}

bool toggle_checkbox_at_line(HWND editor, std::int32_t number) {
  const std::u16string all = text_utf16(editor);
  const auto start = line_start(all, number);
  if (!start) return false;
  return toggle_line(editor, *start, line_at(all, *start).text);
}

void highlight(HWND editor) {
  const std::string content = text(editor);
  const std::vector<highlight::StyleSpan> spans = highlight::spans(content);
  const bool dark = theme::is_dark();
  const theme::Palette palette = theme::colors();
  const PaletteColors colors{palette.text, palette.text_secondary, palette.accent};

  ITextDocument* document = text_document(editor);
  if (document != nullptr) (void)document->Undo(tomSuspend, nullptr);
  const auto mask = ::SendMessageW(editor, EM_SETEVENTMASK, 0, 0);
  ::SendMessageW(editor, WM_SETREDRAW, FALSE, 0);
  const CHARRANGE saved = selection(editor);
  const POINT scroll = scroll_position(editor);

  set_selection(editor, {0, -1});
  CHARFORMAT2W base = char_format();
  ::SendMessageW(editor, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&base));
  for (const auto& span : spans) {
    const StyleLook look = style_look(span.markdown_style(), dark, colors);
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
    format.crTextColor = look.color;
    format.dwEffects = (look.bold ? CFE_BOLD : 0) | (look.italic ? CFE_ITALIC : 0) |
                       (look.underline ? CFE_UNDERLINE : 0) | (look.strikeout ? CFE_STRIKEOUT : 0);
    if (look.background) {
      format.dwMask |= CFM_BACKCOLOR;
      format.crBackColor = *look.background;
    }
    set_selection(editor, {static_cast<LONG>(span.start_utf16), static_cast<LONG>(span.end_utf16)});
    ::SendMessageW(editor, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }

  set_selection(editor, saved);
  set_scroll_position(editor, scroll);
  ::SendMessageW(editor, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(editor, nullptr, FALSE);
  ::SendMessageW(editor, EM_SETEVENTMASK, 0, mask);
  if (document != nullptr) {
    (void)document->Undo(tomResume, nullptr);
    document->Release();
  }
}

HWND show_find_dialog(FINDREPLACEW& record, wchar_t* find_buffer, wchar_t* replace_buffer, HWND& open_dialog,
                      HWND owner, HWND editor, bool replace) {
  if (open_dialog != nullptr) {
    ::DestroyWindow(open_dialog);
    open_dialog = nullptr;
  }
  const CHARRANGE sel = selection(editor);
  if (sel.cpMax > sel.cpMin) {
    const std::u16string all = text_utf16(editor);
    const auto from = std::min<std::size_t>(static_cast<std::size_t>(sel.cpMin), all.size());
    const auto to = std::min<std::size_t>(static_cast<std::size_t>(sel.cpMax), all.size());
    if (auto taken = find_text_from_selection(std::u16string_view(all).substr(from, to - from))) {
      std::fill_n(find_buffer, 256, L'\0');
      std::copy(taken->begin(), taken->end(), find_buffer);
    }
  }
  record = FINDREPLACEW{};
  record.lStructSize = sizeof(FINDREPLACEW);
  record.hwndOwner = owner;
  record.Flags = FR_DOWN;
  record.lpstrFindWhat = find_buffer;
  record.lpstrReplaceWith = replace_buffer;
  record.wFindWhatLen = 512;
  record.wReplaceWithLen = 512;
  HWND dialog = replace ? ::ReplaceTextW(&record) : ::FindTextW(&record);
  if (dialog != nullptr) {
    open_dialog = dialog;
    theme::apply_window_frame(dialog, theme::is_dark());
  }
  return dialog;
}

bool find_next(const FINDREPLACEW& record, const wchar_t* find_text, HWND editor, bool downward) {
  if (find_text == nullptr) return false;
  const std::u16string needle = buffer_text(reinterpret_cast<const char16_t*>(find_text), 256);
  if (needle.empty()) return false;
  const CHARRANGE sel = selection(editor);
  FINDTEXTEXW find{};
  find.chrg = downward ? CHARRANGE{sel.cpMax, -1} : CHARRANGE{sel.cpMin, 0};
  find.lpstrText = wide(needle);
  WPARAM flags = downward ? FR_DOWN : 0;
  flags |= record.Flags & (FR_WHOLEWORD | FR_MATCHCASE);
  if (::SendMessageW(editor, EM_FINDTEXTEXW, flags, reinterpret_cast<LPARAM>(&find)) < 0) return false;
  set_selection(editor, find.chrgText);
  ::SendMessageW(editor, EM_SCROLLCARET, 0, 0);
  return true;
}

}  // namespace editor
