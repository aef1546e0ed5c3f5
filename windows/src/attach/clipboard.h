// Files and images from outside the program: the readers that turn the clipboard or an
// OLE data object into an AttachmentPayload, the drop target of the attachments page,
// the editor's OLE callback (which diverts pasted and dropped files and images and lets
// the editor take plain text only), and putting an image file on the clipboard.
//
// The COM objects are called by the platform on the window thread while App may be
// held by a modal loop or a handler, so they never touch App: they queue a UiEvent and
// wake the pump, which hands the payload to App::add_attachments.
#pragma once

#include <windows.h>

#include <ole2.h>
#include <richole.h>
#include <shellapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "windows/src/shell/ui_event.h"

namespace clipboard {

// The id of the registered clipboard format "PNG".
[[nodiscard]] UINT png_format();
// A copy of a global memory block's bytes; empty when it can't be locked.
[[nodiscard]] std::string global_bytes(HGLOBAL memory);
// A new movable global block holding the bytes; null when it can't be made.
[[nodiscard]] HGLOBAL global_copy(const std::string& bytes);
// The paths of a file list that name existing files (links followed), in list order.
[[nodiscard]] std::vector<std::string> dropped_files(HDROP drop);

// Whether the object offers a file list, "PNG", CF_DIB or CF_DIBV5.
[[nodiscard]] bool has_droppable(IDataObject* data);
// A file list, else a PNG, else a bitmap as PNG; empty when nothing usable is offered.
[[nodiscard]] shell::AttachmentPayload read_data_object(IDataObject* data);
// The same rules over the open system clipboard (opened and closed here for `owner`).
[[nodiscard]] shell::AttachmentPayload read_clipboard(HWND owner);

[[nodiscard]] inline bool payload_empty(const shell::AttachmentPayload& payload) {
  return payload.files.empty() && !payload.png;
}

// A new drop target (both flags false) that queues UiEvent::Dropped; the caller owns
// the one reference it holds.
[[nodiscard]] IDropTarget* new_drop_target();
// A new editor callback that queues UiEvent::EditorPaste; the caller owns its reference.
[[nodiscard]] IRichEditOleCallback* new_editor_ole_callback();
// Gives the editor a new callback (EM_SETOLECALLBACK; the editor keeps its own reference).
void set_editor_ole_callback(HWND editor);

}  // namespace clipboard
