// The editor over RICHEDIT50W. Recolouring restyles only what differs from what the
// control shows (recolour.h), the visible part first and in steps of at most a frame,
// with drawing, notifications and undo recording off, and puts the selection and the
// scroll position back exactly: the user sees neither flicker nor a jump, and Undo
// after a recolouring still undoes the last edit. A second subclass watches the edits
// and whatever resets the formats, so the record of what is shown stays true.
#include "windows/src/editor/editor.h"

#include <commctrl.h>
#include <ole2.h>
#include <richole.h>
#include <tom.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/src/base/unicode.h"
#include "windows/src/base/util.h"
#include "windows/src/docs/doc_rules.h"
#include "windows/src/editor/recolour.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"

namespace editor {
namespace {

constexpr UINT_PTR SUBCLASS_ID = 31414;
// {8CC497C0-A1DF-11CE-8098-00AA0047BE5D}
constexpr GUID TEXT_DOCUMENT_IID = {0x8CC497C0, 0xA1DF, 0x11CE, {0x80, 0x98, 0x00, 0xAA, 0x00, 0x47, 0xBE, 0x5D}};

// Set when the editor loses the focus and cleared when it gains it. Windows may name no receiving
// window, so null does not prove that the editor has the focus.
thread_local HWND EDITOR_FOCUS_LOST_TO = nullptr;
// Set by on_return once it has dealt with an Enter key, and used up by the carriage return
// character that follows.
thread_local bool SUPPRESS_ENTER_CHAR = false;

std::u16string to_u16(const std::string& text) {
  return unicode::utf8_to_utf16(text);
}

// Both types are 16-bit units on Windows. The pointer belongs to `text` and is good only while
// that string lives unchanged.
const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

void replace_selection_utf16(HWND editor, const std::u16string& text, bool undoable) {
  ::SendMessageW(editor, EM_REPLACESEL, undoable ? TRUE : FALSE, reinterpret_cast<LPARAM>(wide(text)));
}

// Replaces the whole line, so one Undo takes the toggle back, and then restores the selection by
// its positions. `start` and the line's length count UTF-16 units, as the control does. A line
// that cannot be toggled is left alone and gives false.
bool toggle_line(HWND editor, std::int32_t start, const std::u16string& line) {
  const auto toggled = highlight::toggle_checkbox(unicode::utf16_to_utf8(line));
  if (!toggled) return false;
  const CHARRANGE saved = selection(editor);
  set_selection(editor, {start, start + static_cast<LONG>(line.size())});
  replace_selection_utf16(editor, to_u16(*toggled), true);
  set_selection(editor, saved);
  return true;
}

// The caller owns the returned reference and must release it; null when the control does not hand
// out the interface. The intermediate OLE interface is released here.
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
  // The casts to short keep the sign, since screen coordinates go negative on a monitor left of or
  // above the main one: a low word of 0xFFF6 is -10.
  POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  // An lparam of -1 means the menu was asked for from the keyboard; it then opens at the mouse
  // pointer.
  if (lparam == -1) ::GetCursorPos(&p);
  HMENU menu = build_context_menu();
  HWND owner = ::GetAncestor(window, GA_ROOT);
  // The choice is posted to the top-level window as an ordinary command, so it runs after this
  // handler has returned; 0 means nothing was chosen.
  if (const std::uint16_t chosen = menus::track_popup_menu(menu, owner, p.x, p.y); chosen != 0) {
    (void)util::post_message(owner, WM_COMMAND, chosen, 0);
  }
}

}  // namespace

// The ids are what show_context_menu posts as WM_COMMAND, so they must match the commands the main
// window handles.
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
  // A modifier key or a selection leaves Enter to the control, before the whole text is fetched to
  // find the caret's line.
  if (in.ctrl || in.shift || in.alt || sel.cpMin != sel.cpMax) return false;
  in.caret_line = caret_line(window);
  const EnterAction action = enter_action(in);
  switch (action.kind) {
    case EnterAction::PassOn:
      return false;
    case EnterAction::EndList:
      // Selects from the start of the line to the caret and replaces it with nothing, which
      // removes the list marker; the edit can be undone.
      set_selection(window, {in.caret_line.start, sel.cpMin});
      replace_selection_utf16(window, u"", true);
      break;
    case EnterAction::Continue:
      replace_selection_utf16(window, action.insert, true);
      break;
  }
  // The key's character message is already on its way by now; without this flag the control would
  // add its own line break as well.
  SUPPRESS_ENTER_CHAR = true;
  return true;
}

}  // namespace

