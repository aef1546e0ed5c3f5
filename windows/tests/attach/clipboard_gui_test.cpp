// The clipboard readers, the drop target and the editor's OLE callback, called directly
// with a data object of the test's own: Wine's RichEdit never asks its callback, and a
// real drag needs a second program, so the COM methods are the seam here.
#include <windows.h>

#include <ole2.h>
#include <richole.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "windows/src/attach/clipboard.h"
#include "windows/src/attach/clipboard_convert.h"
#include "windows/src/shell/pump.h"
#include "windows/src/shell/services.h"
#include "windows/tests/gui/gui_support.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // used through its interface only
// A data object that offers fixed blocks; formats in `broken` are offered but GetData fails.
class FakeData final : public IDataObject {
 public:
  // Keyed by clipboard format number. A test fills it directly, and an entry here is what makes a
  // format count as offered.
  std::map<UINT, std::string> blocks;
  // A format must be in blocks as well to count as offered; listed here alone it is simply absent.
  std::set<UINT> broken;

  // Follows the COM rules: a pointer handed out carries its own reference, and a refusal sets the
  // output to null.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
      *out = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    // Asking QueryGetData first also guarantees that the lookup below finds its block, since at()
    // throws for a missing key.
    if (QueryGetData(format) != S_OK || broken.contains(format->cfFormat)) return DV_E_FORMATETC;
    const std::string& bytes = blocks.at(format->cfFormat);
    medium->tymed = TYMED_HGLOBAL;
    // Each call hands over a fresh global block. With pUnkForRelease null the receiver owns it and
    // frees it through ReleaseStgMedium, so a reader can't damage the bytes held here.
    medium->hGlobal = clipboard::global_copy(bytes);
    medium->pUnkForRelease = nullptr;
    return medium->hGlobal != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Answers for a global memory block of the whole content and nothing else. It ignores broken on
  // purpose, so such a format looks available until its data is fetched.
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (format == nullptr || format->tymed != TYMED_HGLOBAL || format->dwAspect != DVASPECT_CONTENT ||
        format->lindex != -1) {
      return DV_E_FORMATETC;
    }
    return blocks.contains(format->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    // COM expects this field to be null even when the call isn't implemented.
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  // Formats can't be listed, so the code under test has to ask for each format it wants by number.
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  // Starts at 1 for the test's own hold. The count frees nothing, so a FakeData must outlive
  // whatever was given a pointer to it.
  ULONG refs_ = 1;
};
#pragma GCC diagnostic pop

// A DROPFILES block for several paths (the converters make one-file blocks only).
std::string hdrop_of(const std::vector<std::filesystem::path>& paths) {
  std::string block(20, '\0');
  // The offset from the start of the block to the first path, which is the size of the header; the
  // other three bytes of the field stay 0.
  block[0] = 20;
  block[16] = 1;  // wide characters
  for (const auto& p : paths) {
    const std::wstring w = p.wstring();
    // The extra unit copies the terminator that ends each path.
    block.append(reinterpret_cast<const char*>(w.c_str()), (w.size() + 1) * sizeof(wchar_t));
  }
  // One more wide zero, an empty path, marks the end of the list.
  block.append(2, '\0');
  return block;
}

// A packed 24-bit bottom-up bitmap of 2 x 1 pixels.
std::string small_dib(std::uint16_t bits) {
  // A 40-byte header and one row: two pixels of 3 bytes make 6, filled up to 8. Another value in
  // bits changes the stated depth but not the size of the block, which is how a test gets a bitmap
  // that can't be read.
  std::string dib(40 + 8, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(0, 40);
  put32(4, 2);
  put32(8, 1);
  dib[12] = 1;
  dib[14] = static_cast<char>(bits);
  dib[40] = static_cast<char>(0xFF);  // first pixel blue
  return dib;
}

// Has the right signature but is no picture, so finding it unchanged in a payload shows that PNG
// data is passed on without being decoded or encoded again.
const std::string PNG_BYTES = std::string("\x89PNG\r\n\x1a\n", 8) + "not decoded here";

// A folder in the temp directory, removed with the object. The name depends on the process id
// alone, so a second one alive at the same time would wipe the first; use one per test.
class ScratchFolder {
 public:
  ScratchFolder() {
    path_ = std::filesystem::temp_directory_path() / ("scrivana-clip-" + std::to_string(::GetCurrentProcessId()));
    // Clears what an earlier run with the same process id may have left behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    // The overload with an error code doesn't throw. An exception leaving a destructor would end
    // the whole test program, for instance when a file is still held open.
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] std::filesystem::path file(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Binary mode keeps the line breaks inside PNG data from being changed.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Takes everything out of the queue, which all tests in the process share. Tests that count events
// call it first to drop leftovers, and again after each step.
std::vector<shell::UiEvent> drain_events() {
  std::vector<shell::UiEvent> events;
  while (auto e = shell::ui_event_queue().pop()) events.push_back(std::move(*e));
  return events;
}

// A payload without an image gives an empty string, which fails the signature check instead of
// dereferencing nothing.
std::string png_bytes(const shell::AttachmentPayload& p) {
  return p.png ? std::string(p.png->begin(), p.png->end()) : std::string();
}

TEST(ClipboardData, FileListsKeepExistingFilesAndWinOverImages) {
  ScratchFolder dir;
  const auto a = dir.file("a.pdf", "pdf");
  const auto b = dir.file("b.png", "png");
  FakeData data;
  // A file, a folder, a path that doesn't exist and another file. The two files must remain, in
  // this order.
  data.blocks[CF_HDROP] = hdrop_of({a, dir.path(), dir.path() / "missing.txt", b});
  data.blocks[clipboard::png_format()] = PNG_BYTES;
  EXPECT_TRUE(clipboard::has_droppable(&data));
  const shell::AttachmentPayload payload = clipboard::read_data_object(&data);
  ASSERT_EQ(payload.files.size(), 2U);
  EXPECT_EQ(std::filesystem::path(payload.files[0]), a);
  EXPECT_EQ(std::filesystem::path(payload.files[1]), b);
  // The PNG was offered as well, but a list with at least one usable file takes precedence.
  EXPECT_FALSE(payload.png);
}

TEST(ClipboardData, OnlyFoldersFallBackToTheImage) {
  ScratchFolder dir;
  FakeData data;
  // The list is present but nothing in it can be attached, so the reader has to go on to the image
  // instead of stopping at an empty list.
  data.blocks[CF_HDROP] = hdrop_of({dir.path()});
  data.blocks[clipboard::png_format()] = PNG_BYTES;
  const shell::AttachmentPayload payload = clipboard::read_data_object(&data);
  EXPECT_TRUE(payload.files.empty());
  EXPECT_EQ(png_bytes(payload), PNG_BYTES);
}

TEST(ClipboardData, ABitmapBecomesAPngAndBadOnesAreSkipped) {
  FakeData data;
  data.blocks[clipboard::png_format()] = "PNG? no";  // fails the signature test
  data.blocks[CF_DIBV5] = small_dib(8);              // 8 bits a pixel: no image
  data.blocks[CF_DIB] = small_dib(24);
  // The first two images offered are unusable for different reasons, so the payload can come from
  // the 24-bit bitmap alone.
  const shell::AttachmentPayload payload = clipboard::read_data_object(&data);
  EXPECT_TRUE(payload.files.empty());
  ASSERT_TRUE(payload.png);
  EXPECT_TRUE(clipboard::is_png_signature(png_bytes(payload)));
  // The PNG reads back as the bitmap's two pixels.
  const auto dib = clipboard::png_to_dib(png_bytes(payload));
  ASSERT_TRUE(dib);
  // The way back gives 32-bit pixels: two of 4 bytes after the 40-byte header.
  EXPECT_EQ(dib->size(), 40U + 8U);
  EXPECT_EQ(static_cast<unsigned char>((*dib)[40]), 0xFF);  // blue of the first pixel
  // The source had no alpha channel, so its pixels must come back fully opaque.
  EXPECT_EQ(static_cast<unsigned char>((*dib)[43]), 0xFF);  // opaque
}

TEST(ClipboardData, AFormatWhoseDataFailsIsPassedOver) {
  FakeData data;
  data.blocks[clipboard::png_format()] = PNG_BYTES;
  data.broken.insert(clipboard::png_format());
  data.blocks[CF_DIB] = small_dib(24);
  const shell::AttachmentPayload payload = clipboard::read_data_object(&data);
  ASSERT_TRUE(payload.png);
  // Being different from the offered PNG shows that the image was made from the bitmap after the
  // PNG could not be fetched.
  EXPECT_NE(png_bytes(payload), PNG_BYTES);
  EXPECT_TRUE(clipboard::is_png_signature(png_bytes(payload)));
}

TEST(ClipboardData, TextAloneIsNothingToAttach) {
  FakeData data;
  // The text "hi" in UTF-16 with its terminator; the length is given because of the zero bytes
  // inside.
  data.blocks[CF_UNICODETEXT] = std::string("h\0i\0\0\0", 6);
  EXPECT_FALSE(clipboard::has_droppable(&data));
  EXPECT_TRUE(clipboard::payload_empty(clipboard::read_data_object(&data)));
}

TEST(DropTarget, AnswersCopyForFilesAndNoneForTextAndQueuesTheDrop) {
  (void)drain_events();
  ScratchFolder dir;
  const auto a = dir.file("a.txt", "x");
  IDropTarget* target = clipboard::new_drop_target();
  ASSERT_NE(target, nullptr);

  FakeData text;
  text.blocks[CF_UNICODETEXT] = std::string("h\0\0\0", 4);
  // The effect goes both ways: on entry it holds what the source allows, on return the target's
  // answer. It is set again before each call so that an answer left over from the previous one
  // can't pass the check.
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  EXPECT_EQ(target->DragEnter(&text, 0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  // DragOver gets no data object, so it has to repeat what DragEnter found out.
  EXPECT_EQ(target->DragOver(0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->Drop(&text, 0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_TRUE(drain_events().empty());

  FakeData files;
  files.blocks[CF_HDROP] = hdrop_of({a, dir.path()});
  effect = DROPEFFECT_MOVE;  // the source allows only a move
  EXPECT_EQ(target->DragEnter(&files, 0, POINTL{}, &effect), S_OK);
  // The answer is a copy even though the source offered a move: a source that is told "move" may
  // delete its original.
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = DROPEFFECT_MOVE;
  EXPECT_EQ(target->DragOver(0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(target->DragLeave(), S_OK);
  effect = DROPEFFECT_MOVE;
  EXPECT_EQ(target->DragOver(0, POINTL{}, &effect), S_OK);
  // DragLeave forgets the earlier answer, so a DragOver without a new DragEnter reports nothing to
  // drop.
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_MOVE;
  // Drop looks at the object it is given and doesn't depend on the state DragLeave has just
  // cleared.
  EXPECT_EQ(target->Drop(&files, 0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  const auto events = drain_events();
  ASSERT_EQ(events.size(), 1U);
  const auto* dropped = std::get_if<shell::ui_event::Dropped>(&events[0]);
  ASSERT_NE(dropped, nullptr);
  // Tells a drop on the window from one that came through the editor.
  EXPECT_FALSE(dropped->into_editor);
  // The folder in the list was filtered out on the way to the event.
  ASSERT_EQ(dropped->payload.files.size(), 1U);
  EXPECT_EQ(std::filesystem::path(dropped->payload.files[0]), a);

  // Only folders: no effect and nothing queued.
  FakeData folders;
  folders.blocks[CF_HDROP] = hdrop_of({dir.path()});
  effect = DROPEFFECT_COPY;
  // The call still succeeds; the refusal is expressed by the effect alone.
  EXPECT_EQ(target->Drop(&folders, 0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_TRUE(drain_events().empty());

  void* unknown = nullptr;
  EXPECT_EQ(target->QueryInterface(IID_IUnknown, &unknown), S_OK);
  // QueryInterface raised the count to 2, so this release leaves the test's own reference, which
  // the last line of the test gives back.
  EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 1U);
  void* other = nullptr;
  EXPECT_EQ(target->QueryInterface(IID_IDataObject, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(target->Release(), 0U);
}

TEST(EditorOleCallback, DivertsFilesAndImagesAndTakesOnlyPlainText) {
  (void)drain_events();
  IRichEditOleCallback* callback = clipboard::new_editor_ole_callback();
  ASSERT_NE(callback, nullptr);
  CLIPFORMAT format = 0;
  // A missing data object is refused instead of being dereferenced.
  EXPECT_EQ(callback->QueryAcceptData(nullptr, &format, 0, TRUE, nullptr), E_FAIL);

  // Plain text: the editor is told to take Unicode text, else ANSI text; rich text alone is refused.
  FakeData rich_and_text;
  rich_and_text.blocks[::RegisterClipboardFormatW(L"Rich Text Format")] = "{\\rtf1 x}";
  rich_and_text.blocks[CF_TEXT] = std::string("x\0", 2);
  rich_and_text.blocks[CF_UNICODETEXT] = std::string("x\0\0\0", 4);
  format = ::RegisterClipboardFormatW(L"Rich Text Format");
  EXPECT_EQ(callback->QueryAcceptData(&rich_and_text, &format, 0, TRUE, nullptr), S_OK);
  // The format parameter is rewritten: the control asked about rich text and is told to insert the
  // Unicode text, which keeps formatting out of the document.
  EXPECT_EQ(format, CF_UNICODETEXT);
  rich_and_text.blocks.erase(CF_UNICODETEXT);
  format = 0;
  EXPECT_EQ(callback->QueryAcceptData(&rich_and_text, &format, 0, TRUE, nullptr), S_OK);
  EXPECT_EQ(format, CF_TEXT);
  FakeData rich_only;
  rich_only.blocks[::RegisterClipboardFormatW(L"Rich Text Format")] = "{\\rtf1 x}";
  // Taking rich text would bring in formatting, so with no plain text beside it the whole offer is
  // turned down.
  EXPECT_EQ(callback->QueryAcceptData(&rich_only, &format, 0, TRUE, nullptr), E_FAIL);
  EXPECT_TRUE(drain_events().empty());

  // A bitmap being dragged over: accepted as a question, shown as a copy.
  FakeData bitmap;
  bitmap.blocks[CF_DIB] = small_dib(24);
  // The FALSE means the control is just asking, so nothing may be queued yet. The callback
  // remembers that an attachment is being dragged.
  EXPECT_EQ(callback->QueryAcceptData(&bitmap, &format, 0, FALSE, nullptr), S_OK);
  DWORD effect = DROPEFFECT_MOVE;
  // This call carries no data object; the answer rests on what the query before it saw.
  EXPECT_EQ(callback->GetDragDropEffect(FALSE, 0, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = DROPEFFECT_MOVE;
  EXPECT_EQ(callback->GetDragDropEffect(TRUE, 0, &effect), S_OK);  // the editor as the source: left alone
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));
  EXPECT_TRUE(drain_events().empty());

  // Dropped or pasted for real: the editor inserts nothing, the pump gets the image.
  EXPECT_EQ(callback->QueryAcceptData(&bitmap, &format, 0, TRUE, nullptr), E_FAIL);
  effect = DROPEFFECT_MOVE;
  EXPECT_EQ(callback->GetDragDropEffect(FALSE, 0, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));  // no drop pending any more
  const auto events = drain_events();
  // Exactly one event: the earlier question with FALSE must not have queued one of its own.
  ASSERT_EQ(events.size(), 1U);
  const auto* paste = std::get_if<shell::ui_event::EditorPaste>(&events[0]);
  ASSERT_NE(paste, nullptr);
  EXPECT_TRUE(paste->payload.files.empty());
  ASSERT_TRUE(paste->payload.png);
  EXPECT_TRUE(clipboard::is_png_signature(png_bytes(paste->payload)));

  // Offered but unusable (a folder only): refused, nothing queued.
  ScratchFolder dir;
  FakeData folder;
  folder.blocks[CF_HDROP] = hdrop_of({dir.path()});
  EXPECT_EQ(callback->QueryAcceptData(&folder, &format, 0, TRUE, nullptr), E_FAIL);
  EXPECT_TRUE(drain_events().empty());

  // Embedded objects have no place in plain text: inserting one is declined here and no storage is
  // provided for it below.
  EXPECT_EQ(callback->QueryInsertObject(nullptr, nullptr, 0), S_FALSE);
  EXPECT_EQ(callback->DeleteObject(nullptr), S_OK);
  EXPECT_EQ(callback->GetNewStorage(nullptr), E_NOTIMPL);
  EXPECT_EQ(callback->ShowContainerUI(TRUE), E_NOTIMPL);
  EXPECT_EQ(callback->ContextSensitiveHelp(TRUE), E_NOTIMPL);
  // With E_NOTIMPL the control builds its own clipboard data, so copying text out of the editor
  // works as usual.
  EXPECT_EQ(callback->GetClipboardData(nullptr, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(callback->GetContextMenu(0, nullptr, nullptr, nullptr), E_NOTIMPL);
  void* out = nullptr;
  EXPECT_EQ(callback->QueryInterface(IID_IRichEditOleCallback, &out), S_OK);
  // The reference taken through out is given back through callback, since both point to the same
  // object. The next release is the test's own and must reach 0.
  EXPECT_EQ(callback->Release(), 1U);
  EXPECT_EQ(callback->Release(), 0U);
}

TEST(ClipboardCopy, APngGoesAsPngAndBitmapAnyOtherImageAsAFile) {
  gui_test::TestWindow window;
  ScratchFolder dir;
  const std::string rgba = std::string("\x10\x20\x30\xFF", 4);
  // A real picture this time, because the copy also has to decode it to offer a bitmap.
  const auto encoded = clipboard::encode_png(1, 1, rgba);
  ASSERT_TRUE(encoded);
  const auto png = dir.file("shot.png", *encoded);
  ASSERT_TRUE(clipboard::copy_image_file(png, window.get()));
  EXPECT_TRUE(::IsClipboardFormatAvailable(clipboard::png_format()));
  EXPECT_TRUE(::IsClipboardFormatAvailable(CF_DIB));
  // A file list must be absent, as the reader prefers files and would return the path instead of
  // the image.
  EXPECT_FALSE(::IsClipboardFormatAvailable(CF_HDROP));
  shell::AttachmentPayload back = clipboard::read_clipboard(window.get());
  EXPECT_TRUE(back.files.empty());
  // The bytes come back exactly as they are in the file, so the picture isn't encoded again on the
  // way.
  EXPECT_EQ(png_bytes(back), *encoded);

  // The content is no valid JPEG. The copy succeeds all the same, because such a file goes on the
  // clipboard by its path.
  const auto jpeg = dir.file("photo.jpg", "\xFF\xD8\xFF not really");
  ASSERT_TRUE(clipboard::copy_image_file(jpeg, window.get()));
  // The PNG from the first copy must be gone; formats left over from it would describe a different
  // picture.
  EXPECT_FALSE(::IsClipboardFormatAvailable(clipboard::png_format()));
  EXPECT_TRUE(::IsClipboardFormatAvailable(CF_HDROP));
  back = clipboard::read_clipboard(window.get());
  ASSERT_EQ(back.files.size(), 1U);
  EXPECT_EQ(std::filesystem::path(back.files[0]), jpeg);
  EXPECT_FALSE(back.png);

  // A file that can't be read leaves the clipboard as it was.
  EXPECT_FALSE(clipboard::copy_image_file(dir.path() / "gone.png", window.get()));
  EXPECT_TRUE(::IsClipboardFormatAvailable(CF_HDROP));
}

}  // namespace
