// The interim command dispatcher: the commands that belong to the window itself
// (the banner's buttons, Exit, About, the licences, the views, the item filter, the
// assistant panel's toggle and the New drop-down). The item, document and repository
// commands arrive with the dispatcher's own module.
#include <windows.h>

#include <commctrl.h>

#include "core/src/os/os.h"
#include "windows/src/base/dialogs.h"
#include "windows/src/base/util.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/controls.h"
#include "windows/src/shell/main_window.h"
#include "windows/src/shell/window_rules.h"
#include "windows/src/theme/menus.h"

namespace {

constexpr std::string_view VIEW_WORDS[] = {"source", "split", "preview"};

void set_view(App& app, shell::ViewMode view) {
  app.view = view;
  app.prefs.view = std::string(VIEW_WORDS[static_cast<int>(view)]);
  app.update_toolbar();
  app.layout_document_page();
}

void set_filter(App& app, ItemFilter filter) {
  app.filter = filter;
  app.update_toolbar();
}

void new_drop_down(App& app) {
  RECT button{};
  ::SendMessageW(app.toolbar.toolbar, TB_GETRECT, 1400, reinterpret_cast<LPARAM>(&button));
  ::MapWindowPoints(app.toolbar.toolbar, nullptr, reinterpret_cast<POINT*>(&button), 2);
  if (const std::uint16_t chosen =
          menus::track_popup_menu(menus::new_item_submenu(), app.main_window, button.left, button.bottom)) {
    app.on_command(chosen, 0, nullptr);
  }
}

}  // namespace

void App::on_command(std::uint16_t id, std::uint16_t code, HWND control) {
  using shell::Banner;
  if (id == shell::id::BANNER_ACTION && code == BN_CLICKED) {
    if (banner.kind == Banner::Kind::WebView2Missing) util::shell_open(shell::WEBVIEW2_DOWNLOAD_URL);
    return;
  }
  if (id == shell::id::BANNER_DISMISS && code == BN_CLICKED) {
    if (banner.kind == Banner::Kind::Message) {
      set_banner(std::nullopt);
    } else {
      banner = {};
      layout();
    }
    return;
  }
  // The documents area's own controls: the editor's notifications and the header's lists.
  if (control != nullptr && control == documents.editor) {
    if (code == EN_CHANGE) mark_dirty();
    if (code == EN_VSCROLL) ::SetTimer(main_window, TIMER_SCROLL_SYNC, 80, nullptr);
    return;
  }
  // Everything else counts only from a menu, an accelerator, a web view's key or the toolbar.
  if (control != nullptr && control != toolbar.toolbar) return;

  switch (id) {
    case 1005:
      shell::post_close(main_window);
      return;
    case 1301:
      set_view(*this, shell::ViewMode::Source);
      return;
    case 1302:
      set_view(*this, shell::ViewMode::Split);
      return;
    case 1303:
      set_view(*this, shell::ViewMode::Preview);
      return;
    case 1304:
      set_view(*this, view == shell::ViewMode::Preview ? shell::ViewMode::Source : shell::ViewMode::Preview);
      return;
    case 1305:
      set_view(*this, view == shell::ViewMode::Split ? shell::ViewMode::Source : shell::ViewMode::Split);
      return;
    case 1306:
      set_filter(*this, filter == ItemFilter::Open ? ItemFilter::All : ItemFilter::Open);
      return;
    case 1307:
    case 1308:
    case 1309:
      set_filter(*this, static_cast<ItemFilter::Value>(id - 1307));
      return;
    case 1310:
      prefs.assistant_visible = !prefs.assistant_visible;
      if (prefs.assistant_visible) update_key_state();
      layout();
      update_toolbar();
      return;
    case 1400:
      new_drop_down(*this);
      return;
    case 1601:
      dialogs::show_licenses(main_window);
      return;
    case 1602:
      util::message_box(main_window, shell::about_text(), MB_ICONINFORMATION);
      return;
    default:
      if (id >= 1100 && id <= 1109 && static_cast<std::size_t>(id - 1100) < prefs.recents.size()) {
        const std::string path = prefs.recents[id - 1100];
        open_repository(path);
      }
      return;
  }
}