void attach(HWND editor) {
  ::SetWindowSubclass(editor, editor_proc, SUBCLASS_ID, 0);
}

// Handles focus, the context menu and Enter, and passes the rest to the control. It is a separate
// subclass from colouring_proc, with its own id, so either can be removed without the other.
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
        // The flag is cleared as it is read, so one handled Enter drops exactly one character.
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

// The plain look that all styling starts from. The mask names bold, italic, underline and
// strikeout while the effects leave them off, so applying it also removes them.
CHARFORMAT2W char_format() {
  const theme::Theme& t = theme::current();
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  format.dwMask =
      CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_BACKCOLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  format.dwEffects = CFE_AUTOBACKCOLOR;
  // The height is in twips, twenty to the point: 200 is 10 points.
  format.yHeight = 200;
  format.crTextColor = t.palette.text;
  LOGFONTW mono{};
  if (::GetObjectW(t.mono.get(), sizeof(mono), &mono) != 0) {
    std::copy_n(mono.lfFaceName, LF_FACESIZE, format.szFaceName);
  }
  return format;
}

// Formats both the existing text and the default for new text. On an editor that has been
// coloured, these messages make colouring_proc forget what is shown, so the next recolouring
// restyles everything.
void apply_theme(HWND editor) {
  ::SendMessageW(editor, EM_SETBKGNDCOLOR, 0, theme::colors().input);
  CHARFORMAT2W format = char_format();
  ::SendMessageW(editor, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
  ::SendMessageW(editor, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  set_margins(editor);
}

// Insets the area the text is laid out in. It derives from the current client size, so it has to
// be called again after every resize.
void set_margins(HWND editor) {
  RECT r = util::client_rect(editor);
  r.left += theme::scale(10);
  r.top += theme::scale(6);
  r.right -= theme::scale(10);
  r.bottom -= theme::scale(4);
  // Keeps the rectangle from turning inside out in a tiny window: at a scale of 1 and a width of
  // 12, left is 10 and right would be 2, so right becomes 10.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  ::SendMessageW(editor, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
  // The control leaves stale pixels in the inset after a resize.
  ::InvalidateRect(editor, nullptr, FALSE);
}

// Loads new content, with 1200 marking it as UTF-16. Emptying the undo buffer afterwards keeps
// Undo from going back to the text that was there before.
void set_text(HWND editor, const std::string& text) {
  const std::u16string content = to_u16(docs::to_lf_line_endings(text));
  SETTEXTEX set{ST_DEFAULT, 1200};
  ::SendMessageW(editor, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&set), reinterpret_cast<LPARAM>(wide(content)));
  ::SendMessageW(editor, EM_EMPTYUNDOBUFFER, 0, 0);
}

// The control ends each paragraph with a single carriage return, and each becomes one line feed.
// The length stays the same, so an index into the result is also a position in the control; the
// selection and colouring code relies on that.
std::u16string text_utf16(HWND editor) {
  GETTEXTLENGTHEX length{GTL_PRECISE | GTL_NUMCHARS, 1200};
  const auto units = ::SendMessageW(editor, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
  if (units <= 0) return {};
  // One unit more than the text, for the terminating null that the control writes.
  std::vector<wchar_t> buffer(static_cast<std::size_t>(units) + 1, L'\0');
  GETTEXTEX get{};
  get.cb = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  get.flags = GT_DEFAULT;
  get.codepage = 1200;
  const auto copied =
      ::SendMessageW(editor, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(buffer.data()));
  // A negative answer counts as 0, and no more is taken than the buffer holds.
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

// With a selection, this is the line where the selection begins.
Line caret_line(HWND editor) {
  return line_at(text_utf16(editor), selection(editor).cpMin);
}

// The control counts display lines, so a wrapped paragraph is several. Going through the character
// index gives the line number in the text itself: with the third display row of a paragraph at the
// top, the result is that paragraph's number.
std::int32_t first_visible_line(HWND editor) {
  const auto display_line = ::SendMessageW(editor, EM_GETFIRSTVISIBLELINE, 0, 0);
  const auto index = ::SendMessageW(editor, EM_LINEINDEX, static_cast<WPARAM>(display_line), 0);
  return line_at(text_utf16(editor), index).number;
}

bool toggle_checkbox_at_caret(HWND editor) {
  const Line line = caret_line(editor);
  return toggle_line(editor, line.start, line.text);
}

// Gives false when the text has no line of that number or the line has nothing to toggle.
bool toggle_checkbox_at_line(HWND editor, std::int32_t number) {
  const std::u16string all = text_utf16(editor);
  const auto start = line_start(all, number);
  if (!start) return false;
  return toggle_line(editor, *start, line_at(all, *start).text);
}

namespace {

constexpr UINT_PTR COLOURING_SUBCLASS_ID = 31415;
// One step of recolouring stops once it has used this much of a frame.
constexpr double STEP_BUDGET_MS = 12.0;

// What the control shows, for recolouring only what an edit changed. `shown` describes
// `text`; empty means nothing is known and everything is restyled. `head` and `tail`
// bound the edits seen since (see edit_extent).
struct Colouring {
  std::u16string text;
  std::vector<Run> shown;
  std::vector<Run> wanted;  // for `text`, under `wanted_dark` and `wanted_palette`
  bool wanted_valid = false;
  bool wanted_dark = false;
  PaletteColors wanted_palette;
  // How many characters at the front, and in `tail` at the end, the noted edits left alone;
  // NO_EDIT when none was noted.
  std::uint32_t head = NO_EDIT;
  std::uint32_t tail = NO_EDIT;
  bool busy = false;  // inside a step: its own messages are no edits
};

// One record per editor window. Growing this map does not move its elements, so the reference
// recolour holds stays good while its messages run.
thread_local std::unordered_map<HWND, Colouring> COLOURINGS;

LONG text_length(HWND editor) {
  GETTEXTLENGTHEX length{GTL_PRECISE | GTL_NUMCHARS, 1200};
  return static_cast<LONG>(::SendMessageW(editor, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0));
}

// Messages that can put the same number of characters over a selection.
bool can_replace_selection(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_CHAR:
    case WM_IME_CHAR:
    case WM_IME_COMPOSITION:
    case WM_PASTE:
    case EM_REPLACESEL:
      return true;
    case WM_KEYDOWN:
      // Keyboard pastes arrive as key presses: Ctrl+V and Shift+Insert. A plain V types through
      // WM_CHAR instead.
      return wparam == 'V' ? ::GetKeyState(VK_CONTROL) < 0 : wparam == VK_INSERT && ::GetKeyState(VK_SHIFT) < 0;
    default:
      return false;
  }
}

// These can change text far from the selection, so they are noted even when nothing was selected.
bool is_undo(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_UNDO:
    case EM_UNDO:
    case EM_REDO:
      return true;
    case WM_KEYDOWN:
      return (wparam == 'Z' || wparam == 'Y') && ::GetKeyState(VK_CONTROL) < 0;
    default:
      return false;
  }
}

bool can_edit(UINT message) {
  switch (message) {
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_IME_CHAR:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
    case EM_REDO:
    case EM_REPLACESEL:
    case WM_LBUTTONUP:
      return true;
    default:
      return false;
  }
}

// Watches what changes the control's text or formats behind the recolouring's back.
LRESULT CALLBACK colouring_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  const auto found = COLOURINGS.find(window);
  if (message == WM_NCDESTROY) {
    if (found != COLOURINGS.end()) COLOURINGS.erase(found);
    ::RemoveWindowSubclass(window, colouring_proc, COLOURING_SUBCLASS_ID);
    return ::DefSubclassProc(window, message, wparam, lparam);
  }
  // During a step recolour sends EM_SETCHARFORMAT itself; handled below, that would wipe the very
  // record the step is updating.
  if (found == COLOURINGS.end() || found->second.busy) return ::DefSubclassProc(window, message, wparam, lparam);
  switch (message) {
    case WM_SETTEXT:
    case EM_SETTEXTEX:
    case EM_STREAMIN:
    case EM_SETCHARFORMAT:
    case EM_SETTEXTMODE: {
      // These messages replace the text or its formats wholesale, so the record is emptied once
      // they are done, and the next recolouring starts from the base format.
      const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
      // The lookup again: the message may have run code that changed the table.
      if (auto again = COLOURINGS.find(window); again != COLOURINGS.end()) again->second.shown.clear();
      return result;
    }
    default:
      break;
  }
  if (!can_edit(message)) return ::DefSubclassProc(window, message, wparam, lparam);
  // Selection and length have to be read before the control acts, because afterwards the replaced
  // stretch can no longer be told.
  const CHARRANGE before = selection(window);
  const LONG length_before = text_length(window);
  const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
  const auto again = COLOURINGS.find(window);
  if (again == COLOURINGS.end()) return result;
  // An edit that changes the text without replacing a selection shows in the text
  // itself; what went over a selection, and what Undo put back, may hold characters
  // equal to the old ones, so their stretch is kept.
  const LONG length_after = text_length(window);
  // Typing "b" over a selected "b" changes neither length nor text, yet the new character may
  // carry another format; the message type is what gives it away.
  const bool replaced =
      before.cpMin != before.cpMax && (length_after != length_before || can_replace_selection(message, wparam));
  const bool undone = is_undo(message, wparam);
  if (replaced || undone) {
    const CHARRANGE after = selection(window);
    // Suppose 5 characters are pasted over 10 to 20 in a text of 100. The caret ends at 15 and the
    // length is 95, so low is min(15, 10) = 10 and from_end is min(95 - 15, 100 - 20) = 80: the
    // first 10 and last 80 characters were not touched.
    LONG low = std::min(after.cpMin, after.cpMax);
    LONG from_end = length_after - std::max(after.cpMin, after.cpMax);
    if (replaced) {
      low = std::min(low, std::min(before.cpMin, before.cpMax));
      from_end = std::min(from_end, length_before - std::max(before.cpMin, before.cpMax));
    }
    Colouring& c = again->second;
    // Taking the smaller value each time widens the stretch, so several edits between two
    // recolourings are covered by one.
    c.head = std::min(c.head, static_cast<std::uint32_t>(std::max<LONG>(0, low)));
    c.tail = std::min(c.tail, static_cast<std::uint32_t>(std::max<LONG>(0, from_end)));
  }
  return result;
}

// The record lives exactly as long as the watching subclass: made with it, dropped
// when the window goes.
Colouring& colouring_of(HWND editor) {
  const auto [it, made] = COLOURINGS.try_emplace(editor);
  if (made) ::SetWindowSubclass(editor, colouring_proc, COLOURING_SUBCLASS_ID, 0);
  return it->second;
}

// Font and size come from the base; colour and effects are replaced outright. The automatic
// background is set only when the look has none of its own, since it would override the colour
// given.
CHARFORMAT2W run_format(const CHARFORMAT2W& base, const StyleLook& look) {
  CHARFORMAT2W format = base;
  format.crTextColor = look.color;
  format.dwEffects = (look.bold ? CFE_BOLD : 0) | (look.italic ? CFE_ITALIC : 0) |
                     (look.underline ? CFE_UNDERLINE : 0) | (look.strikeout ? CFE_STRIKEOUT : 0);
  if (look.background) {
    format.crBackColor = *look.background;
  } else {
    format.dwEffects |= CFE_AUTOBACKCOLOR;
  }
  return format;
}

// The stretch of text on screen, a line either side.
Range visible_range(HWND editor, std::uint32_t length) {
  const auto first_line = ::SendMessageW(editor, EM_GETFIRSTVISIBLELINE, 0, 0);
  const auto from = ::SendMessageW(editor, EM_LINEINDEX, static_cast<WPARAM>(std::max<LRESULT>(0, first_line - 1)), 0);
  const RECT client = util::client_rect(editor);
  POINTL corner{client.right, client.bottom};
  const auto last = ::SendMessageW(editor, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&corner));
  const auto last_line = ::SendMessageW(editor, EM_EXLINEFROMCHAR, 0, last);
  auto to = ::SendMessageW(editor, EM_LINEINDEX, static_cast<WPARAM>(last_line + 2), 0);
  // The control answers -1 for a line past the last; the range then runs to the end of the text.
  if (to < 0) to = static_cast<LRESULT>(length);
  const auto clamp = [&](LRESULT v) {
    return static_cast<std::uint32_t>(std::clamp<LRESULT>(v, 0, static_cast<LRESULT>(length)));
  };
  return Range{clamp(from), clamp(to)};
}

