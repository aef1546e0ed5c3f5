/*
 * Receives the main window's messages and routes them to App, which only one handler may hold at a
 * time. A message first gets the chance of an answer that needs no App; otherwise handle_message
 * leases App and dispatches, or defers the work if App is already held further up the stack. An
 * empty result means default processing, which runs after the lease has ended. The find dialog's
 * handle and the row of the last repository menu live in thread-local variables beside App, so
 * they can be read without a lease.
 */
#include "windows/src/shell/main_window.h"

#include <windowsx.h>

#include <commctrl.h>
#include <richedit.h>

#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/setup.h"
#include "windows/src/base/util.h"
#include "windows/src/browse/sidebar.h"
#include "windows/src/docs/test_seam.h"
#include "windows/src/settings/prefs.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/controls.h"
#include "windows/src/shell/pump.h"
#include "windows/src/shell/services.h"
#include "windows/src/shell/toolbar.h"
#include "windows/src/shell/window_rules.h"
#include "windows/src/theme/icons.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"

namespace shell {
namespace {

thread_local HWND FIND_DIALOG = nullptr;
// Set when the menu opens and kept afterwards, because the chosen command arrives later as a
// posted message. A negative value means no row.
thread_local int REPO_MENU_ROW = -1;

POINT menu_position(LPARAM lparam) {
  // A context menu opened from the keyboard carries -1 instead of a position, so the cursor's
  // position is used.
  if (lparam == -1) {
    POINT p{};
    ::GetCursorPos(&p);
    return p;
  }
  // Screen coordinates are negative on a monitor left of or above the primary one, so the sign has
  // to be kept.
  return {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
}

// The by argument says whether item is a command id or a position in the menu.
void enable(HMENU menu, UINT item, UINT by, bool on) {
  ::EnableMenuItem(menu, item, by | (on ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

HWND find_dialog() noexcept {
  return FIND_DIALOG;
}
void set_find_dialog(HWND dialog) noexcept {
  FIND_DIALOG = dialog;
}
int repo_menu_row() noexcept {
  return REPO_MENU_ROW;
}
void post_close(HWND window) {
  (void)util::post_message(window, WM_CLOSE, 0, 0);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  // This comes before the lease, so painting and control colours still work while a modal dialog's
  // handler holds App.
  if (auto answer = answer_without_app(message, wparam, lparam)) return *answer;
  std::optional<LRESULT> result;
  {
    app::AppLease lease = app::take_app();
    if (!lease) {
      // App is held by an outer handler whose call led here, so waiting would never end; layout
      // and pump work is retried by timer.
      defer(message);
      // The default answer to WM_CLOSE destroys the window: while a handler holds App (a
      // modal dialog, a message box) that would skip saving the documents and the window
      // preferences. The close is refused instead; the user closes again afterwards.
      if (message == WM_CLOSE) return 0;
    } else {
      result = dispatch(*lease, message, wparam, lparam);
    }
  }
  // App is free again here, so what the default processing sends may find it.
  return result ? *result : default_message(message, wparam, lparam);
}

std::optional<LRESULT> MainWindow::answer_without_app(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    case WM_ERASEBKGND: {
      RECT r{};
      ::GetClientRect(hwnd(), &r);
      theme::fill_rect(reinterpret_cast<HDC>(wparam), r, theme::colors().window);
      return 1;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      // Only custom drawing is answered here; other notifications need App and go on to dispatch.
      if (header == nullptr || header->code != NM_CUSTOMDRAW) return std::nullopt;
      if (header->idFrom == id::ITEM_LIST) return items::custom_draw(reinterpret_cast<NMLVCUSTOMDRAW*>(lparam));
      if (header->idFrom == id::TOOLBAR) {
        const LRESULT r = toolbar_custom_draw(reinterpret_cast<NMTBCUSTOMDRAW*>(lparam));
        // A result of -1 means the toolbar drawing gave no answer, so the message takes the normal
        // route.
        if (r != -1) return r;
      }
      return std::nullopt;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(
          theme::control_colors(message, reinterpret_cast<HDC>(wparam), theme::SurfaceKind::Window));
    default:
      return std::nullopt;
  }
}

void MainWindow::defer(UINT message) {
  // The flag records that a layout is owed, since the retry timer itself says nothing about why it
  // was started.
  if (message == WM_SIZE || message == WM_APP_LAYOUT) layout_pending() = true;
  // Setting the same timer again only restarts it, so many deferred messages share one retry. It
  // keeps firing until on_timer gets App and can stop it.
  if (message == WM_SIZE || message == WM_APP_LAYOUT || message == WM_APP_PUMP) {
    ::SetTimer(hwnd(), TIMER_PUMP_RETRY, 50, nullptr);
  }
}

// Returning a value ends the message there; returning nullopt passes it on to default processing
// once App is free.
std::optional<LRESULT> MainWindow::dispatch(App& app, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
    case WM_ACTIVATE:
    case WM_SETTINGCHANGE:
    case WM_GETMINMAXINFO:
    case WM_DPICHANGED:
      return on_frame(app, message, wparam, lparam);
    case WM_CLOSE:
      on_close(app);
      return 0;
    case WM_NOTIFY:
      return on_notify(app, reinterpret_cast<NMHDR*>(lparam));
    case WM_CONTEXTMENU:
      return on_context_menu(app, reinterpret_cast<HWND>(wparam), lparam);
    case WM_COMMAND:
      app.on_command(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_TIMER:
      on_timer(app, wparam);
      return 0;
    case WM_INITMENUPOPUP:
      on_init_menu_popup(app);
      // The menu is only brought up to date here, so default processing still follows.
      return std::nullopt;
    case WM_APP_PUMP:
      app.on_app_event();
      return 0;
    case WM_APP_LAYOUT:
      app.layout();
      return 0;
    case WM_APP_AI_SETTINGS:
      app.on_settings_changed();
      return 0;
    case WM_COPYDATA:
      if (docs::on_test_copy_data(app, reinterpret_cast<const COPYDATASTRUCT*>(lparam))) return TRUE;
      return std::nullopt;
    default:
      // The find message's number is known only at run time, so it cannot be a case label. The
      // test against 0 keeps WM_NULL from matching before the number is set.
      if (app.find.message != 0 && message == app.find.message) {
        on_find_message(app);
        return 0;
      }
      return std::nullopt;
  }
}

std::optional<LRESULT> MainWindow::on_frame(App& app, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      app.layout();
      return 0;
    case WM_ACTIVATE:
      // The editor gets the focus only if its page is showing and no window of this thread has it,
      // so a field in use is left alone.
      if (LOWORD(wparam) != WA_INACTIVE && app.documents.current_document() != nullptr &&
          !app.documents.attachments_shown && ::IsWindowVisible(app.documents.editor) && ::GetFocus() == nullptr) {
        util::set_focus(app.documents.editor);
      }
      return std::nullopt;
    case WM_SETTINGCHANGE: {
      std::optional<std::u16string_view> text;
      // The lparam may be null; otherwise it points to the name of the setting that changed.
      if (lparam != 0) text = std::u16string_view(reinterpret_cast<const char16_t*>(lparam));
      if (is_color_mode_change(text)) {
        const bool dark = theme::system_uses_dark_mode();
        // The system can announce one change several times, so the costly restyling runs only when
        // the mode really differs.
        if (dark != theme::is_dark()) {
          const UINT dpi = ::GetDpiForWindow(hwnd());
          // The new theme must be in place first, because the steps after it read its colours,
          // fonts and DPI.
          theme::set_theme(dpi == 0 ? 96 : dpi, dark);
          theme::apply_window_frame(hwnd(), dark);
          app.apply_theme();
          app.layout();
        }
      }
      return std::nullopt;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // The smallest window is 900 by 560 at 96 dpi, which becomes 1350 by 840 at 144 dpi.
      info->ptMinTrackSize = {theme::scale(900), theme::scale(560)};
      return 0;
    }
    case WM_DPICHANGED: {
      // Set before the window is resized, so that sizes computed from here on use the new DPI.
      theme::set_theme(HIWORD(wparam), theme::is_dark());
      if (const auto* r = reinterpret_cast<const RECT*>(lparam)) {
        ::SetWindowPos(hwnd(), nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
      }
      app.apply_theme();
      // The WM_SIZE caused by SetWindowPos finds App leased and is deferred, so the layout is done
      // directly here.
      app.layout();
      return 0;
    }
    default:
      return std::nullopt;
  }
}

// Saves the documents first, and only then saves the preferences and stops the background work.
// The user can still cancel at the question, so nothing may be shut down before it.
void MainWindow::on_close(App& app) {
  // A document that couldn't be saved keeps its edits only while the window stays:
  // ask before they go with it.
  if (auto question = close_question(app.save_all_documents())) {
    // No is the default button, and any answer but Yes keeps the window open.
    if (util::message_box(hwnd(), *question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return;
  }
  // A UI test run leaves the stored preferences untouched.
  if (!app.ui_test) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (::GetWindowPlacement(hwnd(), &placement)) {
      // This is the restored rectangle even while the window is maximized, so un-maximizing after
      // the next start has a sensible size to return to.
      const RECT& r = placement.rcNormalPosition;
      app.prefs.window = Prefs::WindowRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
      app.prefs.maximized = placement.showCmd == SW_SHOWMAXIMIZED;
    }
    prefs::save(app.prefs);
  }
  if (app.assistant.engine) app.assistant.engine->stop_run();
  // The member is emptied before the watcher is stopped, so App no longer holds a handle to a
  // watcher that is going away.
  if (watch::RepoWatcher watcher = std::exchange(app.watcher, nullptr)) watch::stop_watcher(watcher);
  // The preview is closed while its host window still exists, then the references are dropped.
  if (app.preview.controller) {
    webview::close(*app.preview.controller);
    app.preview.controller.reset();
    app.preview.view.reset();
  }
  ::DestroyWindow(hwnd());
}

// Routes by control id, and each case takes only the codes it knows; the rest get default
// processing.
std::optional<LRESULT> MainWindow::on_notify(App& app, NMHDR* header) {
  if (header == nullptr) return std::nullopt;
  const UINT code = header->code;
  // Links can be activated by mouse or with Enter.
  const bool link_click = code == NM_CLICK || code == NM_RETURN;
  switch (header->idFrom) {
    case id::TOOLBAR:
      if (code != TBN_DROPDOWN) return std::nullopt;
      app.on_command(1400, 0, nullptr);
      return 0;
    case id::SIDEBAR_TABS:
      if (code != TCN_SELCHANGE) return std::nullopt;
      app.on_sidebar_tab_changed();
      return 0;
    case id::FOLDER_TREE:
      return app.show_folder_menu(code, header);
    case id::ITEM_LIST:
      return app.on_item_list_notify(code, header);
    case id::DOCUMENT_TABS: {
      if (code != TCN_SELCHANGE) return std::nullopt;
      const auto index = ::SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0);
      // The index is -1 when no tab is selected, which must not be cast to an unsigned position.
      if (index >= 0) app.select_document(static_cast<std::size_t>(index));
      return 0;
    }
    case id::PAGE_TABS:
      if (code != TCN_SELCHANGE) return std::nullopt;
      // Tab 1 is the attachments page; any other index shows the editor's page.
      app.show_attachments_page(::SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0) == 1);
      return 0;
    case id::WEBVIEW_MISSING:
      if (!link_click) return std::nullopt;
      util::shell_open(WEBVIEW2_DOWNLOAD_URL);
      return 0;
    case id::ATTACHMENT_LIST:
      return app.on_attachment_list_notify(code, header);
    case id::ERROR_LINK:
    case id::NO_KEY_LINK:
      if (!link_click) return std::nullopt;
      app.on_link_click(static_cast<int>(header->idFrom), header);
      return 0;
    default:
      return std::nullopt;
  }
}

std::optional<LRESULT> MainWindow::on_context_menu(App& app, HWND target, LPARAM position) {
  const POINT p = menu_position(position);
  if (target != nullptr && (target == app.sidebar.favorites || target == app.sidebar.recents)) {
    // The list box is asked in its own client coordinates, while the popup menu below still needs
    // the screen position in p.
    POINT local = p;
    ::ScreenToClient(target, &local);
    const auto hit =
        static_cast<std::uintptr_t>(::SendMessageW(target, LB_ITEMFROMPOINT, 0, MAKELPARAM(local.x, local.y)));
    // Stored before the menu opens, so the handler of the posted command can tell which row was
    // meant.
    REPO_MENU_ROW = repo_menu_row(hit);
    HMENU menu = sidebar::repo_list_menu(app, target == app.sidebar.favorites, REPO_MENU_ROW >= 0);
    // Posted, so the command runs later with App free.
    if (const std::uint16_t chosen = menus::track_popup_menu(menu, hwnd(), p.x, p.y); chosen != 0) {
      (void)util::post_message(hwnd(), WM_COMMAND, chosen, 0);
    }
    return 0;
  }
  if (target != nullptr && target == app.item_list.list) {
    app.show_item_menu(p.x, p.y);
    return 0;
  }
  if (target != nullptr && target == app.attachments.list) {
    app.show_attachment_menu(p.x, p.y);
    return 0;
  }
  return std::nullopt;
}

void MainWindow::on_timer(App& app, UINT_PTR timer) {
  const auto rule = timer_rule(timer);
  if (!rule) return;
  // Stopped before the work runs, because the work may start the same timer again, as highlighting
  // does.
  if (rule->one_shot) ::KillTimer(hwnd(), timer);
  switch (timer) {
    case TIMER_HIGHLIGHT:
      // Recolouring goes in steps of at most a frame; what remains follows at once.
      if (app.documents.current_document() != nullptr && editor::highlight_step(app.documents.editor)) {
        ::SetTimer(hwnd(), TIMER_HIGHLIGHT, USER_TIMER_MINIMUM, nullptr);
      }
      break;
    case TIMER_PREVIEW:
      app.render_preview();
      break;
    case TIMER_AUTOSAVE:
      app.save_current_document();
      break;
    case TIMER_ASSISTANT_POLL:
      app.poll_assistant();
      break;
    case TIMER_PUMP_RETRY:
      app.on_app_event();
      break;
    case TIMER_SCROLL_SYNC:
      app.sync_preview_scroll();
      break;
    case TIMER_STATUS:
      util::set_window_text(app.status_bar.message, "Ready");
      break;
    default:
      break;
  }
}

// Recomputes the menu state whenever a popup is about to open, so menus need no update when a
// document, the selection or the view changes.
void MainWindow::on_init_menu_popup(App& app) {
  MenuStateInput in;
  in.repo_open = app.repo != nullptr;
  if (app.repo) {
    in.legacy_plans = setup::uses_legacy_plans_folder(app.repo->path);
    in.repo_in_favorites = prefs::contains_path(app.prefs.favorites, os::path_to_display_string(app.repo->path));
  }
  in.document = app.current_document_kind();
  if (const OpenDocument* doc = app.documents.current_document(); doc != nullptr && doc->item) {
    in.item_type = doc->item->item_type;
  }
  const std::vector<Item> targets = app.target_items();
  in.target_items = targets.size();
  in.targets_include_bug =
      std::any_of(targets.begin(), targets.end(), [](const Item& i) { return i.item_type == ItemType::Bug; });
  in.view = app.view;
  in.filter = app.filter;
  in.assistant_visible = app.prefs.assistant_visible;
  const MenuState state = menu_state(in);

  HMENU bar = app.menu_bar;
  for (const auto& e : state.enabled) enable(bar, e.id, MF_BYCOMMAND, e.on);
  for (const auto& c : state.checked) icons::check_menu_item(bar, c.id, c.on);

  // The Item menu is found by position 3 and its Status entry by position 8, so inserting entries
  // before them means changing these numbers.
  HMENU item_menu = ::GetSubMenu(bar, 3);
  if (item_menu == nullptr) return;
  ::DeleteMenu(item_menu, 8, MF_BYPOSITION);  // destroys the old Status submenu
  // The submenu is rebuilt because its entries depend on the item type. Inserting at 8 again
  // pushes the following entry back to 9, and the menu now owns the new submenu.
  HMENU status = menus::status_submenu(state.status_type);
  ::InsertMenuW(item_menu, 8, MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(status), L"&Status");
  enable(item_menu, 8, MF_BYPOSITION, state.status_and_priority_enabled);
  enable(item_menu, 9, MF_BYPOSITION, state.status_and_priority_enabled);
}

void MainWindow::on_find_message(App& app) {
  FindState& find = app.find;
  HWND editor_window = app.documents.editor;
  const std::string replacement = util::wide_to_string(find.replace_text.data(), find.replace_text.size());
  switch (find_action(find.record.Flags)) {
    case FindAction::DialogTerm:
      // The dialog is closing, so its handle is cleared here and the copy at the end of the
      // function follows.
      find.dialog = nullptr;
      break;
    case FindAction::ReplaceAll: {
      // Moves the caret to the start, so that the whole text is searched and not just what follows
      // the selection.
      CHARRANGE start{0, 0};
      ::SendMessageW(editor_window, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
      int replaced = 0;
      // The limit ends the loop even if replacements keep producing new matches.
      while (replaced < REPLACE_ALL_LIMIT &&
             editor::find_next(find.record, find.find_text.data(), editor_window, true)) {
        editor::replace_selection(editor_window, replacement, true);
        ++replaced;
      }
      // Marked once after the loop, and only if the text has changed.
      if (replaced > 0) app.mark_dirty();
      break;
    }
    case FindAction::Replace: {
      CHARRANGE selection{};
      ::SendMessageW(editor_window, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
      // An empty selection means that no match has been picked yet, so this press only finds the
      // next one.
      const bool replaced = selection.cpMin != selection.cpMax;
      if (replaced) editor::replace_selection(editor_window, replacement, true);
      (void)editor::find_next(find.record, find.find_text.data(), editor_window, true);
      if (replaced) app.mark_dirty();
      break;
    }
    case FindAction::FindNext:
      (void)editor::find_next(find.record, find.find_text.data(), editor_window, (find.record.Flags & FR_DOWN) != 0);
      break;
    case FindAction::None:
      break;
  }
  // Keeps the thread-local copy equal to App's handle after each find message.
  FIND_DIALOG = find.dialog;
}

}  // namespace shell
