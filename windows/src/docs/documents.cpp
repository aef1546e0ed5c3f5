// The open documents of the main window: opening (at most twelve kept without unsaved
// edits), activating, the autosave a second after the last edit with the `updated`
// stamp and the file's own line ends, closing, and reloading after changes on disk.
//
// No edit is ever dropped silently: a document whose save failed is closed only when the
// user agrees, and one whose file vanished or can't be read stays open while it holds
// edits.
#include <windows.h>

#include <commctrl.h>

#include "core/src/attach/attachment_store.h"
#include "core/src/base/util.h"
#include "core/src/repo/frontmatter.h"
#include "core/src/repo/load.h"
#include "windows/src/assistant/assistant.h"
#include "windows/src/base/util.h"
#include "windows/src/browse/sidebar.h"
#include "windows/src/docs/doc_rules.h"
#include "windows/src/docs/doc_save.h"
#include "windows/src/docs/tabs.h"
#include "windows/src/editor/editor.h"
#include "windows/src/shell/app.h"

namespace {

// Writes document `index` through the save that the fault tests drive; the texts move
// into it and back, so that a failure leaves the record as it was.
std::optional<docs::SaveFailure> write_document(App& app, std::size_t index) {
  OpenDocument& doc = app.documents.docs[index];
  docs::DocumentState state{doc.path, std::move(doc.text), std::move(doc.saved_text), doc.is_spec, doc.crlf, doc.dirty};
  // `app.repo` is dereferenced here, so callers check it first.
  std::optional<docs::SaveFailure> failure = docs::write_document(app.repo->path, state);
  doc.text = std::move(state.text);
  doc.saved_text = std::move(state.saved_text);
  doc.dirty = state.dirty;
  return failure;
}

// The reason of the last failed save, for the question asked when the window closes.
thread_local std::string LAST_SAVE_ERROR;

// The save methods return only a bool, so save_all_documents picks the reason up from here after a
// failed attempt.
void report_save_failure(App& app, const docs::SaveFailure& failure) {
  LAST_SAVE_ERROR = failure.reason;
  util::message_box(app.main_window, failure.message, MB_ICONWARNING);
}

// The stamp put into the editor itself, so that the editor and the record stay equal.
void stamp_in_editor(HWND editor, const frontmatter::StampEdit& edit) {
  // Both are read first, because selecting and replacing the stamp's line disturbs them.
  const CHARRANGE old = editor::selection(editor);
  const POINT scroll = editor::scroll_position(editor);
  editor::set_selection(editor, {static_cast<LONG>(edit.start), static_cast<LONG>(edit.start + edit.length)});
  editor::replace_selection(editor, edit.line, false);
  const docs::Selection moved = docs::shift_selection({old.cpMin, old.cpMax}, edit);
  editor::set_selection(editor, {moved.start, moved.end});
  // Restored last, after the selection calls, which could scroll the view.
  editor::set_scroll_position(editor, scroll);
}

// Tells whether the item list needs refilling, judged by these four fields alone. An item missing
// on either side counts as unchanged.
bool item_changed(const std::optional<Item>& before, const std::optional<Item>& after) {
  if (!before || !after) return false;
  return before->title != after->title || before->status != after->status || before->priority != after->priority ||
         before->checked != after->checked;
}

void empty_attachments(App& app) {
  app.documents.attachment_count = 0;
  app.attachments.entries.clear();
  if (app.attachments.list != nullptr) ::SendMessageW(app.attachments.list, LVM_DELETEALLITEMS, 0, 0);
}

// Whether save failed for `doc` and the user wants to keep it open.
bool keep_after_failed_save(App& app, const OpenDocument& doc, const std::string& error) {
  const std::string question = "\u201c" + doc.path + "\u201d couldn't be saved: " + error +
                               "\n\nClose it anyway? Its unsaved edits will be lost.";
  // Anything but OK keeps the document, and Cancel is the default button, so pressing Enter by
  // habit loses nothing.
  return util::message_box(app.main_window, question, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK;
}

}  // namespace

// The pointer leads into the vector, so it is good only until a document is added or removed.
OpenDocument* App::current_document_mut() {
  return documents.current && *documents.current < documents.docs.size() ? &documents.docs[*documents.current]
                                                                         : nullptr;
}

void App::open_document(const std::string& path) {
  auto& list = documents.docs;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].path == path) {
      // A document already open is never read a second time, which would give two records for one
      // file.
      select_document(i);
      return;
    }
  }
  if (!repo) return;
  const bool is_spec = repo_ext::is_spec_document(repo->path, path);
  // Only a document with its own attachment folders keeps a list in step with them;
  // any other Markdown file is left byte for byte as it is.
  if (repo_ext::attachment_base(repo->path, path)) (void)repo_ext::reconcile_attachments(repo->path, path);
  // Read after the attachments were reconciled, so that the text includes whatever that changed in
  // the file.
  auto read = load::read_repo_file(repo->path, path);
  if (!read) {
    util::message_box(main_window, read.error().text, MB_ICONWARNING);
    return;
  }
  OpenDocument doc;
  doc.path = path;
  doc.is_spec = is_spec;
  // Tested on the raw text, before the conversion below removes the evidence. One CR LF pair is
  // enough, so a file with mixed line ends is saved with CR LF throughout.
  doc.crlf = docs::has_crlf(*read);
  doc.text = docs::to_lf_line_endings(*read);
  doc.saved_text = doc.text;
  if (!is_spec) {
    if (auto item = load::load_item_at(repo->path, path)) doc.item = std::move(*item);
  }
  // Has to run while `current` still points at the outgoing document, before the list changes and
  // the editor is refilled.
  store_editor_state();
  list.push_back(std::move(doc));
  std::vector<bool> dirty;
  for (const auto& d : list) dirty.push_back(d.dirty);
  // The new document is never the one evicted, so it is still last afterwards. The outgoing
  // document can go, if it is clean.
  if (auto evict = docs::eviction_index(dirty)) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*evict));
  // The erase may have shifted the old index, so it is dropped rather than adjusted;
  // activate_document sets the new one.
  documents.current.reset();
  activate_document(list.size() - 1);
}