// Applies what differs between the shown and the wanted looks, the visible part first,
// until the budget is spent; true when some remains.
bool recolour(HWND editor, double budget_ms) {
  Colouring& c = colouring_of(editor);
  const std::u16string content = text_utf16(editor);
  const bool dark = theme::is_dark();
  const theme::Palette palette = theme::colors();
  const PaletteColors colors{palette.text, palette.text_secondary, palette.accent};
  const auto length = static_cast<std::uint32_t>(content.size());

  const bool edited = c.head != NO_EDIT || c.tail != NO_EDIT;
  if (content != c.text || edited) {
    // Moves the recorded runs along with the edit, so text after an insertion still counts as
    // coloured. The noted head and tail make sure a replaced stretch is included even where the
    // characters are equal.
    if (!c.shown.empty()) c.shown = shift_runs(c.shown, edit_extent(c.text, content, c.head, c.tail));
    if (content != c.text) c.wanted_valid = false;
    c.text = content;
  }
  // The noted edits are now worked into `shown`; the next step must not apply them a second time.
  c.head = NO_EDIT;
  c.tail = NO_EDIT;
  // The wanted looks depend on the text, the dark setting and three colours. While those hold they
  // are reused, so the later steps of one recolouring do not highlight the text again.
  if (!c.wanted_valid || c.wanted_dark != dark ||
      !(c.wanted_palette.text == colors.text && c.wanted_palette.text_secondary == colors.text_secondary &&
        c.wanted_palette.accent == colors.accent)) {
    const std::vector<highlight::StyleSpan> spans = highlight::spans(unicode::utf16_to_utf8(content));
    c.wanted = flatten(spans, length, dark, colors);
    c.wanted_valid = true;
    c.wanted_dark = dark;
    c.wanted_palette = colors;
  }
  // An empty `shown` means unknown, not plain; there is then nothing to compare with, and the
  // differences are worked out after the base format is on.
  const bool unknown = c.shown.empty();
  std::vector<Range> todo = unknown ? std::vector<Range>{} : differences(c.shown, c.wanted);
  // Leaves before the control is touched when everything already looks right.
  if (!unknown && todo.empty()) return false;

  LARGE_INTEGER frequency{}, started{};
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&started);
  const auto spent_ms = [&] {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - started.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  };

  // Set before the first message that changes the control, so that colouring_proc ignores all that
  // follows.
  c.busy = true;
  ITextDocument* document = text_document(editor);
  // Stops undo recording while formats change; otherwise Undo would step back through colours
  // before reaching the last edit.
  if (document != nullptr) (void)document->Undo(tomSuspend, nullptr);
  // No notifications go out while the mask is 0; the old mask is kept and put back at the end.
  const auto mask = ::SendMessageW(editor, EM_SETEVENTMASK, 0, 0);
  ::SendMessageW(editor, WM_SETREDRAW, FALSE, 0);
  // Styling works through the selection, so the user's selection and scroll position are saved
  // here to be restored afterwards.
  const CHARRANGE saved = selection(editor);
  const POINT scroll = scroll_position(editor);
  const CHARFORMAT2W base = char_format();

  if (unknown) {
    // Nothing known: the base format over everything, then what differs from it.
    set_selection(editor, {0, -1});
    CHARFORMAT2W all = base;
    ::SendMessageW(editor, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&all));
    // The record now matches the control again as one base run. If the budget ends this step
    // early, the next one carries on from here and does not repeat the base format.
    c.shown = {Run{0, length, base_look(colors), true}};
    todo = differences(c.shown, c.wanted);
  }
  // Measured once the base format is in place, since a change of font can move the places where
  // lines wrap.
  const Range visible = visible_range(editor, length);
  const std::vector<Range> ordered = visible_first(todo, visible);
  std::vector<Range> applied;
  bool stopped = false;
  for (const Range& range : ordered) {
    std::uint32_t done_to = range.start;
    for (const Run& piece : runs_within(c.wanted, range)) {
      CHARFORMAT2W format = run_format(base, piece.look);
      set_selection(editor, {static_cast<LONG>(piece.start), static_cast<LONG>(piece.end)});
      ::SendMessageW(editor, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
      done_to = piece.end;
      // Checked after each piece and not before, so a step styles at least one piece and repeated
      // steps do reach the end.
      if (spent_ms() > budget_ms) {
        stopped = true;
        break;
      }
    }
    // Records only what was really done: if the time runs out in range 100 to 200 after a piece
    // ending at 140, then 100 to 140 counts as applied and the rest differs again next time.
    if (done_to > range.start) applied.push_back(Range{range.start, done_to});
    if (stopped) break;
  }
  // The ranges were worked through with the visible ones first, so they are put back in text order
  // before the overlay.
  std::sort(applied.begin(), applied.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  c.shown = overlay(c.shown, c.wanted, applied);

  set_selection(editor, saved);
  // Follows the selection, so that the scroll position has the last word.
  set_scroll_position(editor, scroll);
  ::SendMessageW(editor, WM_SETREDRAW, TRUE, 0);
  // Steps that only restyled text off screen leave the picture as it is.
  const bool seen = unknown || std::any_of(applied.begin(), applied.end(), [&](const Range& r) {
                      return r.start < visible.end && visible.start < r.end;
                    });
  if (seen) ::InvalidateRect(editor, nullptr, FALSE);
  ::SendMessageW(editor, EM_SETEVENTMASK, 0, mask);
  // Undo recording is resumed before the interface is released; a control without the interface
  // skips both.
  if (document != nullptr) {
    (void)document->Undo(tomResume, nullptr);
    document->Release();
  }
  // Cleared last, after the final message to the control, so that none of the restoring counts as
  // an edit.
  c.busy = false;
  return stopped;
}

}  // namespace

