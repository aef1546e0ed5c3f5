// App::layout, the banner and the toolbar's states: the arithmetic lives in
// layout_math, banner and menu_state; this file reads the window's state and moves,
// shows and hides the controls.
#include <windows.h>

#include <commctrl.h>

#include "core/src/repo/scan.h"
#include "core/src/repo/setup.h"
#include "core/src/repo/vocabulary.h"
#include "windows/src/base/util.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/layout_math.h"
#include "windows/src/shell/services.h"
#include "windows/src/shell/tables.h"
#include "windows/src/theme/icons.h"
#include "windows/src/theme/theme.h"

namespace {

void place(HWND window, const shell::Rect& r) {
  util::move_window(window, r.x, r.y, r.width, r.height);
}

// Ignores a null handle and calls ShowWindow only when the visibility differs. SW_SHOWNA shows the
// window without activating it, so a layout pass does not take the focus from what the user is
// typing in.
void show(HWND window, bool visible) {
  if (window == nullptr) return;
  if ((::IsWindowVisible(window) != FALSE) != visible) ::ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
}

int widest_ai_caption(HFONT font) {
  int widest = 0;
  for (const auto& a : shell::item_ai_actions())
    widest = std::max(widest, util::text_width(std::string(a.label), font));
  return widest;
}

}  // namespace

// Collects the window's state into a FrameInput, lets layout_frame do the arithmetic, then applies
// the rectangles. Rectangles inside a panel are relative to that panel, not to the main window.
// The assistant and the document page arrange their own insides last, after their panels have been
// placed.
void App::layout() {
  const RECT client = util::client_rect(main_window);
  const int W = client.right - client.left;
  const int H = client.bottom - client.top;
  // A minimized window has an empty client area; the controls then keep their last positions.
  if (W <= 0 || H <= 0) return;
  const std::uint32_t dpi = theme::dpi();

  shell::FrameInput in;
  in.width = W;
  in.height = H;
  in.dpi = dpi;
  // The rebar is asked for its real height; an answer of 0 makes layout_frame use its default.
  in.rebar_bar_height = static_cast<int>(::SendMessageW(toolbar.rebar, RB_GETBARHEIGHT, 0, 0));
  in.banner_shown = banner.kind != shell::Banner::Kind::None;
  in.banner_action = shell::banner_has_action(banner.kind);
  in.sidebar_width = prefs.sidebar_width;
  in.list_width = prefs.list_width;
  in.assistant_width = prefs.assistant_width;
  in.assistant_visible = prefs.assistant_visible;
  const shell::FrameLayout l = shell::layout_frame(in);

  place(toolbar.rebar, l.rebar);
  // The panel is shown before its button is handled, because IsWindowVisible, which show() relies
  // on, reports a child of a hidden panel as hidden.
  show(banner_controls.panel, l.banner_shown);
  if (l.banner_shown) {
    place(banner_controls.panel, l.banner);
    place(banner_controls.text, l.banner_text);
    show(banner_controls.action, l.banner_action_shown);
    place(banner_controls.action, l.banner_action);
    place(banner_controls.dismiss, l.banner_dismiss);
  }
  place(status_bar.panel, l.status_bar);
  place(status_bar.message, l.status_message);
  place(status_bar.preview_status, l.preview_status);
  place(status_bar.item_count, l.item_count);

  place(sidebar.panel, l.sidebar);
  const shell::SidebarLayout side = shell::layout_sidebar(l.sidebar.width, l.sidebar.height, dpi);
  place(sidebar.tabs, side.tabs);
  // The three lists share one rectangle and all of them are moved, so switching tabs needs no new
  // layout. Which one is visible is not decided here.
  for (HWND list : {sidebar.tree, sidebar.favorites, sidebar.recents}) place(list, side.list);

  place(splitters[0], l.splitter_190);
  place(item_list.panel, l.items);
  // The captions are measured in the current UI font, so the choice between captions and icons
  // follows a change of theme font or DPI.
  const shell::ItemsPanelLayout items =
      shell::layout_items_panel({l.items.width, l.items.height, dpi, icons::icon_face().has_value(),
                                 widest_ai_caption(theme::current().ui.get())});
  const auto actions = shell::item_ai_actions();
  // The index is shared by the actions, the button handles and the three rectangles in
  // items.buttons, so item_ai_actions must keep their order and not return more than three.
  for (std::size_t i = 0; i < actions.size(); ++i) {
    util::set_button_text(item_list.ai_buttons[i], items.icons_only ? std::string() : std::string(actions[i].label));
    place(item_list.ai_buttons[i], items.buttons[i]);
  }
  place(item_list.divider, items.divider);
  place(item_list.show_label, items.label);
  place(item_list.filter, items.filter);
  place(item_list.list, items.list);

  place(splitters[1], l.splitter_191);
  place(documents.panel, l.document);
  // With the assistant hidden its rectangles stay zero, so the splitter and the panel are only
  // hidden and not moved.
  show(splitters[2], l.assistant_shown);
  show(assistant.panel, l.assistant_shown);
  if (l.assistant_shown) {
    place(splitters[2], l.splitter_192);
    place(assistant.panel, l.assistant);
    layout_assistant();
  }
  layout_document_page();
}