// Refills the editor from the record without storing what the editor held. Where the outgoing text
// matters, store_editor_state comes first, as in open_document and select_document.
void App::activate_document(std::size_t index) {
  if (index >= documents.docs.size()) return;
  documents.current = index;
  const OpenDocument& doc = documents.docs[index];
  HWND ed = documents.editor;
  editor::set_text(ed, doc.text);
  editor::set_selection(ed, doc.selection);
  editor::set_scroll_position(ed, doc.scroll_position);
  // The visible part coloured at once, the rest in steps on the highlight timer.
  if (editor::highlight_step(ed)) ::SetTimer(main_window, TIMER_HIGHLIGHT, USER_TIMER_MINIMUM, nullptr);
  reload_attachments();
  update_document_tabs();
  update_page_tabs();
  update_document_header();
  layout_document_page();

  // The item list follows the document.
  HWND list = item_list.list;
  const std::string path = doc.path;
  for (std::size_t row = 0; row < item_list.items.size(); ++row) {
    if (item_list.items[row].path != path) continue;
    const auto selected = ::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0);
    const auto first = ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    // The row is already the only one selected, so it is left alone and the list sends no needless
    // change notifications.
    if (selected == 1 && first == static_cast<LRESULT>(row)) break;
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    // The mask names the bits to touch and a state of 0 clears them; item -1 applies this to all
    // rows, so that just one row ends up selected.
    state.state = 0;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    ::SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
    break;
  }

  assistant::tell_current_document(*this);
  update_assistant_buttons();
  render_preview();
  update_toolbar();
  // Focus moves only to an editor the user can see, not while the attachments page or another view
  // covers it.
  if (!documents.attachments_shown && ::IsWindowVisible(ed)) util::set_focus(ed);
}

void App::select_document(std::size_t index) {
  // Selecting the current document again must do nothing: activating it would refill the editor
  // from the record, which may be older than what was typed.
  if ((documents.current && *documents.current == index) || index >= documents.docs.size()) return;
  (void)save_current_document();
  // Comes after the save, which may change the editor by putting in the stamp. It runs even if the
  // save failed, so the edits stay in the record with the document still dirty.
  store_editor_state();
  activate_document(index);
}

void App::store_editor_state() {
  OpenDocument* doc = current_document_mut();
  if (doc == nullptr) return;
  doc->text = editor::text(documents.editor);
  doc->selection = editor::selection(documents.editor);
  doc->scroll_position = editor::scroll_position(documents.editor);
}

