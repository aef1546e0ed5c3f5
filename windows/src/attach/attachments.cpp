// The attachments in the window: the six Attach buttons of the action bar, the
// attachments page (its list, buttons, context menu and keys) and App::add_attachments,
// the one road by which files and images handed to the window reach the store.
//
// Every write goes through the core store, which copies under a temporary name and
// renames into place; here the document is saved first, so the store's rewrite of the
// document's attachment list never races the editor's unsaved text, and the documents
// are reloaded afterwards so the editor shows what the store wrote.
#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <optional>
#include <string>
#include <vector>

#include "core/src/attach/attachment_store.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/create.h"
#include "windows/src/attach/attach_rules.h"
#include "windows/src/attach/clipboard.h"
#include "windows/src/base/commands.h"
#include "windows/src/base/dialogs.h"
#include "windows/src/base/handles.h"
#include "windows/src/base/modal.h"
#include "windows/src/base/util.h"
#include "windows/src/editor/editor.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/tables.h"
#include "windows/src/theme/menus.h"

namespace {

namespace c = commands;

// The context menu's Paste item; it has no button.
constexpr std::uint16_t PASTE_ITEM = 9101;

void warn(HWND owner, const std::string& text) {
  (void)util::message_box(owner, text, MB_OK | MB_ICONWARNING);
}

// Cancel is the default button, so a stray Enter neither converts nor deletes anything; any result
// but OK counts as no.
bool ask(HWND owner, const std::string& text) {
  return util::message_box(owner, text, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK;
}

std::string name_of(const std::string& file) {
  std::string name = attachments::last_component(file);
  // A path ending in a separator has an empty last component, so the whole path is shown rather
  // than nothing.
  return name.empty() ? file : name;
}

// The shell's file-open dialog with multiple selection; the chosen paths in the dialog's
// order, or none when it was cancelled or couldn't be shown. A test answers it through
// the modal seam with the paths, one a line.
std::optional<std::vector<std::string>> choose_files(HWND owner, const std::string& title,
                                                     const std::optional<attachments::FileType>& type,
                                                     const std::string& label) {
  const modal::Request request{modal::Kind::FilePicker, owner, title, label, 0};
  // An answer from the seam returns before any COM object is made, so the shell's dialog is not
  // involved.
  if (auto answered = modal::answer(request)) {
    if (answered->button != IDOK || !answered->text) return std::nullopt;
    std::vector<std::string> files;
    std::size_t start = 0;
    const std::string& text = *answered->text;
    // Blank lines are skipped, so a final line feed adds no path, and an empty text gives an empty
    // list, which the callers treat like a cancelled dialog.
    while (start <= text.size()) {
      const std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty()) files.push_back(std::move(line));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return files;
  }
  handles::ComPtr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(dialog.ReleaseAndGetAddressOf()))) ||
      !dialog) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  // The dialog's own options are read first and added to, so its defaults survive.
  // FOS_FORCEFILESYSTEM limits the choice to items with a file system path, which the loop below
  // asks each item for.
  if (FAILED(dialog->GetOptions(&options)) ||
      FAILED(dialog->SetOptions(options | FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST | FOS_FORCEFILESYSTEM))) {
    return std::nullopt;
  }
  (void)util::set_dialog_title(dialog.Get(), title);
  // The filter entries point into these two strings, so they are named variables that outlive the
  // SetFileTypes call instead of temporaries.
  std::wstring type_name;
  std::wstring type_patterns;
  if (type) {
    type_name = unicode::to_wide(type->name);
    type_patterns = unicode::to_wide(type->patterns);
    // The second entry lets the user pick a file outside the row's own types. File type indexes
    // count from 1, so index 1 preselects the row's type.
    const COMDLG_FILTERSPEC specs[2] = {{type_name.c_str(), type_patterns.c_str()}, {L"All files (*.*)", L"*.*"}};
    (void)dialog->SetFileTypes(2, specs);
    (void)dialog->SetFileTypeIndex(1);
  }
  // The label is an extra: if the dialog can't be customized, it is still shown without the text.
  if (!label.empty()) {
    handles::ComPtr<IFileDialogCustomize> customize;
    if (SUCCEEDED(dialog.As(&customize)) && customize) {
      (void)customize->AddText(1, unicode::to_wide(label).c_str());
    }
  }
  // Show reports Cancel as a failure code too, so a cancelled dialog and one that couldn't open
  // end the same way here.
  if (FAILED(dialog->Show(owner))) return std::nullopt;
  handles::ComPtr<IShellItemArray> chosen;
  if (FAILED(dialog->GetResults(chosen.ReleaseAndGetAddressOf())) || !chosen) return std::nullopt;
  DWORD count = 0;
  if (FAILED(chosen->GetCount(&count))) return std::nullopt;
  std::vector<std::string> files;
  for (DWORD i = 0; i < count; ++i) {
    handles::ComPtr<IShellItem> item;
    // An item that can't be read is left out without ending the loop, so the result can be shorter
    // than the selection or even empty.
    if (FAILED(chosen->GetItemAt(i, item.ReleaseAndGetAddressOf())) || !item) continue;
    wchar_t* path = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path != nullptr) {
      // GetDisplayName allocates the string with the COM task allocator and leaves freeing it to
      // the caller, so the raw pointer goes straight to the helper and isn't used again.
      files.push_back(util::take_co_task_string(path));
    }
  }
  return files;
}

