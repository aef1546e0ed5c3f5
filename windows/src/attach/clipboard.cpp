// The clipboard's and OLE's side of attachments. Every format is asked for as an
// HGLOBAL with DVASPECT_CONTENT and index -1; a format that fails is passed over, so a
// source offering half-broken data still gives whatever it offers intact.
//
// The COM objects count references atomically and never let anything unwind into the
// platform: each method is noexcept, and what fails inside simply gives no payload.
#include "windows/src/attach/clipboard.h"

#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <new>

#include "core/src/base/unicode.h"
#include "core/src/os/os.h"
#include "windows/src/attach/clipboard_convert.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/services.h"

namespace clipboard {
namespace {

// Registered format ids lie in 0xC000 to 0xFFFF, so narrowing a UINT to the 16-bit CLIPFORMAT
// loses nothing, "PNG" included. The null pointer means no particular target device.
FORMATETC format_of(UINT format) {
  return FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// Asks without having the source render anything, which keeps it cheap during a drag. A yes is
// only an offer: GetData can still fail later, so the readers check again.
bool offers(IDataObject* data, UINT format) {
  FORMATETC f = format_of(format);
  return data->QueryGetData(&f) == S_OK;
}

// The bytes of one format of the object; none when GetData fails.
std::optional<std::string> data_bytes(IDataObject* data, UINT format) {
  // Once GetData succeeds the medium is the caller's to free, so the bytes are copied out before
  // ReleaseStgMedium. Another kind of medium gives an empty string rather than none; image_from
  // then rejects it, as it has no PNG signature and is too short for a bitmap header.
  FORMATETC f = format_of(format);
  STGMEDIUM medium{};
  if (data->GetData(&f, &medium) != S_OK) return std::nullopt;
  std::string bytes;
  if (medium.tymed == TYMED_HGLOBAL) bytes = global_bytes(medium.hGlobal);
  ::ReleaseStgMedium(&medium);
  return bytes;
}

// The converters and readers work on std::string, while the payload's image is a byte vector.
std::vector<std::uint8_t> to_vector(const std::string& bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The image of a "PNG" block or, failing that, of the first bitmap that converts.
template <class Get>
std::optional<std::vector<std::uint8_t>> image_from(Get&& get) {
  // `get` maps a format id to its bytes or none, so the OLE and the clipboard reader share this
  // order of preference. A PNG block passes through unchanged after a look at its first four
  // bytes; one without the signature doesn't end the search.
  if (auto png = get(png_format()); png && is_png_signature(*png)) return to_vector(*png);
  // CF_DIBV5 goes first because its longer header can state an alpha mask. A block that is present
  // but doesn't convert leads on to the next format.
  for (UINT format : {static_cast<UINT>(CF_DIBV5), static_cast<UINT>(CF_DIB)}) {
    if (auto dib = get(format)) {
      if (auto png = dib_to_png(*dib)) return to_vector(*png);
    }
  }
  return std::nullopt;
}

// The event is posted before the message, so the pump finds it when it wakes. PostMessageW doesn't
// wait for the window, so the COM method that called can return to the platform at once. Without a
// main window the event is queued but no wake-up is sent.
void queue(shell::UiEvent event) {
  app::post_event(std::move(event));
  if (HWND main = MAIN_WINDOW.load()) ::PostMessageW(main, WM_APP_PUMP, 0, 0);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // released through their interfaces, never deleted by them

// ---- the drop target of the attachments page

class DropTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
      *out = static_cast<IDropTarget*>(this);
      // The pointer handed out counts as a new reference, which the receiver must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) noexcept override {
    // The answer is remembered because DragOver is called repeatedly and gets no data object to
    // ask.
    droppable_ = data != nullptr && has_droppable(data);
    if (effect != nullptr) *effect = droppable_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) noexcept override {
    if (effect != nullptr) *effect = droppable_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() noexcept override {
    droppable_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) noexcept override {
    shell::AttachmentPayload payload;
    // The object is read within the call, since the source need not keep it alive after the drop.
    // What counts is the data actually read, not droppable_: an offered image that doesn't convert
    // ends as DROPEFFECT_NONE with nothing queued.
    if (data != nullptr) payload = read_data_object(data);
    // Worked out before the payload is moved into the event below.
    const bool empty = payload_empty(payload);
    if (effect != nullptr) *effect = empty ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    if (!empty) queue(shell::ui_event::Dropped{std::move(payload), insert_links_});
    return S_OK;
  }

 private:
  // Starts at 1 for the creator's reference, so that the creator's Release deletes the object if
  // nobody else took one.
  std::atomic<ULONG> refs_{1};
  bool insert_links_ = false;
  bool droppable_ = false;
};

// ---- the editor's OLE callback

class EditorOleCallback final : public IRichEditOleCallback {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IRichEditOleCallback) {
      *out = static_cast<IRichEditOleCallback*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetNewStorage(LPSTORAGE*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInPlaceContext(LPOLEINPLACEFRAME*, LPOLEINPLACEUIWINDOW*,
                                              LPOLEINPLACEFRAMEINFO) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ShowContainerUI(BOOL) noexcept override { return E_NOTIMPL; }
  // The editor never takes embedded objects.
  HRESULT STDMETHODCALLTYPE QueryInsertObject(LPCLSID, LPSTORAGE, LONG) noexcept override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE DeleteObject(LPOLEOBJECT) noexcept override { return S_OK; }
  // Files and images are diverted: a mere question gets S_OK, the real transfer is read, queued
  // and refused. Anything else is narrowed to plain text or refused. Files and images are tested
  // first, so a source offering both an image and text is treated as an image.
  HRESULT STDMETHODCALLTYPE QueryAcceptData(LPDATAOBJECT data, CLIPFORMAT* format, DWORD, BOOL really,
                                            HGLOBAL) noexcept override {
    if (data == nullptr) return E_FAIL;
    if (has_droppable(data)) {
      // Set by a question and cleared by the real transfer or by data without files or images;
      // GetDragDropEffect reads it between these calls.
      drop_pending_ = !really;
      if (!really) return S_OK;  // only a question while dragging: show the copy cursor
      shell::AttachmentPayload payload = read_data_object(data);
      // The editor gets E_FAIL here as well; the difference is that no event is queued when the
      // offered formats yield nothing.
      if (payload_empty(payload)) return E_FAIL;
      queue(shell::ui_event::EditorPaste{std::move(payload)});
      return E_FAIL;  // the links come from the pump; the editor inserts nothing itself
    }
    drop_pending_ = false;
    // Only plain text: no rich text, HTML or objects.
    if (offers(data, CF_UNICODETEXT)) {
      // Writing the format makes the editor take this one even if the source also offers richer
      // ones. Unicode is tried before CF_TEXT, which is limited to a code page.
      if (format != nullptr) *format = CF_UNICODETEXT;
      return S_OK;
    }
    if (offers(data, CF_TEXT)) {
      if (format != nullptr) *format = CF_TEXT;
      return S_OK;
    }
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDragDropEffect(BOOL drag, DWORD, LPDWORD effect) noexcept override {
    // In the other cases the effect is left as the editor passed it.
    if (!drag && effect != nullptr && drop_pending_) *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*, HMENU*) noexcept override {
    return E_NOTIMPL;
  }

 private:
  std::atomic<ULONG> refs_{1};
  bool drop_pending_ = false;
};
#pragma GCC diagnostic pop

}  // namespace

// Registering a name again returns the same id, so this can be called on every use without keeping
// the result.
UINT png_format() {
  return ::RegisterClipboardFormatW(L"PNG");
}

std::string global_bytes(HGLOBAL memory) {
  if (memory == nullptr) return {};
  // GlobalSize can exceed what the sender asked for, because allocations are rounded up. The copy
  // may therefore end in extra bytes; dib_to_png accepts a block longer than its rows need.
  const SIZE_T size = ::GlobalSize(memory);
  const void* p = ::GlobalLock(memory);
  if (p == nullptr) return {};
  std::string bytes(static_cast<const char*>(p), size);
  ::GlobalUnlock(memory);
  return bytes;
}

HGLOBAL global_copy(const std::string& bytes) {
  // A movable block of size 0 is created as discarded and can't be locked, so empty input still
  // gets one byte. The block must be movable for SetClipboardData. The caller owns it until the
  // clipboard accepts it.
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (memory == nullptr) return nullptr;
  void* p = ::GlobalLock(memory);
  if (p == nullptr) {
    ::GlobalFree(memory);
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  ::GlobalUnlock(memory);
  return memory;
}

std::vector<std::string> dropped_files(HDROP drop) {
  std::vector<std::string> files;
  if (drop == nullptr) return files;
  // Index 0xFFFFFFFF asks for the number of entries instead of a path.
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length excludes the terminating zero, but the call that copies the path needs room for
    // it. For a 10-character path the buffer holds 11, the copy reports 10, and the resize drops
    // the zero.
    const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const UINT got = ::DragQueryFileW(drop, i, buffer.data(), length + 1);
    buffer.resize(got);
    const std::string path = unicode::from_wide(buffer);
    // Entries that fail this test are skipped, so a list made up only of folders comes out empty
    // and the callers go on to look for an image.
    if (!path.empty() && os::is_file(os::path_from_utf8(path))) files.push_back(path);
  }
  return files;
}

bool has_droppable(IDataObject* data) {
  if (data == nullptr) return false;
  for (UINT format :
       {static_cast<UINT>(CF_HDROP), png_format(), static_cast<UINT>(CF_DIB), static_cast<UINT>(CF_DIBV5)}) {
    if (offers(data, format)) return true;
  }
  return false;
}

shell::AttachmentPayload read_data_object(IDataObject* data) {
  shell::AttachmentPayload payload;
  if (data == nullptr) return payload;
  FORMATETC f = format_of(CF_HDROP);
  STGMEDIUM medium{};
  if (data->GetData(&f, &medium) == S_OK) {
    if (medium.tymed == TYMED_HGLOBAL) payload.files = dropped_files(static_cast<HDROP>(medium.hGlobal));
    ::ReleaseStgMedium(&medium);
    // Files win over an image. An empty list falls through, so an object with an unusable file
    // list can still give its picture.
    if (!payload.files.empty()) return payload;
  }
  payload.png = image_from([&](UINT format) { return data_bytes(data, format); });
  return payload;
}

shell::AttachmentPayload read_clipboard(HWND owner) {
  shell::AttachmentPayload payload;
  // Opening fails while another window has the clipboard open; the result is then an empty
  // payload, the same as for an empty clipboard.
  if (!::OpenClipboard(owner)) return payload;
  if (HANDLE drop = ::GetClipboardData(CF_HDROP)) payload.files = dropped_files(static_cast<HDROP>(drop));
  if (payload.files.empty()) {
    payload.png = image_from([](UINT format) -> std::optional<std::string> {
      // Handles from GetClipboardData stay the clipboard's: they are not freed here, and their
      // bytes are copied before CloseClipboard.
      HANDLE memory = ::GetClipboardData(format);
      if (memory == nullptr) return std::nullopt;
      return global_bytes(static_cast<HGLOBAL>(memory));
    });
  }
  ::CloseClipboard();
  return payload;
}

// The nothrow form gives null when memory runs out, which the two functions that install these
// objects test for.
IDropTarget* new_drop_target() {
  return new (std::nothrow) DropTarget();
}

IRichEditOleCallback* new_editor_ole_callback() {
  return new (std::nothrow) EditorOleCallback();
}

void set_editor_ole_callback(HWND editor) {
  IRichEditOleCallback* callback = new_editor_ole_callback();
  if (callback == nullptr) return;
  ::SendMessageW(editor, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(callback));
  callback->Release();  // the editor holds its own reference from here on
}

void register_drop_target(HWND window) {
  IDropTarget* target = new_drop_target();
  if (target == nullptr) return;
  (void)::RegisterDragDrop(window, target);  // a failed registration only loses drops
  // A successful registration took its own reference, so the target lives until the window's
  // registration is revoked. After a failed one this release deletes it.
  target->Release();
}

bool copy_image_file(const std::filesystem::path& file, HWND owner) {
  // The file is read before the clipboard is opened and emptied, so an unreadable file leaves the
  // user's clipboard content as it was.
  auto bytes = os::read_file(file);
  if (!bytes) return false;
  if (!::OpenClipboard(owner)) return false;
  ::EmptyClipboard();
  bool placed = false;
  if (is_png_signature(*bytes)) {
    bool png_placed = false;
    if (HGLOBAL png = global_copy(*bytes)) {
      // On success the system owns the block and it must not be freed here; only a refused block
      // is still ours.
      if (::SetClipboardData(png_format(), png) != nullptr) {
        png_placed = true;
      } else {
        ::GlobalFree(png);
      }
    }
    // The bitmap is for programs that don't read "PNG". Either format alone counts as success, so
    // a PNG beyond the decoding limits is still placed as its original bytes.
    if (auto dib = png_to_dib(*bytes)) {
      if (HGLOBAL block = global_copy(*dib)) {
        if (::SetClipboardData(CF_DIB, block) != nullptr) {
          png_placed = true;
        } else {
          ::GlobalFree(block);
        }
      }
    }
    placed = png_placed;
  }
  // Reached for other image types, such as JPEG, and when neither PNG format could be placed: the
  // clipboard then holds the file itself, as if copied in Explorer.
  if (!placed) {
    const std::string path = os::path_to_display_string(file);
    if (HGLOBAL list = global_copy(hdrop_block(unicode::utf8_to_utf16(path)))) {
      if (::SetClipboardData(CF_HDROP, list) != nullptr) {
        placed = true;
      } else {
        ::GlobalFree(list);
      }
    }
  }
  ::CloseClipboard();
  return placed;
}

}  // namespace clipboard
