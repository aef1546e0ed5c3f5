// The Item and Repository menus' commands: which items they apply to, the order of
// saving, writing and reloading, the confirmations, and the status line.
#include "windows/src/commands/item_commands.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/create.h"
#include "core/src/repo/scan.h"
#include "core/src/repo/setup.h"
#include "core/src/repo/status.h"
#include "core/src/repo/vocabulary.h"
#include "windows/src/base/dialogs.h"
#include "windows/src/base/util.h"
#include "windows/src/commands/command_rules.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/services.h"

namespace commands {

// Runs the menu commands on items and on the repository's own folders. The approval and
// verification commands take their targets from target_items, save the open documents, write
// through the core library, and then report the paths through note_written, so the kept listing
// knows what changed before reload_documents runs. Renumbering and moving plans change files under
// open documents, so they first pass save_all_or_ask and close everything. The result goes to the
// status line, while a failed write is shown in a warning box.
void show_status(HWND main_window, HWND message, const std::string& text) {
  util::set_window_text(message, text);
  ::SetTimer(main_window, TIMER_STATUS, 6000, nullptr);
}

}  // namespace commands

namespace {

void warn(HWND owner, const std::string& text) {
  util::message_box(owner, text, MB_ICONWARNING);
}

bool confirm(HWND owner, const std::string& text) {
  // Cancel is the default button, so pressing Enter at once declines. Escape returns IDCANCEL and
  // so counts as a no too.
  return util::message_box(owner, text, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK;
}

// Tells the item listing what a command wrote, moved or made, before the list is refilled.
void note_written(App& app, const std::vector<std::string>& paths) {
  // item_source is empty when no watcher could be started for the repository, and then there is no
  // kept listing to correct.
  if (app.item_source) app.item_source->note_written(paths);
}

}  // namespace

void App::show_status(const std::string& text) {
  commands::show_status(main_window, status_bar.message, text);
}

std::vector<Item> App::target_items() {
  commands::TargetInput in;
  in.selected = items::selected_items(item_list);
  // GetFocus returns null when no window of this thread has the focus. Without the null check, a
  // list not yet created would compare equal to that and count as focused.
  in.list_has_focus = item_list.list != nullptr && ::GetFocus() == item_list.list;
  if (const OpenDocument* doc = documents.current_document(); doc != nullptr) in.current_item = doc->item;
  return commands::target_items(in);
}

std::vector<Item> App::target_bugs() {
  return commands::bugs_of(target_items());
}

// Writes the approval of all targets in one call, so a failure gives one warning and ends the
// command.
void App::set_approval(bool approve) {
  if (!repo) return;
  const std::vector<Item> targets = target_items();
  if (targets.empty()) {
    show_status(std::string(commands::NOTHING_TO_APPROVE));
    return;
  }
  (void)save_all_documents();
  std::vector<std::string> paths;
  for (const Item& i : targets) paths.push_back(i.path);
  auto updated = status::set_item_approval(repo->path, paths, approve);
  note_written(*this, paths);  // a failure part-way may have written some of them
  if (!updated) {
    warn(main_window, updated.error().text);
    return;
  }
  reload_documents();
  // The count comes from the paths the call returned, not from the number of targets.
  show_status(commands::approval_status(approve, updated->size()));
}

// The index is a position in the status list of the current document's item type, so the same
// index can mean another word for another type. Selected rows play no part here.
void App::set_status(std::size_t index) {
  const OpenDocument* doc = documents.current_document();
  if (doc == nullptr || !doc->item || !doc->item->item_type) return;
  const auto words = status::item_statuses(*doc->item->item_type);
  // With three words, indexes 0 to 2 pass and 3 is dropped without a message.
  if (index >= words.size()) return;
  set_document_status(std::string(words[index]));
}

// Unlike the statuses, the priority words don't depend on the item type, so no document is looked
// up to choose them.
void App::set_priority(std::size_t index) {
  const std::vector<std::string> words = items::default_priorities();
  if (index >= words.size()) return;
  set_document_priority(words[index]);
}

// Moves all targeted bugs to one common status, writing them one by one. A bug that fails gives a
// warning and the loop goes on, so the reload and the status line still follow.
void App::mark_verified() {
  if (!repo) return;
  const std::vector<Item> bugs = target_bugs();
  if (bugs.empty()) {
    show_status(std::string(commands::NO_BUG_TO_VERIFY));
    return;
  }
  (void)save_all_documents();
  // Decided once, before the loop, so the group can't split. For bugs that are "verified" and
  // "fixed" this gives "verified": the first is skipped, the second written, and changed ends at
  // 1. Two "verified" bugs give "fixed" and 2.
  const std::string_view next = commands::verify_target_status(bugs);
  std::size_t changed = 0;
  for (const Item& bug : bugs) {
    if (bug.status && *bug.status == next) continue;
    auto done = status::set_item_status(repo->path, bug.path, next);
    note_written(*this, {bug.path});
    if (!done) {
      warn(main_window, done.error().text);
    } else {
      ++changed;
    }
  }
  reload_documents();
  show_status(commands::verified_status(next, changed));
}

void App::new_item(ItemType type) {
  if (!repo) {
    util::message_box(main_window, std::string(commands::NO_REPO_FOR_NEW_ITEM), MB_ICONINFORMATION);
    return;
  }
  const auto title =
      dialogs::prompt_text(main_window, commands::new_item_title(type), "Title:", "", "Create", "NewItemTitle");
  if (!title) return;
  const std::string trimmed(unicode::trim(*title));
  // A title of white space alone is treated like a cancelled prompt.
  if (trimmed.empty()) return;
  (void)save_all_documents();
  const std::optional<std::string> selection = selected_folder_path();
  std::optional<std::string_view> where;
  // The view points into selection's string, so selection must stay alive until create_item
  // returns. With no folder selected, where stays empty.
  if (selection) where = *selection;
  auto created = create::create_item(*repo, type, trimmed, where);
  // The new path is known only from a successful result, so a failure has nothing to report to the
  // listing.
  if (created) note_written(*this, {created->item.path});
  if (!created) {
    warn(main_window, created.error().text);
    return;
  }
  if (created->note) set_banner(created->note);
  reload_documents();
  open_document(created->item.path);
  show_status(commands::created_status(created->item.id.value_or(""), created->item.folder));
}

void App::renumber_duplicates() {
  if (!repo) return;
  const std::vector<DuplicateId> duplicates = create::find_duplicate_ids(*repo);
  if (duplicates.empty()) {
    util::message_box(main_window, std::string(commands::NO_DUPLICATES), MB_ICONINFORMATION);
    return;
  }
  if (!confirm(main_window, commands::renumber_question(duplicates))) return;
  // Asked after the user has agreed to renumber, so declining the first question saves and closes
  // nothing.
  if (!save_all_or_ask(commands::DropStep::Renumber)) return;
  close_all_documents();
  std::uint32_t count = 0;
  for (const DuplicateId& dup : duplicates) {
    // Starts at 1 because the first path keeps the id. A group of three paths gets two new ids and
    // adds 2 to the count.
    for (std::size_t i = 1; i < dup.paths.size(); ++i) {
      auto done = create::renumber_item(repo->path, dup.paths[i]);
      note_written(*this, {dup.paths[i]});
      if (!done) {
        warn(main_window, done.error().text);
        // Leaves only this group; the next duplicate id is still handled.
        break;  // the remaining copies of this id are skipped
      }
      ++count;
    }
  }
  reload_documents();
  show_status(commands::renumbered_status(count));
}

void App::set_up_repo() {
  if (!repo) return;
  auto report = setup::set_up_repo(*repo, std::nullopt);
  note_written(*this, {".plans", "spec.md"});
  if (!report) {
    warn(main_window, report.error().text);
    return;
  }
  reload_documents();
  std::optional<std::string> spec;
  if (report->spec) {
    spec = report->spec->rel_path;
  } else {
    const RepoScan scanned = scan::scan_repo(repo->path);
    for (const SpecDoc& doc : scanned.specs) {
      // An empty dir means the spec lies at the repository root. If the scan finds none there, no
      // document is opened.
      if (doc.dir.empty()) {
        spec = doc.rel_path;
        break;
      }
    }
  }
  if (spec) open_document(*spec);
  show_status(std::string(commands::SET_UP_DONE));
}

// Checks everything that could stop the move before touching the disk: both paths must resolve,
// the source must be a recognised folder, and the target must not exist.
void App::move_plans_folder() {
  if (!repo) return;
  if (!save_all_or_ask(commands::DropStep::MovePlans)) return;
  close_all_documents();
  auto source = util::join_repo_path(repo->path, "plans");
  if (!source) {
    warn(main_window, source.error().text);
    return;
  }
  auto target = util::join_repo_path(repo->path, ".plans");
  if (!target) {
    warn(main_window, target.error().text);
    return;
  }
  const RepoScan scanned = scan::scan_repo(repo->path);
  // The name alone isn't enough: the scan must also have marked the folder is_tavrel, so an
  // unrelated folder called plans is refused.
  const bool listed = std::any_of(scanned.folders.begin(), scanned.folders.end(),
                                  [](const TavrelFolder& f) { return f.rel_path == "plans" && f.is_tavrel; });
  if (!listed || !os::is_dir(*source)) {
    warn(main_window, commands::no_plans_folder_text("plans"));
    return;
  }
  if (os::exists(*target)) {
    warn(main_window, commands::target_exists_text(".plans"));
    return;
  }
  // Both names are reported before the rename, so the listing hears of them whether or not it
  // succeeds.
  note_written(*this, {"plans", ".plans"});
  if (auto moved = os::rename_replace(*source, *target); !moved) {
    warn(main_window, util::io_error_at(*source, moved.error()).text);
    return;
  }
  // The folder already has its new name here; this makes sure it opens there before success is
  // reported.
  if (auto opened = scan::open_tavrel_folder(repo->path, ".plans"); !opened) {
    warn(main_window, opened.error().text);
    return;
  }
  reload_documents();
  show_status(std::string(commands::PLANS_MOVED));
}

void App::open_spec() {
  if (!repo) return;
  const RepoScan scanned = scan::scan_repo(repo->path);
  if (scanned.specs.empty()) {
    // set_up_repo opens the root spec itself when there is one, so nothing is left to do after it.
    if (confirm(main_window, std::string(commands::NO_SPEC_QUESTION))) set_up_repo();
    return;
  }
  const auto at_root =
      std::find_if(scanned.specs.begin(), scanned.specs.end(), [](const SpecDoc& d) { return d.dir.empty(); });
  // Prefers the root's spec, else takes the first in scan order. front() is valid because the
  // empty case has returned above.
  open_document(at_root != scanned.specs.end() ? at_root->rel_path : scanned.specs.front().rel_path);
}
