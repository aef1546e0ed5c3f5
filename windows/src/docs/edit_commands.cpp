// The Edit commands as they act on the editor and the focused window, the Find and
// Replace dialogs, and the UI-test mode's way of opening a document by path.
#include <windows.h>

#include <richedit.h>

#include "core/src/base/unicode.h"
#include "windows/src/docs/test_seam.h"
#include "windows/src/editor/editor.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/main_window.h"

void App::show_find_dialog(bool replace) {
  (void)editor::show_find_dialog(find.record, find.find_text.data(), find.replace_text.data(), find.dialog, main_window,
                                 documents.editor, replace);
  shell::set_find_dialog(find.dialog);
}

// Undo, clipboard and select-all commands go to whichever window has the focus, so they also work
// in text fields outside the editor. The find commands act on the document editor and need an open
// document.
void App::on_edit_command(std::uint16_t id) {
  HWND focus = ::GetFocus();
  const bool has_document = documents.current_document() != nullptr;
  switch (id) {
    case 1201:
      ::SendMessageW(focus, WM_UNDO, 0, 0);
      return;
    case 1202:
      ::SendMessageW(focus, EM_REDO, 0, 0);
      return;
    case 1203:
      ::SendMessageW(focus, WM_CUT, 0, 0);
      return;
    case 1204:
      ::SendMessageW(focus, WM_COPY, 0, 0);
      return;
    case 1205:
      ::SendMessageW(focus, WM_PASTE, 0, 0);
      return;
    // The range 0 to -1 selects the whole text.
    case 1206:
      ::SendMessageW(focus, EM_SETSEL, 0, -1);
      return;
    case 1207:
    case 1208:
      if (!has_document) return;
      // The search runs in the editor, so the preview is left before the dialog opens.
      leave_preview_for_find();
      show_find_dialog(id == 1208);
      return;
    case 1209:
      if (!has_document) return;
      (void)editor::find_next(find.record, find.find_text.data(), documents.editor, true);
      return;
    case 1210:
      // One command serves two places: with the focus in the composer it sends the message, and
      // this is tested first so that no checkbox is toggled behind it.
      if (focus != nullptr && focus == assistant.composer) {
        send_composer();
        return;
      }
      // Marked dirty only if a checkbox was in fact toggled.
      if (has_document && editor::toggle_checkbox_at_caret(documents.editor)) mark_dirty();
      return;
    default:
      return;
  }
}

namespace docs {

bool on_test_copy_data(App& app, const COPYDATASTRUCT* data) {
  if (!app.ui_test || data == nullptr || data->dwData != TEST_OPEN_DOCUMENT || data->lpData == nullptr) return false;
  // The length comes from `cbData`, so the sender needs no terminator; one that is counted would
  // become part of the path.
  const std::string path(static_cast<const char*>(data->lpData), data->cbData);
  app.open_document(path);
  return true;
}

}  // namespace docs