// Gathers what file_problem judges. A folder returns early without being asked for its size, and a
// failed size query is kept as text, so one unreadable file becomes a message of its own and the
// other chosen files go on.
attachments::FileFacts facts_of(const std::string& file) {
  attachments::FileFacts facts;
  const std::filesystem::path path = os::path_from_utf8(file);
  if (os::is_dir(path)) {
    facts.is_folder = true;
    return facts;
  }
  auto size = os::file_size(path);
  if (!size) {
    facts.error = os::describe(size.error());
  } else {
    facts.size = *size;
  }
  return facts;
}

// The editor's selection as the store's rewrite of the front matter will leave it; none
// when it touches the block.
std::optional<attachments::KeptSelection> keep_editor_selection(HWND editor) {
  const CHARRANGE sel = editor::selection(editor);
  // Both positions are signed; a negative one cast to std::size_t would become a huge offset, so
  // such a range is dropped before the casts.
  if (sel.cpMin < 0 || sel.cpMax < sel.cpMin) return std::nullopt;
  return attachments::keep_selection(editor::text(editor), static_cast<std::size_t>(sel.cpMin),
                                     static_cast<std::size_t>(sel.cpMax));
}

// Puts the links (in `in_order`) at the kept selection, or, without one, the other links
// in the section and the image links at the end.
void place_links(HWND editor, const std::optional<attachments::KeptSelection>& kept,
                 const std::vector<std::string>& in_order, const std::vector<std::string>& image_links,
                 const std::vector<std::string>& other_links) {
  const std::string text = editor::text(editor);
  if (kept) {
    // The text was read after the reload, so the distances from the end are applied to the
    // rewritten document. If they no longer fit, control falls through to the section and end
    // placement below.
    if (auto range = attachments::restore_selection(text, *kept)) {
      std::string links;
      for (const std::string& link : in_order) {
        // Line feeds go between links, not around them: two links at a caret inside a sentence add
        // one line break, and a single link adds none.
        if (!links.empty()) links += '\n';
        links += link;
      }
      editor::set_selection(editor, {static_cast<LONG>(range->first), static_cast<LONG>(range->second)});
      editor::replace_selection(editor, links, true);
      return;
    }
  }
  ::SendMessageW(editor, EM_SETSEL, 0, -1);
  // The message above selected everything from 0 to the end, so the complete text is exchanged for
  // the one with the links added.
  editor::replace_selection(editor, attachments::insert_attachment_links(text, image_links, other_links), true);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- the Attach buttons

void App::attach_by_type(std::uint16_t id) {
  // This button shares the handler but attaches nothing, so it is dealt with before the row
  // lookup.
  if (id == c::EXPAND_SPEC_BUTTON) {
    expand_spec();
    return;
  }
  const auto rows = shell::attach_buttons();
  // The row count stands for "not found"; an id that matches no row leaves it unchanged and the
  // function returns below.
  std::size_t index = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].command == id) index = i;
  }
  if (index == rows.size()) return;
  const shell::AttachButton& row = rows[index];
  const OpenDocument* doc = documents.current_document();
  if (!repo || doc == nullptr) {
    show_status(std::string(attachments::OPEN_FIRST));
    return;
  }
  // Decided before any dialog takes the focus.
  HWND button = documents.attach_buttons[index];
  // The null test matters: without it, a missing button would compare equal to a focus target of
  // null and the links would go to the caret.
  const bool at_caret = attachments::links_at_caret(button != nullptr && editor::focus_lost_to() == button,
                                                    documents.attachments_shown, view == shell::ViewMode::Preview);
  const std::string folder = attachments::folder_text(doc->is_spec, row.images);
  const std::string place = doc->is_spec ? doc->path : (doc->item && doc->item->id ? *doc->item->id : doc->path);
  // An item without a folder of its own has nowhere to put files. Declining the conversion ends
  // the whole command, and the document is saved before it so the converted item holds the
  // editor's latest text.
  if (!doc->is_spec && doc->item && !doc->item->item_dir) {
    if (!ask(main_window, std::string(attachments::CONVERT_QUESTION))) return;
    if (!save_current_document()) return;
    // Taken as a copy after the save, because the document it comes from is closed further down.
    const std::string old_path = documents.current_document()->path;
    auto converted = create::convert_to_item_folder(repo->path, old_path);
    if (!converted) {
      warn(main_window, converted.error().fmt());
      return;
    }
    // The old document is closed before the converted one is opened. That leaves doc pointing at
    // something that may be gone, so it is fetched again and tested, since opening can fail.
    if (documents.current) close_document(*documents.current);
    open_document(converted->path);
    doc = documents.current_document();
    if (doc == nullptr) return;
  }
  const auto chosen =
      choose_files(main_window, std::string(row.label), attachments::row_file_type(row.filter_name, row.extensions),
                   attachments::dialog_text(folder, place));
  if (!chosen || chosen->empty()) return;

  std::vector<std::string> problems;
  std::vector<std::string> accepted;
  // Each file is judged before anything is saved or stored, so a choice made up of refused files
  // leaves the document alone and goes straight to the message at the end.
  for (const std::string& file : *chosen) {
    if (auto problem = attachments::file_problem(name_of(file), facts_of(file))) {
      problems.push_back(std::move(*problem));
    } else {
      accepted.push_back(file);
    }
  }
  std::vector<std::string> image_links;
  std::vector<std::string> other_links;
  std::optional<attachments::KeptSelection> kept;
  if (!accepted.empty()) {
    if (!save_current_document()) return;
    // Measured after the save's stamp; the store's list rewrite follows.
    if (at_caret) kept = keep_editor_selection(documents.editor);
    const std::string document = documents.current_document()->path;
    // A file the store refuses is noted and the loop goes on, so one failure doesn't cost the user
    // the rest.
    for (const std::string& file : accepted) {
      auto stored = repo_ext::attach_file(repo->path, document, os::path_from_utf8(file));
      if (!stored) {
        problems.push_back(stored.error().fmt());
        continue;
      }
      (stored->entry.kind == AttachmentKind::Image ? image_links : other_links).push_back(stored->markdown);
    }
  }
  if (!image_links.empty() || !other_links.empty()) {
    // Read before the reload, since afterwards there may be no current document to ask, while the
    // status text still needs it.
    const bool is_spec = documents.current_document()->is_spec;
    reload_documents();
    if (documents.current_document() != nullptr) {
      // At the caret, images come first and other files after them; add_attachments, in contrast,
      // keeps the order in which they arrived.
      std::vector<std::string> in_order = image_links;
      in_order.insert(in_order.end(), other_links.begin(), other_links.end());
      place_links(documents.editor, kept, in_order, image_links, other_links);
      mark_dirty();
    }
    // Shown even if no document is current after the reload, because the files are stored by then.
    show_status(attachments::attached_status(image_links.size(), other_links.size(), is_spec));
  }
  // Problems come last, so files that did succeed are linked and reported before the message box
  // waits for the user.
  if (!problems.empty()) {
    (void)util::message_box(main_window, joined(problems, "\n\n"), MB_OK | MB_ICONINFORMATION);
  }
}