// With an endless budget recolour never stops early, so the first call finishes the work and the
// loop ends.
void highlight(HWND editor) {
  while (recolour(editor, std::numeric_limits<double>::infinity())) {
  }
}

// True means some text is still to be styled and the caller has to call again.
bool highlight_step(HWND editor) {
  return recolour(editor, STEP_BUDGET_MS);
}

// Opens a Find or Replace dialog, closing the one already open. The dialog is modeless and keeps
// using the record and both buffers, so they must outlive it. The handle is kept in `open_dialog`
// and returned; null when the dialog could not be created.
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
    // A usable selection becomes the search text; without one the buffer keeps the last search.
    if (auto taken = find_text_from_selection(std::u16string_view(all).substr(from, to - from))) {
      // Clearing the whole buffer also supplies the terminator, provided the text taken is shorter
      // than 256 units.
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
  // These lengths are in bytes: 256 units of two bytes each. The replace buffer must therefore be
  // that large as well.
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
  // Searches from the edge of the selection, so the current match is not found again: with 10 to
  // 14 selected, down goes from 14 to the end and up from 10 back to 0. There is no wrapping
  // round.
  find.chrg = downward ? CHARRANGE{sel.cpMax, -1} : CHARRANGE{sel.cpMin, 0};
  find.lpstrText = wide(needle);
  WPARAM flags = downward ? FR_DOWN : 0;
  // Only whole word and match case are taken from the dialog; the direction comes from the
  // parameter.
  flags |= record.Flags & (FR_WHOLEWORD | FR_MATCHCASE);
  // A negative result means no match, and the selection stays as it was.
  if (::SendMessageW(editor, EM_FINDTEXTEXW, flags, reinterpret_cast<LPARAM>(&find)) < 0) return false;
  set_selection(editor, find.chrgText);
  ::SendMessageW(editor, EM_SCROLLCARET, 0, 0);
  return true;
}

}  // namespace editor