void App::mark_dirty() {
  OpenDocument* doc = current_document_mut();
  if (doc == nullptr) return;
  // The tab caption changes only on the step from clean to dirty, so further edits don't redraw
  // the tabs. The timers are set on each edit, and setting a running timer restarts it, so the
  // work waits for a pause in typing.
  const bool was_dirty = std::exchange(doc->dirty, true);
  if (!was_dirty) update_document_tabs();
  ::SetTimer(main_window, TIMER_HIGHLIGHT, 150, nullptr);
  ::SetTimer(main_window, TIMER_PREVIEW, 150, nullptr);
  ::SetTimer(main_window, TIMER_AUTOSAVE, 1000, nullptr);
}

bool App::save_current_document() {
  OpenDocument* doc = current_document_mut();
  // Nothing to save counts as success.
  if (doc == nullptr || !doc->dirty) return true;
  ::KillTimer(main_window, TIMER_AUTOSAVE);
  HWND ed = documents.editor;
  doc->text = editor::text(ed);
  if (!doc->is_spec) {
    if (auto edit = frontmatter::updated_stamp_edit(doc->text)) {
      stamp_in_editor(ed, *edit);
      // Read back after the stamp, so that the record and the editor hold the same text when it is
      // written.
      doc->text = editor::text(ed);
      editor::highlight(ed);
    }
  }
  if (!save_document(*documents.current)) return false;
  doc = current_document_mut();
  // Kept for comparison, because the item is loaded afresh from the file just written.
  const std::optional<Item> before = doc->item;
  if (!doc->is_spec && repo) {
    auto item = load::load_item_at(repo->path, doc->path);
    // A file that no longer loads as an item leaves none; its tab then shows the path instead of a
    // title.
    doc->item = item ? std::optional<Item>(std::move(*item)) : std::nullopt;
  }
  const bool refill = item_changed(before, doc->item);
  update_document_tabs();
  update_document_header();
  if (refill) fill_item_list();
  update_toolbar();
  return true;
}

// Writes the text in the record and doesn't look at the editor, so the current document goes
// through save_current_document, which fetches the live text first.
bool App::save_document(std::size_t index) {
  if (!repo || index >= documents.docs.size()) return false;
  if (!documents.docs[index].dirty) return true;
  if (auto failure = write_document(*this, index)) {
    report_save_failure(*this, *failure);
    return false;
  }
  return true;
}

// Tries the current document first, then the others in tab order. A failure is collected and
// doesn't stop the rest.
std::vector<shell::SaveFailure> App::save_all_documents() {
  std::vector<shell::SaveFailure> failures;
  const auto attempt = [&](std::size_t index) {
    OpenDocument& doc = documents.docs[index];
    if (!doc.dirty) return;
    bool saved = false;
    if (documents.current && *documents.current == index) {
      saved = save_current_document();
    } else {
      saved = save_document(index);
    }
    // Without a repository save_document returns before any reason is recorded, and the last one
    // could belong to an earlier failure, so a fixed text is used.
    if (!saved) failures.push_back({documents.docs[index].path, repo ? LAST_SAVE_ERROR : "No repository is open."});
  };
  if (documents.current && *documents.current < documents.docs.size()) attempt(*documents.current);
  for (std::size_t i = 0; i < documents.docs.size(); ++i) {
    // The current document has had its attempt; a second one would show the same error box again.
    if (!documents.current || *documents.current != i) attempt(i);
  }
  return failures;
}