// ---------------------------------------------------------------- the page

void App::reload_attachments() {
  const OpenDocument* doc = documents.current_document();
  // Cleared first, so with no document, no repository or a failed read the page shows an empty
  // list rather than the previous document's entries.
  attachments.entries.clear();
  if (doc != nullptr && repo) {
    // Only a document with an attachment root (the spec, an item folder's main file) is
    // reconciled: any other Markdown file would gain a list it never had.
    const bool has_root = repo_ext::attachment_base(repo->path, doc->path).has_value();
    // A document with unsaved edits is just read: reconciling can rewrite its list on disk, and
    // the editor's text would then be out of step with the file.
    auto list = doc->dirty || !has_root ? repo_ext::read_attachment_list(repo->path, doc->path)
                                        : repo_ext::reconcile_attachments(repo->path, doc->path);
    if (list) attachments.entries = std::move(*list);
  }
  documents.attachment_count = attachments.entries.size();
  fill_attachment_list();
  if (doc != nullptr) update_page_tabs();
  // The Attach buttons follow whether a document is current, which changes on every path here.
  update_assistant_buttons();
}

// Rebuilds the rows in the order of attachments.entries, with drawing switched off meanwhile.
// selected_attachment uses a row's number directly as an index into the entries, so sorting the
// control by itself would make commands act on the wrong file.
void App::fill_attachment_list() {
  HWND list = attachments.list;
  if (list == nullptr) return;
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (std::size_t i = 0; i < attachments.entries.size(); ++i) {
    const AttachmentEntry& entry = attachments.entries[i];
    const std::wstring name = unicode::to_wide(name_of(entry.file));
    SHFILEINFOW info{};
    int image = 0;
    // SHGFI_USEFILEATTRIBUTES makes the shell choose the icon from the name alone without looking
    // at the disk, so an entry whose file is gone still gets one. A failed call leaves image 0.
    if (::SHGetFileInfoW(name.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                         SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON) != 0) {
      image = info.iIcon;
    }
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    // The structure wants a writable pointer, but the control just reads the text while the
    // message runs, so the cast doesn't let anything change the string.
    item.pszText = const_cast<wchar_t*>(name.c_str());
    item.iImage = image;
    item.lParam = static_cast<LPARAM>(i);
    const auto row = ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (row < 0) continue;
    const std::wstring cells[4] = {unicode::to_wide(std::string(entry.kind.label())),
                                   unicode::to_wide(attachments::size_text(entry.size)), unicode::to_wide(entry.added),
                                   unicode::to_wide(entry.description)};
    // Column 0 is the name set by the insertion above, so cell column - 1 belongs to column: the
    // label of the kind goes to 1 and the description to 4.
    for (int column = 1; column <= 4; ++column) {
      LVITEMW cell{};
      cell.iSubItem = column;
      cell.pszText = const_cast<wchar_t*>(cells[column - 1].c_str());
      ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    }
  }
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
  // Deleting the rows dropped the selection, so the buttons that need one have to be worked out
  // again.
  update_attachment_buttons();
}

