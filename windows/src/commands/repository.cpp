// Opening a repository and the two view settings: the item filter (remembered per
// repository in repos.toml) and the view mode (remembered in the window preferences).
#include <windows.h>

#include <shobjidl.h>

#include <utility>

#include "core/src/ai/provider.h"
#include "core/src/os/os.h"
#include "core/src/repo/scan.h"
#include "core/src/repo/watch.h"
#include "core/src/settings/repo_prefs.h"
#include "windows/src/base/handles.h"
#include "windows/src/base/modal.h"
#include "windows/src/base/util.h"
#include "windows/src/commands/command_rules.h"
#include "windows/src/settings/prefs.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/services.h"
#include "windows/src/theme/menus.h"

// Switches the window from one repository to another and keeps the filter and view choices.
// open_repository first loads the new root into a local and passes save_all_or_ask, so a bad path
// or a refusal leaves the current repository in place. After that it replaces the state App shares
// with the other commands: documents, watcher, preferences, listing, and then the assistant. The
// lists and the assistant are filled only once the new repo is in place, since they read it
// through App. The folder picker ends in the same open_repository call.
bool App::save_all_or_ask(commands::DropStep step) {
  const std::vector<shell::SaveFailure> failures = save_all_documents();
  const auto question = commands::lose_edits_question(failures, step);
  if (!question) return true;
  // No is the default button, so a hasty Enter keeps the edits and stops the step.
  if (util::message_box(main_window, *question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return false;
  // The user let those edits go: closing the documents next doesn't try, and fail, again.
  for (OpenDocument& doc : documents.docs) {
    for (const shell::SaveFailure& f : failures) {
      // Only documents whose save failed are cleared, matched by path.
      if (f.path == doc.path) doc.dirty = false;
    }
  }
  if (documents.current_document() != nullptr) ::KillTimer(main_window, TIMER_AUTOSAVE);
  return true;
}

void App::open_repository(const std::string& path) {
  const std::string trimmed = commands::trim_repo_path(path);
  auto root = scan::open_repo_root(os::path_from_utf8(trimmed));
  if (!root) {
    util::message_box(main_window, commands::open_failed_text(trimmed, root.error().text), MB_ICONWARNING);
    return;
  }
  // A document whose save failed would lose its edits when the documents close.
  if (!save_all_or_ask(commands::DropStep::OpenRepository)) return;
  close_all_documents();

  // The member is emptied before the old watcher is stopped, so App never holds a stopped one.
  if (watch::RepoWatcher old = std::exchange(watcher, nullptr)) watch::stop_watcher(old);

  // Built from the opened root, not from the text given, and copied before root is moved into repo
  // below. The stored preferences, the recent list, the title and the assistant all use this key.
  const std::string key = os::path_to_display_string((*root)->path);
  const RepoPrefs stored = settings::load_repo_prefs(key);
  filter = settings::applied_filter(stored.filter);
  split_fraction = settings::applied_split(stored.split_fraction);
  repo = std::move(*root);
  banner_message.reset();

  prefs.push_recent(key);
  // Under a UI test the recent list changes in memory only, and the preferences file isn't
  // written.
  if (!ui_test) prefs::save(prefs);
  // Both positions count from 0: the first menu of the bar, then its second entry. Moving the
  // recent submenu means changing them here.
  menus::fill_recent_submenu(::GetSubMenu(::GetSubMenu(menu_bar, 0), 1), prefs.recents);

  // The callback captures a copy of the window handle instead of App and only posts a message,
  // which leaves the work to the window's message loop.
  HWND window = main_window;
  // Dropped before the start is tried, so if watching fails the previous repository's listing
  // can't remain.
  item_source.reset();
  if (auto started = watch::start(
          repo->path, watch::queue_batches([window] { (void)util::post_message(window, WM_APP_PUMP, 0, 0); }))) {
    watcher = std::move(*started);
    // Only a watched repository keeps its listing: the watcher names what changes.
    item_source.emplace(repo->path);
  }

  util::set_window_text(main_window, commands::window_title(key));

  fill_repo_lists();
  sidebar::rebuild_tree(*this);
  fill_item_list();

  // The previous repository's assistant goes before the new one starts.
  if (std::shared_ptr<assistant::Engine> old = std::move(assistant.engine)) old->stop_run();
  assistant.engine.reset();
  util::set_window_text(assistant.transcript, "");
  clear_questions();
  assistant.busy = false;
  auto provider = provider::Provider::from_env();
  // Collects the error of either stage, provider or engine. The repository stays open without an
  // assistant, and the message is added after the transcript was cleared above.
  std::optional<std::string> failure;
  if (!provider) {
    failure = provider.error().message;
  } else if (auto started = assistant::start_engine(*this, key, std::move(*provider)); !started) {
    failure = started.error();
  } else {
    assistant.engine = std::move(*started);
  }
  if (failure) append_transcript("error", std::string(commands::ASSISTANT_START_FAILED) + *failure);
  update_model_header();
  update_key_state();
  update_assistant_buttons();
  if (prefs.assistant_visible) layout_assistant();

  preview::map_repo_host(*this, repo->path);
  update_banner();
  update_toolbar();
}

void App::set_item_filter(ItemFilter value) {
  filter = value;
  if (repo) {
    const std::string key = os::path_to_display_string(repo->path);
    // The whole record is loaded and written back with one field changed, so the stored split
    // fraction is kept. With no repository open, the filter applies but isn't stored.
    RepoPrefs stored = settings::load_repo_prefs(key);
    stored.filter = std::string(settings::filter_word(value));
    (void)settings::save_repo_prefs(key, stored);  // a failure to store is not reported
  }
  fill_item_list();
  update_toolbar();
}

void App::set_view_mode(shell::ViewMode mode) {
  view = mode;
  // The mode's number is the index into VIEW_WORDS, so the enum must keep that order: 1 stores
  // "split".
  prefs.view = std::string(commands::VIEW_WORDS[static_cast<int>(mode)]);
  if (documents.attachments_shown) show_attachments_page(false);
  layout_document_page();
  render_preview();
  update_toolbar();
}

void App::open_folder_picker() {
  // A test answers here with the folder's path (IDOK and the text) or a cancel.
  const modal::Request request{modal::Kind::FolderPicker, main_window, std::string(commands::FOLDER_PICKER_TITLE), "",
                               0};
  if (auto answered = modal::answer(request)) {
    if (answered->button == IDOK && answered->text) open_repository(*answered->text);
    return;
  }
  handles::ComPtr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(dialog.ReleaseAndGetAddressOf()))) ||
      !dialog) {
    return;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  // The flags are added to the dialog's own options, so its defaults stay. FOS_FORCEFILESYSTEM
  // limits the choice to items with a file system path, which GetDisplayName asks for below.
  if (FAILED(dialog->GetOptions(&options)) ||
      FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM))) {
    return;
  }
  if (FAILED(util::set_dialog_title(dialog.Get(), std::string(commands::FOLDER_PICKER_TITLE)))) return;
  if (FAILED(dialog->Show(main_window))) return;  // cancelled, or it couldn't show
  handles::ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.ReleaseAndGetAddressOf())) || !item) return;
  wchar_t* chosen = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || chosen == nullptr) return;
  // GetDisplayName allocates the string with the COM task allocator and leaves freeing it to the
  // caller, so the pointer is handed over here.
  open_repository(util::take_co_task_string(chosen));
}