void App::close_document(std::size_t index) {
  auto& list = documents.docs;
  if (index >= list.size()) return;
  const bool is_current = documents.current && *documents.current == index;
  if (list[index].dirty) {
    // Saved quietly here: a failure is asked about once, with its reason.
    if (is_current) store_editor_state();
    OpenDocument& doc = list[index];
    if (is_current && !doc.is_spec) {
      if (auto edit = frontmatter::updated_stamp_edit(doc.text)) {
        stamp_in_editor(documents.editor, *edit);
        doc.text = editor::text(documents.editor);
      }
    }
    // The question box below runs its own message loop, so a pending autosave could otherwise fire
    // in the middle of the close.
    if (is_current) ::KillTimer(main_window, TIMER_AUTOSAVE);
    std::optional<std::string> error;
    if (!repo) {
      error = "No repository is open.";
    } else if (auto failure = write_document(*this, index)) {
      error = std::move(failure->reason);
    }
    // Choosing to keep the document ends the close here, before anything is removed, and it stays
    // dirty.
    if (error && keep_after_failed_save(*this, list[index], *error)) return;
    if (!error && !list[index].is_spec) {
      // The list shows what the save changed, as a save that keeps the document open does.
      auto item = load::load_item_at(repo->path, list[index].path);
      // The fresh item is only compared, not stored, because the record is about to be erased.
      if (item_changed(list[index].item, item ? std::optional<Item>(*item) : std::nullopt)) fill_item_list();
    }
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  if (!list.empty()) {
    // Takes the index from before the erase and the size after it. Closing 1 while 3 of five is
    // current gives 2, the same document in its new place.
    const std::size_t next = docs::index_after_close(documents.current, index, list.size());
    documents.current.reset();
    activate_document(next);
    return;
  }
  // With no document left there is nothing to activate, so the page is emptied step by step here.
  documents.current.reset();
  editor::set_text(documents.editor, "");
  empty_attachments(*this);
  update_document_tabs();
  layout_document_page();
  assistant::tell_current_document(*this);
  update_assistant_buttons();
  update_toolbar();
}

void App::close_all_documents() {
  (void)save_all_documents();
  documents.docs.clear();
  documents.current.reset();
  editor::set_text(documents.editor, "");
  empty_attachments(*this);
  update_document_tabs();
  layout_document_page();
}

void App::reload_documents() {
  if (!repo) return;
  sidebar::rebuild_tree(*this);
  fill_item_list();
  auto& list = documents.docs;
  // The index advances only when a document stays; after an erase the next one already sits at
  // `i`.
  for (std::size_t i = 0; i < list.size();) {
    OpenDocument& doc = list[i];
    auto read = load::read_repo_file(repo->path, doc.path);
    if (!read) {
      if (doc.dirty) {
        // The edits exist nowhere else: the next save writes them back.
        show_status(doc.path + " is gone or can't be read; your unsaved edits are kept.");
        ++i;
        continue;
      }
      // Both are worked out before the erase, while `i` and `current` still refer to the same
      // list.
      const bool was_current = documents.current && *documents.current == i;
      const bool before_current = documents.current && *documents.current > i;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      if (was_current) {
        documents.current.reset();
        if (!list.empty()) {
          // Document 0 was compared in an earlier pass unless `i` is 0. In that case the next pass
          // compares it and, as it is now current, refreshes the editor too.
          activate_document(0);
        } else {
          editor::set_text(documents.editor, "");
          empty_attachments(*this);
        }
      } else if (before_current) {
        *documents.current -= 1;
      }
      continue;
    }
    std::string text = docs::to_lf_line_endings(*read);
    // Compared with the text last read or written, not the live one, so neither typing nor the
    // program's own save looks like a change on disk.
    if (text != doc.saved_text) {
      if (doc.dirty) {
        show_status(doc.path + " changed on disk; your unsaved edits are kept.");
      } else {
        // Copied first and moved second; the other way round would leave `doc.text` with an
        // emptied string.
        doc.text = text;
        doc.saved_text = std::move(text);
        // Other documents need only their records updated, since the editor is filled when they
        // are activated.
        if (documents.current && *documents.current == i) {
          HWND ed = documents.editor;
          const CHARRANGE sel = editor::selection(ed);
          const POINT scroll = editor::scroll_position(ed);
          editor::set_text(ed, doc.text);
          editor::set_selection(ed, sel);
          editor::set_scroll_position(ed, scroll);
          if (editor::highlight_step(ed)) ::SetTimer(main_window, TIMER_HIGHLIGHT, USER_TIMER_MINIMUM, nullptr);
          render_preview();
        }
      }
    }
    if (!doc.is_spec) {
      // Loaded even when edits were kept, so the tab title and header follow what is on disk.
      auto item = load::load_item_at(repo->path, doc.path);
      doc.item = item ? std::optional<Item>(std::move(*item)) : std::nullopt;
    }
    ++i;
  }
  update_document_tabs();
  // Needed only when nothing is current, since activate_document lays out the page itself.
  if (!documents.current) layout_document_page();
  update_document_header();
  update_page_tabs();
  reload_attachments();
  update_banner();
  update_toolbar();
}

void App::update_document_tabs() {
  std::vector<std::string> captions;
  for (const auto& doc : documents.docs) {
    // The path stands in for the title of the spec and of a file that didn't load as an item.
    const std::string& name = (!doc.is_spec && doc.item) ? doc.item->title : doc.path;
    captions.push_back(docs::tab_caption(name, doc.dirty));
  }
  tabs::sync_tabs(documents.tabs, captions,
                  documents.current ? static_cast<std::ptrdiff_t>(*documents.current) : std::ptrdiff_t{0});
}