void App::update_attachment_buttons() {
  // Add works without a selection; the other buttons follow it. The loop below stops at the
  // shorter of the table and the button array.
  const bool selected = selected_attachment().has_value();
  const auto rows = shell::attachment_page_buttons();
  for (std::size_t i = 0; i < rows.size() && i < attachments.buttons.size(); ++i) {
    if (attachments.buttons[i] != nullptr) {
      ::EnableWindow(attachments.buttons[i], rows[i].command == c::ATTACHMENT_ADD || selected);
    }
  }
}

std::optional<AttachmentEntry> App::selected_attachment() {
  if (attachments.list == nullptr) return std::nullopt;
  // Starting at -1 searches from the first row, and -1 comes back when none is selected. The upper
  // bound is needed because the entries are replaced before the rows are rebuilt, so a row number
  // can briefly lie past their end.
  const auto row = ::SendMessageW(attachments.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  if (row < 0 || static_cast<std::size_t>(row) >= attachments.entries.size()) return std::nullopt;
  // Returned as a copy, which lets a command go on using the entry after a reload has replaced the
  // list.
  return attachments.entries[static_cast<std::size_t>(row)];
}

// A value is the result to give back for the notification; none means it isn't handled here.
std::optional<LRESULT> App::on_attachment_list_notify(UINT code, NMHDR* notification) {
  switch (code) {
    case LVN_KEYDOWN: {
      const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(notification);
      if (key->wVKey == VK_DELETE) {
        on_attachment_command(c::ATTACHMENT_REMOVE);
      } else if (key->wVKey == 'V' && (::GetKeyState(VK_CONTROL) & 0x8000) != 0) {
        paste_attachments();
      } else if (key->wVKey == VK_F2) {
        on_attachment_command(c::ATTACHMENT_RENAME);
      }
      return 0;
    }
    case LVN_ITEMACTIVATE:
      on_attachment_command(c::ATTACHMENT_OPEN);
      return 0;
    case LVN_ITEMCHANGED:
      update_attachment_buttons();
      return 0;
    case NM_RCLICK: {
      POINT at{};
      ::GetCursorPos(&at);
      // The menu wants screen coordinates, which GetCursorPos supplies. The result 1 then tells
      // the list view to skip its own handling of the right click.
      show_attachment_menu(at.x, at.y);
      return 1;
    }
    default:
      return std::nullopt;
  }
}

void App::show_attachment_menu(int x, int y) {
  HMENU menu = menus::create_popup_menu();
  if (menu == nullptr) return;
  // Without a selected row the menu shrinks to Add and Paste, as the other commands would find no
  // entry to act on.
  if (selected_attachment()) {
    menus::append_menu_item(menu, c::ATTACHMENT_OPEN, "Open");
    menus::append_menu_item(menu, c::ATTACHMENT_REVEAL, "Reveal in Explorer");
    menus::append_menu_item(menu, c::ATTACHMENT_INSERT_LINK, "Insert Link");
    menus::append_menu_item(menu, c::ATTACHMENT_EDIT_DESCRIPTION, "Edit Description");
    menus::append_menu_item(menu, c::ATTACHMENT_RENAME, "Rename");
    menus::append_menu_item(menu, c::ATTACHMENT_REMOVE, "Remove");
    menus::append_menu_separator(menu);
  }
  menus::append_menu_item(menu, c::ATTACHMENT_ADD, "Add\u2026");
  menus::append_menu_item(menu, PASTE_ITEM, "Paste\tCtrl+V");
  const std::uint16_t chosen = menus::track_popup_menu(menu, main_window, x, y);
  // PASTE_ITEM isn't known to on_attachment_command, so it is handled here; 0 means the menu was
  // closed without a choice.
  if (chosen == PASTE_ITEM) {
    paste_attachments();
  } else if (chosen != 0) {
    on_attachment_command(chosen);
  }
}

void App::on_attachment_command(std::uint16_t id) {
  const OpenDocument* doc = documents.current_document();
  if (!repo || doc == nullptr) return;
  // Add needs no selected row, so it has to come before the lookup below, which ends the command
  // when there is none.
  if (id == c::ATTACHMENT_ADD) {
    choose_attachments();
    return;
  }
  const std::optional<AttachmentEntry> entry = selected_attachment();
  if (!entry) return;
  // Copied because saving and reloading below may replace the open document that doc points to.
  const std::string document = doc->path;
  const auto absolute = repo_ext::attachment_file_path(repo->path, document, entry->file);
  const std::string name = name_of(entry->file);
  const auto base = repo_ext::attachment_base(repo->path, document);
  // The link path depends on whether the document is the spec; when no attachment root is found,
  // the entry's own file text serves as the target.
  const std::string target = base ? repo_ext::attachment_link_path(base->is_spec, entry->file) : entry->file;

  switch (id) {
    case c::ATTACHMENT_OPEN:
    case c::ATTACHMENT_REVEAL:
      // Without a path there is nothing to hand to the shell; say why instead.
      if (!absolute) {
        show_status(absolute.error().fmt());
        return;
      }
      // Open goes to the shell just for files that open_action lets through; for others it falls
      // to the branch below and does the same as Reveal.
      if (id == c::ATTACHMENT_OPEN && attachments::open_action(entry->file) == attachments::OpenAction::Open) {
        util::shell_open(*absolute);
      } else {
        util::reveal_in_shell(*absolute);
      }
      return;
    case c::ATTACHMENT_INSERT_LINK: {
      const std::string link = attachments::link_markdown(entry->kind, name, target);
      // The page is hidden and a pure preview becomes the split view first, so the editor
      // receiving the link is in sight. The link goes in at the editor's present selection and the
      // document stays unsaved.
      show_attachments_page(false);
      if (view == shell::ViewMode::Preview) set_view_mode(shell::ViewMode::Split);
      editor::replace_selection(documents.editor, link, true);
      mark_dirty();
      util::set_focus(documents.editor);
      return;
    }
    case c::ATTACHMENT_EDIT_DESCRIPTION: {
      auto text = dialogs::prompt_text(main_window, "Edit Description", attachments::description_label(name),
                                       entry->description, "Save", "AttachmentDescription");
      if (!text) return;
      // A failed save has reported itself; the store's rewrite would otherwise be
      // overwritten later by the editor's unsaved text.
      if (!save_current_document()) return;
      if (auto done = repo_ext::set_attachment_description(repo->path, document, entry->file, *text); !done) {
        warn(main_window, done.error().fmt());
      }
      // Runs after a failure too, so the editor and the list show what is really on disk.
      reload_documents();
      return;
    }
    case c::ATTACHMENT_RENAME: {
      auto text = dialogs::prompt_text(main_window, "Rename Attachment", "New name:", name, "Rename", "AttachmentName");
      if (!text) return;
      const std::string trimmed = std::string(unicode::trim(*text));
      // An empty or unchanged name ends here, before the document is saved or the store is asked.
      if (trimmed.empty() || trimmed == name) return;
      if (!save_current_document()) return;
      if (auto renamed = repo_ext::rename_attachment(repo->path, document, entry->file, *text)) {
        // The name shown is the one the store returned, which needn't be what was typed.
        show_status(attachments::rename_status(*renamed));
      } else {
        warn(main_window, renamed.error().fmt());
      }
      reload_documents();
      return;
    }
    case c::ATTACHMENT_REMOVE: {
      // Saved before the question so that the link search reads the editor's latest text from
      // disk. Answering Cancel therefore still leaves the document saved.
      if (!save_current_document()) return;
      bool linked = false;
      if (base) {
        if (auto path = util::join_repo_path(repo->path, document)) {
          // If the root, the path or the text can't be had, linked stays false and the question is
          // asked without its warning about broken links.
          if (auto text = util::read_file_text(*path)) linked = attachments::document_links_to(*text, target);
        }
      }
      const bool is_spec = repo_ext::is_spec_document(repo->path, document);
      if (!ask(main_window, attachments::remove_question(name, is_spec, linked))) return;
      if (auto removed = repo_ext::remove_attachment(repo->path, document, entry->file); !removed) {
        warn(main_window, removed.error().fmt());
      }
      reload_documents();
      return;
    }
    default:
      return;
  }
}

void App::paste_attachments() {
  shell::AttachmentPayload payload = clipboard::read_clipboard(main_window);
  if (clipboard::payload_empty(payload)) {
    show_status(std::string(attachments::NOTHING_TO_ATTACH));
    return;
  }
  // With false, pasted files join the attachment list without links being written into the text.
  add_attachments(std::move(payload), false);
}

void App::choose_attachments() {
  if (documents.current_document() == nullptr) {
    show_status(std::string(attachments::OPEN_FIRST));
    return;
  }
  // No file type leaves the dialog without a filter, and the empty label adds no text to it.
  auto chosen = choose_files(main_window, std::string(attachments::ADD_DIALOG_TITLE), std::nullopt, "");
  if (!chosen || chosen->empty()) return;
  shell::AttachmentPayload payload;
  payload.files = std::move(*chosen);
  add_attachments(std::move(payload), false);
}

void App::add_attachments(shell::AttachmentPayload payload, bool insert_links) {
  if (!repo || documents.current_document() == nullptr) {
    show_status(std::string(attachments::OPEN_TO_ATTACH));
    return;
  }
  // The order from here on matters: save, measure the selection, let the store write, reload, then
  // place the links. Measuring before the save or placing before the reload would work on text
  // that the next step replaces.
  if (!save_current_document()) return;
  const std::string document = documents.current_document()->path;
  const std::optional<attachments::KeptSelection> kept = keep_editor_selection(documents.editor);
  std::size_t added = 0;
  std::vector<std::string> image_links;
  std::vector<std::string> other_links;
  std::vector<std::string> in_order;
  for (const std::string& file : payload.files) {
    const std::string name = name_of(file);
    // Declining the question skips this one file; the others are still offered.
    if (!attachments::is_usual_extension(name) && !ask(main_window, attachments::unusual_question(name))) continue;
    auto stored = repo_ext::attach_file(repo->path, document, os::path_from_utf8(file));
    if (!stored) {
      warn(main_window, stored.error().fmt());
      continue;
    }
    ++added;
    if (insert_links) {
      (stored->entry.kind == AttachmentKind::Image ? image_links : other_links).push_back(stored->markdown);
      in_order.push_back(stored->markdown);
    }
  }
  if (payload.png) {
    // A view of the image's bytes, not a copy. The payload is held by value for the whole
    // function, so it stays valid during the store call.
    const std::string_view bytes(reinterpret_cast<const char*>(payload.png->data()), payload.png->size());
    if (auto stored = repo_ext::save_pasted_image(repo->path, document, bytes)) {
      ++added;
      // The link of a pasted image is recorded whatever insert_links says, which is why the
      // selection is measured in either case.
      image_links.push_back(stored->markdown);
      in_order.push_back(stored->markdown);
    } else {
      warn(main_window, stored.error().fmt());
    }
  }
  // Each failure has already been reported and each refusal was the user's own, so with nothing
  // stored there is no reload and no status.
  if (added == 0) return;
  reload_documents();
  if ((!image_links.empty() || !other_links.empty()) && documents.current_document() != nullptr) {
    place_links(documents.editor, kept, in_order, image_links, other_links);
    mark_dirty();
  }
  // Counts stored files and the pasted image together, with or without links: two files and one
  // image give "Added 3 attachments."
  show_status(attachments::added_status(added));
}
