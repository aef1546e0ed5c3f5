// The composer's subclass: Return sends (by posting the Send command to the main
// window, so the send runs with App free), Shift+Return and Alt+Return start a new line,
// and an empty composer shows its placeholder. It runs without App and reads only
// ASSISTANT_BUSY and the theme.
#include <windows.h>

#include <commctrl.h>

#include "core/src/base/unicode.h"
#include "windows/src/assistant/assistant.h"
#include "windows/src/assistant/panel_logic.h"
#include "windows/src/base/util.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/controls.h"
#include "windows/src/theme/theme.h"

namespace assistant {
namespace {

// The high bit of GetKeyState means held down and the low bit is only a toggle, hence the mask.
// The state belongs to the message being handled, not to the keyboard at this instant.
bool shift_held() {
  return (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

// Draws on top of a finished paint, so the caller runs the edit's own WM_PAINT first. EM_GETRECT
// gives the edit's text area, which puts the placeholder where typed text would begin.
void paint_placeholder(HWND composer) {
  if (::GetWindowTextLengthW(composer) > 0) return;
  HDC dc = ::GetDC(composer);
  if (dc == nullptr) return;
  RECT format{};
  ::SendMessageW(composer, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(composer, WM_GETFONT, 0, 0)));
  ::SetTextColor(dc, theme::colors().text_secondary);
  ::SetBkMode(dc, TRANSPARENT);
  const std::wstring text = unicode::to_wide(COMPOSER_PLACEHOLDER);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &format, DT_WORDBREAK | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(composer, dc);
}

// One Return press arrives twice, as a key-down and then as the character TranslateMessage makes
// of it; Alt+Return likewise arrives as the two SYS messages. Dropping just the first would still
// let the character reach the edit, so all four messages ask composer_key.
LRESULT CALLBACK composer_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  const auto key = static_cast<unsigned>(wparam);
  switch (message) {
    case WM_KEYDOWN:
      switch (composer_key(ComposerMessage::KeyDown, key, shift_held(), ASSISTANT_BUSY)) {
        case ComposerKey::Send:
          (void)util::post_message(MAIN_WINDOW.load(), WM_COMMAND, MAKEWPARAM(shell::id::SEND, 0), 0);
          return 0;
        case ComposerKey::Swallow:
          return 0;
        default:
          break;
      }
      break;
    case WM_CHAR:
      if (composer_key(ComposerMessage::Char, key, shift_held(), ASSISTANT_BUSY) == ComposerKey::Swallow) return 0;
      break;
    case WM_SYSKEYDOWN:
      if (composer_key(ComposerMessage::SysKeyDown, key, shift_held(), ASSISTANT_BUSY) == ComposerKey::InsertLine) {
        ::SendMessageW(window, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\r\n"));
        return 0;
      }
      break;
    case WM_SYSCHAR:
      if (composer_key(ComposerMessage::SysChar, key, shift_held(), ASSISTANT_BUSY) == ComposerKey::Swallow) return 0;
      break;
    // The default handling comes first so that the scrollbar update sees the new text. The whole
    // window is repainted because the placeholder may have to appear or vanish.
    case WM_SETTEXT: {
      const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
      update_composer_scrollbar(window);
      ::InvalidateRect(window, nullptr, TRUE);
      return result;
    }
    case WM_PAINT: {
      const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
      paint_placeholder(window);
      return result;
    }
    // The subclass has to come off before the window is gone. Breaking instead of returning still
    // passes this last message down the chain.
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(window, composer_subclass_proc, COMPOSER_SUBCLASS_ID);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

void attach_composer(HWND composer) {
  if (composer != nullptr) ::SetWindowSubclass(composer, composer_subclass_proc, COMPOSER_SUBCLASS_ID, 0);
}

}  // namespace assistant
