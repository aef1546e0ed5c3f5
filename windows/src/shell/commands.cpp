// The command dispatcher: every WM_COMMAND of the main window, the toolbar's New
// drop-down and the commands typed in a web view arrive here. The control
// notifications are answered first; any other id counts only from a menu, an
// accelerator, a web view's key or the toolbar, and then the command table decides
// (commands/command_rules.h). Handlers report their own refusals and failures.
#include <windows.h>

#include <commctrl.h>

#include "core/src/os/os.h"
#include "core/src/repo/load.h"
#include "core/src/repo/status.h"
#include "core/src/repo/vocabulary.h"
#include "windows/src/base/commands.h"
#include "windows/src/base/dialogs.h"
#include "windows/src/base/util.h"
#include "windows/src/commands/command_rules.h"
#include "windows/src/settings/prefs.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/controls.h"
#include "windows/src/shell/main_window.h"
#include "windows/src/shell/services.h"
#include "windows/src/shell/window_rules.h"
#include "windows/src/theme/menus.h"

namespace {

using commands::Handler;
using commands::Notice;

// The open repository's path in display form, the form in which favorites are stored too, so that
// it can be compared with list entries; nullopt when none is open.
std::optional<std::string> open_key(const App& app) {
  if (!app.repo) return std::nullopt;
  return os::path_to_display_string(app.repo->path);
}

// Opens the New menu under its toolbar button. The choice goes back through on_command with code 0
// and no control, as a menu choice does, so it passes the same table lookup and condition check as
// any other command.
void new_drop_down(App& app) {
  RECT button{};
  ::SendMessageW(app.toolbar.toolbar, TB_GETRECT, commands::NEW_ITEM, reinterpret_cast<LPARAM>(&button));
  // TB_GETRECT answers in the toolbar's client coordinates, while a popup menu is placed in screen
  // coordinates, hence the conversion of the lower left corner.
  POINT corner{button.left, button.bottom};
  ::ClientToScreen(app.toolbar.toolbar, &corner);
  // Zero means that nothing was chosen.
  if (const std::uint16_t chosen =
          menus::track_popup_menu(menus::new_item_submenu(), app.main_window, corner.x, corner.y)) {
    app.on_command(chosen, 0, nullptr);
  }
}

// Answers a notification from one of the window's own controls. These bypass the command table and
// its conditions, so a case that needs a selection or a document tests for it here.
void on_notice(App& app, Notice notice, std::uint16_t id, std::uint16_t code, HWND control) {
  using shell::Banner;
  switch (notice) {
    case Notice::BannerAction:
      // One button serves three kinds of banner, so the kind on show at the moment of the click
      // decides what it does.
      switch (app.banner.kind) {
        case Banner::Kind::SetUp:
          app.set_up_repo();
          break;
        case Banner::Kind::MovePlans:
          app.move_plans_folder();
          break;
        case Banner::Kind::WebView2Missing:
          util::shell_open(shell::WEBVIEW2_DOWNLOAD_URL);
          break;
        case Banner::Kind::None:
        case Banner::Kind::Message:
          break;
      }
      return;
    case Notice::BannerDismiss:
      // A Message is cleared through set_banner. The other kinds are only blanked in place, which
      // is why the layout has to be refreshed here.
      if (app.banner.kind == Banner::Kind::Message) {
        app.set_banner(std::nullopt);
      } else {
        app.banner = {};
        app.layout();
      }
      return;
    case Notice::RepoListSelect: {
      HWND list = id == shell::id::FAVORITES ? app.sidebar.favorites : app.sidebar.recents;
      // A copy, because opening a repository changes the recents while the choice is still being
      // handled.
      const std::vector<std::string> entries = id == shell::id::FAVORITES ? app.prefs.favorites : app.prefs.recents;
      const auto row = static_cast<long>(::SendMessageW(list, LB_GETCURSEL, 0, 0));
      const std::optional<std::string> key = open_key(app);
      // open only views the characters of key, so key has to stay alive until repo_list_choice has
      // returned.
      std::optional<std::string_view> open;
      if (key) open = *key;
      if (auto chosen = commands::repo_list_choice(entries, row, open)) app.open_repository(*chosen);
      return;
    }
    case Notice::ItemFilterSelect: {
      const auto selected = ::SendMessageW(app.item_list.filter, CB_GETCURSEL, 0, 0);
      // The positions follow the order in which create_item_list fills the box: 0 all, 1 open, 2
      // done. No selection gives -1 and falls to All.
      app.set_item_filter(selected == 1 ? ItemFilter::Open : selected == 2 ? ItemFilter::Done : ItemFilter::All);
      return;
    }
    case Notice::EditorChange:
      app.mark_dirty();
      return;
    // Setting a timer that is already running restarts it, so a burst of scroll notices leads to
    // one timer message, 80 ms after the last of them.
    case Notice::EditorScroll:
      ::SetTimer(app.main_window, TIMER_SCROLL_SYNC, 80, nullptr);
      return;
    case Notice::Ignore:
      return;
    case Notice::AttachByType:
      app.attach_by_type(id);
      return;
    case Notice::DocumentStatus: {
      const auto index = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
      const OpenDocument* doc = app.documents.current_document();
      // The index is negative when nothing is selected. An item type is needed as well, because
      // the list of status words depends on it.
      if (index < 0 || doc == nullptr || !doc->item || !doc->item->item_type) return;
      const auto words = status::item_statuses(*doc->item->item_type);
      // The box position is used as an index into the words for this type, so the box must have
      // been filled in the same order.
      if (static_cast<std::size_t>(index) < words.size()) app.set_document_status(std::string(words[index]));
      return;
    }
    case Notice::DocumentPriority: {
      const auto index = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
      // The same list fills the box in create_document_panel, so position 2 in the box is words[2]
      // here.
      const std::vector<std::string> words = items::default_priorities();
      if (index >= 0 && static_cast<std::size_t>(index) < words.size()) app.set_document_priority(words[index]);
      return;
    }
    case Notice::ComposerChange:
      assistant::update_composer_scrollbar(app.assistant.composer);
      ::InvalidateRect(app.assistant.composer, nullptr, TRUE);
      return;
    case Notice::AssistantCommand:
      app.on_assistant_command(id, code);
      return;
    case Notice::AttachmentCommand:
      app.on_attachment_command(id);
      return;
  }
}

// Carries out one row of the command table. on_command has tested the row's condition before this
// call, and several cases rely on that: they dereference the repository or the current document,
// or index the recents, without a test of their own. A new row with such a case needs a condition
// that covers it.
void run(App& app, Handler handler, std::uint16_t id) {
  using shell::ViewMode;
  switch (handler) {
    case Handler::OpenRepository:
      app.open_folder_picker();
      return;
    case Handler::Save:
      (void)app.save_current_document();
      return;
    case Handler::CloseTab:
      app.close_document(*app.documents.current);
      return;
    case Handler::Settings:
      app.show_settings();
      return;
    case Handler::Exit:
      shell::post_close(app.main_window);
      return;
    case Handler::AddToFavorites:
      // The list in memory changes first, then it is saved, and then the sidebar lists are
      // refilled from it.
      prefs::push_front_unique(app.prefs.favorites, os::path_to_display_string(app.repo->path));
      app.save_prefs();
      app.fill_repo_lists();
      return;
    case Handler::Refresh:
      if (app.item_source) app.item_source->forget();  // Refresh reads everything again
      app.reload_documents();
      return;
    case Handler::ShowRepositoryInExplorer:
      util::shell_open(os::path_to_display_string(app.repo->path));
      return;
    case Handler::OpenRecent: {
      // The offset from the first id is the position in the list: RECENT_FIRST + 2 opens
      // recents[2]. The condition must have kept the id within the list's length.
      const std::string path = app.prefs.recents[id - commands::RECENT_FIRST];  // a copy: opening changes the list
      app.open_repository(path);
      return;
    }
    case Handler::Edit:
      app.on_edit_command(id);
      return;
    case Handler::ViewSource:
      app.set_view_mode(ViewMode::Source);
      return;
    case Handler::ViewSplit:
      app.set_view_mode(ViewMode::Split);
      return;
    case Handler::ViewPreview:
      app.set_view_mode(ViewMode::Preview);
      return;
    case Handler::TogglePreview:
      // Turning Preview off leads to Source, even if Split was the view before it. The Split
      // toggle below works the same way.
      app.set_view_mode(app.view == ViewMode::Preview ? ViewMode::Source : ViewMode::Preview);
      return;
    case Handler::ToggleSplit:
      app.set_view_mode(app.view == ViewMode::Split ? ViewMode::Source : ViewMode::Split);
      return;
    case Handler::HideDone:
      // From Done this goes to Open first; only a second use returns to All.
      app.set_item_filter(app.filter == ItemFilter::Open ? ItemFilter::All : ItemFilter::Open);
      return;
    case Handler::FilterAll:
      app.set_item_filter(ItemFilter::All);
      return;
    case Handler::FilterOpen:
      app.set_item_filter(ItemFilter::Open);
      return;
    case Handler::FilterDone:
      app.set_item_filter(ItemFilter::Done);
      return;
    case Handler::ToggleAssistant:
      // The flag is flipped first because the later steps depend on it. Focus moves last, after
      // the layout and the toolbar have been brought up to date, and only when the panel was
      // turned on.
      app.prefs.assistant_visible = !app.prefs.assistant_visible;
      if (app.prefs.assistant_visible) app.update_key_state();
      app.layout();
      app.update_toolbar();
      if (app.prefs.assistant_visible) util::set_focus(app.assistant.composer);
      return;
    case Handler::ShowAttachments:
      app.show_attachments_page(true);
      return;
    case Handler::ShowDocument:
      app.show_attachments_page(false);
      return;
    case Handler::NewDropDown:
      new_drop_down(app);
      return;
    case Handler::NewFeature:
      app.new_item(ItemType::Feature);
      return;
    case Handler::NewBug:
      app.new_item(ItemType::Bug);
      return;
    case Handler::NewTask:
      app.new_item(ItemType::Task);
      return;
    case Handler::Approve:
      app.set_approval(true);
      return;
    case Handler::Revoke:
      app.set_approval(false);
      return;
    case Handler::MarkVerified:
      app.mark_verified();
      return;
    case Handler::OpenSpec:
      app.open_spec();
      return;
    case Handler::ShowInExplorer:
      // The document's path is relative to the repository; if it can't be resolved to an absolute
      // one, nothing is revealed.
      if (auto file = load::absolute_repo_path(app.repo->path, app.documents.current_document()->path)) {
        util::reveal_in_shell(*file);
      }
      return;
    case Handler::RenumberDuplicates:
      app.renumber_duplicates();
      return;
    case Handler::CompleteWithAi:
      app.complete_with_ai();
      return;
    case Handler::CheckProgress:
      app.check_progress();
      return;
    case Handler::CheckFolder:
      app.check_folder();
      return;
    case Handler::OpenSelectedItem:
      app.open_selected_item();
      return;
    case Handler::ExpandSpec:
      app.expand_spec();
      return;
    case Handler::SetStatus:
      // Passes a zero-based position, not the command id: STATUS_FIRST + 1 arrives as 1.
      // Priorities below are handed over in the same way.
      app.set_status(id - commands::STATUS_FIRST);
      return;
    case Handler::SetPriority:
      app.set_priority(id - commands::PRIORITY_FIRST);
      return;
    case Handler::SetUp:
      app.set_up_repo();
      return;
    case Handler::MovePlans:
      app.move_plans_folder();
      return;
    case Handler::RepoListCommand:
      app.on_repo_list_command(id);
      return;
    case Handler::Licenses:
      dialogs::show_licenses(app.main_window);
      return;
    case Handler::About:
      util::message_box(app.main_window, shell::about_text(), MB_ICONINFORMATION);
      return;
    case Handler::ApproveToggle:
      // One command for both directions: the items it would act on decide whether this use
      // approves or revokes.
      app.set_approval(commands::approve_toggle_approves(app.target_items()));
      return;
  }
}

}  // namespace

// The single way in for commands. A control notification is answered at once and ends here;
// otherwise the source, the table row and the row's condition are tested in turn, and the first
// that fails drops the command silently.
void App::on_command(std::uint16_t id, std::uint16_t code, HWND control) {
  if (const auto notice = commands::control_notification(id, code)) {
    on_notice(*this, *notice, id, code, control);
    return;
  }
  // A null control means a menu, an accelerator or a call from code such as new_drop_down. The
  // toolbar is the one control singled out, because its buttons send command ids.
  if (!commands::command_source_ok(control != nullptr, control != nullptr && control == toolbar.toolbar)) return;
  const auto row = commands::command_row(id);
  if (!row) return;
  // The state is gathered anew for each command, so a condition never sees an outdated document,
  // repository or list length.
  commands::ConditionInput in;
  in.document_current = documents.current_document() != nullptr;
  in.repo_open = repo != nullptr;
  in.recents = prefs.recents.size();
  if (!commands::condition_met(row->condition, id, in)) return;
  run(*this, row->handler, id);
}
