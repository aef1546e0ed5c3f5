// App::apply_theme: every control of the main window takes the current Theme's
// fonts, visual styles, colours, icons and metrics, in a fixed order. It runs at
// start-up and after every change of the colour mode or the DPI; the old Theme's
// icon bitmaps are deleted only once nothing shows them any more (step 18).
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>
#include <uxtheme.h>

#include "windows/src/base/util.h"
#include "windows/src/browse/item_list.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/frame.h"
#include "windows/src/shell/services.h"
#include "windows/src/shell/tables.h"
#include "windows/src/shell/toolbar.h"
#include "windows/src/theme/icons.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"

namespace {

using theme::ControlTheme;

void style(HWND control, ControlTheme kind) {
  if (control != nullptr) theme::apply_control_theme(control, kind);
}

void set_font(HWND control, HFONT font) {
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void button_icon(HWND button, std::uint8_t icon) {
  style(button, ControlTheme::Explorer);
  util::set_button_image(button, icons::menu_icon(icon));
}

void list_view_colors(HWND list, const theme::Palette& p) {
  ::SendMessageW(list, LVM_SETBKCOLOR, 0, p.panel);
  ::SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, p.panel);
  ::SendMessageW(list, LVM_SETTEXTCOLOR, 0, p.text);
}

void column_widths(HWND list, std::span<const shell::Column> columns) {
  int index = 0;
  for (const auto& c : columns) ::SendMessageW(list, LVM_SETCOLUMNWIDTH, index++, MAKELPARAM(theme::scale(c.width), 0));
}

HWND list_header(HWND list) {
  return reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
}

}  // namespace

void App::apply_theme() {
  const theme::Theme& t = theme::current();
  const theme::Palette p = t.palette;
  const bool dark = t.dark;

  // 1. Every descendant gets the UI font.
  ::EnumChildWindows(main_window, shell::set_child_font, reinterpret_cast<LPARAM>(t.ui.get()));

  // 2-3. Rebar and toolbar.
  if (dark) {
    ::SetWindowTheme(toolbar.rebar, L"", L"");
  } else {
    ::SetWindowTheme(toolbar.rebar, nullptr, nullptr);
  }
  ::SendMessageW(toolbar.rebar, RB_SETBKCOLOR, 0, p.window);
  ::SendMessageW(toolbar.rebar, RB_SETTEXTCOLOR, 0, p.text);
  shell::set_toolbar_images(toolbar.toolbar);
  ::SendMessageW(toolbar.toolbar, TB_AUTOSIZE, 0, 0);

  // 4. The menu bar again, from the current recent list.
  HMENU old_menu = menu_bar;
  menu_bar = menus::build_main_menu(prefs.recents);
  ::SetMenu(main_window, menu_bar);
  if (old_menu != nullptr && old_menu != menu_bar) ::DestroyMenu(old_menu);

  // 5-8. Banner buttons, folder tree, repository lists, the tree's images.
  style(banner_controls.action, ControlTheme::Explorer);
  style(banner_controls.dismiss, ControlTheme::Explorer);
  style(sidebar.tree, ControlTheme::Explorer);
  ::SendMessageW(sidebar.tree, TVM_SETBKCOLOR, 0, p.surface);
  ::SendMessageW(sidebar.tree, TVM_SETTEXTCOLOR, 0, p.text);
  ::SendMessageW(sidebar.tree, TVM_SETITEMHEIGHT, theme::scale(26), 0);
  for (HWND list : {sidebar.favorites, sidebar.recents}) {
    style(list, ControlTheme::Explorer);
    ::SendMessageW(list, LB_SETITEMHEIGHT, 0, theme::scale(24));
  }
  HIMAGELIST old_images = sidebar.tree_images;
  sidebar.tree_images = sidebar::tree_image_list();
  ::SendMessageW(sidebar.tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(sidebar.tree_images));
  if (old_images != nullptr && old_images != sidebar.tree_images) ::ImageList_Destroy(old_images);

  // 9-10. The item list panel.
  const auto actions = shell::item_ai_actions();
  for (std::size_t i = 0; i < actions.size(); ++i) button_icon(item_list.ai_buttons[i], actions[i].icon);
  style(item_list.list, ControlTheme::Explorer);
  style(item_list.filter, ControlTheme::CommonDialog);
  style(list_header(item_list.list), ControlTheme::ItemsView);
  list_view_colors(item_list.list, p);
  column_widths(item_list.list, shell::item_list_columns());
  items::restyle_rows(item_list.items);

  // 11-13. The document header, the editor and the action bar.
  style(documents.status_combo, ControlTheme::CommonDialog);
  style(documents.priority_combo, ControlTheme::CommonDialog);
  style(documents.editor, ControlTheme::Explorer);
  if (documents.editor != nullptr) editor::apply_theme(documents.editor);
  set_font(documents.item_title, t.title.get());
  set_font(documents.item_id, t.ui_semibold.get());
  const auto attach = shell::attach_buttons();
  for (std::size_t i = 0; i < attach.size(); ++i) button_icon(documents.attach_buttons[i], attach[i].icon);
  button_icon(documents.expand_spec, 7);
  if (documents.current_document() != nullptr) editor::highlight(documents.editor);

  // 14. The attachments page.
  style(attachments.list, ControlTheme::Explorer);
  style(list_header(attachments.list), ControlTheme::ItemsView);
  list_view_colors(attachments.list, p);
  for (HWND button : attachments.buttons) style(button, ControlTheme::Explorer);
  column_widths(attachments.list, shell::attachment_list_columns());

  // 15-16. The assistant panel and its question cards.
  for (HWND button : {assistant.new_chat, assistant.web_toggle, assistant.save_key, assistant.retry, assistant.send,
                      assistant.stop, assistant.submit_answers}) {
    style(button, ControlTheme::Explorer);
  }
  style(assistant.key_edit, ControlTheme::CommonDialog);
  style(assistant.composer, ControlTheme::Explorer);
  style(assistant.transcript, ControlTheme::Explorer);
  set_font(assistant.title, t.ui_semibold.get());
  set_font(assistant.model_header, t.small_font.get());
  set_font(assistant.composer_caption, t.small_font.get());
  util::set_button_image(assistant.send, icons::menu_icon(9));
  util::set_button_image(assistant.stop, icons::menu_icon(10));
  util::set_button_image(assistant.new_chat, icons::menu_icon(0));
  util::set_button_image(assistant.retry, icons::menu_icon(20));
  util::set_button_image(assistant.save_key, icons::menu_icon(12));
  ::SendMessageW(assistant.transcript, EM_SETBKGNDCOLOR, 0, p.input);
  CHARFORMAT2W format = assistant::transcript_char_format(p.text, false, false);
  ::SendMessageW(assistant.transcript, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  assistant::theme_question_cards(*this);

  // 17. Composer scroll bar, key state, the preview's background, the toolbar band.
  assistant::update_composer_scrollbar(assistant.composer);
  update_key_state();
  if (preview.controller) {
    webview::set_background(*preview.controller, dark);
    render_preview();
  }
  shell::place_toolbar_band(toolbar.rebar, toolbar.toolbar);

  // 18-19. The old icons go, and everything is painted again.
  icons::delete_retired();
  ::InvalidateRect(main_window, nullptr, TRUE);
  ::RedrawWindow(main_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}