// Gathers the facts, lets choose_banner pick one banner, and updates the text and the action
// button. The texts are refreshed on each call, but the whole window is laid out again only if
// banner_changed says so.
void App::update_banner() {
  shell::BannerInput in;
  if (repo) {
    in.repo_open = true;
    const NewItemTarget target = setup::new_item_target(repo->path, std::nullopt, ItemType::Feature);
    // Either sign is enough: no spec file is found, or the target for a new feature comes back as
    // defaulted.
    in.needs_set_up = !scan::find_spec_md(repo->path).has_value() || target.defaulted;
    in.legacy_plans = setup::uses_legacy_plans_folder(repo->path);
  }
  in.webview_unavailable = webview::runtime_state() == webview::RuntimeState::Unavailable;
  in.message = banner_message;
  const shell::Banner next = shell::choose_banner(in);

  util::set_window_text_if_changed(banner_controls.text, shell::banner_text(next));
  if (shell::banner_has_action(next.kind)) {
    const std::string caption(shell::banner_action_caption(next.kind));
    util::set_window_text_if_changed(banner_controls.action, caption);
    // The accessible name follows the caption, while the AutomationId stays the same for every
    // action.
    util::set_accessible_name(banner_controls.action, caption, "BannerAction");
  }
  // The comparison needs the old banner, and layout() reads the new one from the member, so the
  // order is compare, store, lay out.
  const bool changed = shell::banner_changed(banner, next);
  banner = next;
  if (changed) layout();
}

void App::set_banner(std::optional<std::string> message) {
  banner_message = std::move(message);
  update_banner();
}

// Derives the toolbar's state from App and writes only what differs from the controls, which
// spares needless repainting when it is called often.
void App::update_toolbar() {
  shell::ToolbarInput in;
  in.repo_open = repo != nullptr;
  in.document = current_document_kind();
  if (const OpenDocument* doc = documents.current_document(); doc != nullptr && doc->item) {
    // Only an explicit Yes counts as approved; the other values are treated alike.
    in.item_approved = doc->item->approved == TriState::Yes;
  }
  in.selected_rows = static_cast<std::size_t>(::SendMessageW(item_list.list, LVM_GETSELECTEDCOUNT, 0, 0));
  in.view = view;
  in.filter = filter;
  in.assistant_visible = prefs.assistant_visible;
  const shell::ToolbarState state = shell::toolbar_state(in);
  for (const auto& b : state.buttons) {
    // The flags replace the button's whole state: enabled and checked gives 4 | 1 = 5, and a
    // disabled, unchecked button gives 0.
    const LPARAM flags = (b.enabled ? TBSTATE_ENABLED : 0) | (b.checked ? TBSTATE_CHECKED : 0);
    if (::SendMessageW(toolbar.toolbar, TB_GETSTATE, b.id, 0) != flags) {
      ::SendMessageW(toolbar.toolbar, TB_SETSTATE, b.id, MAKELPARAM(flags, 0));
    }
  }
  // A writable copy, since TBBUTTONINFOW takes a non-const text pointer.
  std::wstring caption = unicode::to_wide(state.approve_caption);
  wchar_t shown[64] = {};
  ::SendMessageW(toolbar.toolbar, TB_GETBUTTONTEXTW, 1701, reinterpret_cast<LPARAM>(shown));
  if (caption != shown) {
    TBBUTTONINFOW info{};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_TEXT;
    info.pszText = caption.data();
    ::SendMessageW(toolbar.toolbar, TB_SETBUTTONINFOW, 1701, reinterpret_cast<LPARAM>(&info));
  }
  // The filter's numeric value is used as the combo box row, so the enumerators and the rows must
  // stay in the same order. CB_SETCURSEL sends no selection-change notification, so this does not
  // loop back as a command.
  const auto selection = static_cast<LRESULT>(filter);
  if (::SendMessageW(item_list.filter, CB_GETCURSEL, 0, 0) != selection) {
    ::SendMessageW(item_list.filter, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
  }
}

// The item test comes first, so a document that has an item counts as Item even if is_spec is set.
shell::DocumentKind App::current_document_kind() const {
  const OpenDocument* doc = documents.current_document();
  if (doc == nullptr) return shell::DocumentKind::None;
  if (doc->item) return shell::DocumentKind::Item;
  return doc->is_spec ? shell::DocumentKind::Spec : shell::DocumentKind::Other;
}
