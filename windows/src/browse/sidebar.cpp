// The sidebar's window side. The tree is rebuilt whole from a scan; the notifications it
// raises meanwhile (deleting items, selecting the node again) reach the main window
// while App is held and are dropped, which is what keeps a rebuild from opening a spec
// or refilling the item list.
#include "windows/src/browse/sidebar.h"

#include <algorithm>

#include "core/src/os/os.h"
#include "core/src/repo/load.h"
#include "windows/src/base/commands.h"
#include "windows/src/base/handles.h"
#include "windows/src/base/util.h"
#include "windows/src/browse/tree_model.h"
#include "windows/src/settings/prefs.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/controls.h"
#include "windows/src/shell/main_window.h"
#include "windows/src/shell/services.h"
#include "windows/src/theme/glyphs.h"
#include "windows/src/theme/icons.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"

namespace sidebar {
namespace {

constexpr std::uint16_t SHOW_FOLDER_IN_EXPLORER = 9001;

// Does nothing for a null window or one already in the wanted state. SW_SHOWNA shows the window
// without activating it, so the keyboard focus stays where it was.
void show(HWND window, bool visible) {
  if (window != nullptr && (::IsWindowVisible(window) != FALSE) != visible) {
    ::ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
  }
}

std::optional<std::string> open_root_text(const App& app) {
  if (!app.repo) return std::nullopt;
  return os::path_to_display_string(app.repo->path);
}

// One tree image: the glyph drawn white on black at seven eighths of the icon's size,
// then turned into premultiplied pixels of the colour.
HBITMAP tree_glyph(const std::wstring& face, char32_t code_point, int size, theme::Color color) {
  // A bitmap with a zero side can't be created, so the side is at least one pixel.
  const int side = std::max(size, 1);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  handles::Bitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return nullptr;
  handles::MemoryDc dc(::CreateCompatibleDC(nullptr));
  if (!dc) return nullptr;
  // The negative height asks for the character height without the font's internal leading. Grey
  // antialiasing keeps the three channels of a pixel equal, so white on black can be read as
  // coverage; ClearType would give each channel its own value.
  handles::Font font(::CreateFontW(-std::max(tree_glyph_height(side), 1), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                   DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0,
                                   face.c_str()));
  {
    // The selections end with this block, before the pixels are rewritten and the bitmap is handed
    // on.
    handles::Selection with_bitmap(dc.get(), bitmap.get());
    handles::Selection with_font(dc.get(), font.get());
    RECT square{0, 0, side, side};
    ::FillRect(dc.get(), &square, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::SetTextColor(dc.get(), RGB(255, 255, 255));
    ::SetBkMode(dc.get(), TRANSPARENT);
    // A code point above U+FFFF takes two UTF-16 units, so the glyph is drawn as a string. Copying
    // unit by unit into a wstring works because wchar_t is 16 bits wide on Windows.
    std::u16string text;
    unicode::append_utf16(text, code_point);
    std::wstring wide(text.begin(), text.end());
    ::DrawTextW(dc.get(), wide.data(), static_cast<int>(wide.size()), &square,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::GdiFlush();
  }
  // GDI may batch its drawing, so the flush above has to come before the bits are read through the
  // pointer.
  const auto h = static_cast<std::uint32_t>(side);
  // Rows of 32-bit pixels need no padding, so the buffer is exactly side * side * 4 bytes: 1024
  // for a side of 16.
  icons::compose_glyph_pixels(std::span<std::uint8_t>(static_cast<std::uint8_t*>(bits), std::size_t{h} * h * 4), h,
                              color, icons::OPACITY_NORMAL, false, 0);
  // Ownership passes to the caller, who must delete the bitmap.
  return bitmap.release();
}

// The folder tree's context menu; 9001 is carried out here, any other choice posted.
void folder_tree_menu(App& app) {
  HWND tree = app.sidebar.tree;
  POINT screen{};
  ::GetCursorPos(&screen);
  // The hit test wants client coordinates, while the menu is placed by screen ones, so the point
  // is kept in both forms.
  TVHITTESTINFO hit{};
  hit.pt = screen;
  ::ScreenToClient(tree, &hit.pt);
  ::SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  // The indent, the button and the space right of the text count as the row too. A click below the
  // last row matches none of these; the selection then stays, and the menu is for the node
  // selected before.
  constexpr UINT ON_ROW = TVHT_ONITEM | TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT | TVHT_ONITEMBUTTON;
  if (hit.hItem != nullptr && (hit.flags & ON_ROW) != 0) {
    // The tree's own TVN_SELCHANGED finds App held and is dropped, so the node is taken here.
    ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hit.hItem));
    if (auto node = node_by_id(app.sidebar_nodes, reinterpret_cast<std::uintptr_t>(hit.hItem))) {
      app.select_sidebar_node(*node);
    }
  }
  // Built after the selection above, so that the entries fit the node under the pointer and not
  // the earlier one.
  const std::uint16_t chosen = menus::track_popup_menu(build_context_menu(menus::folder_menu(app.selected_node)),
                                                       app.main_window, screen.x, screen.y);
  if (chosen == 0) return;
  // This command is finished on the spot. The others are posted, so that the main window handles
  // them after this call has returned and App is free again.
  if (chosen == SHOW_FOLDER_IN_EXPLORER) {
    if (!app.repo) return;
    // The root has no folder path, so it is passed as the empty relative path.
    if (auto path = load::absolute_repo_path(app.repo->path, app.selected_folder_path().value_or(""))) {
      util::reveal_in_shell(*path);
    }
    return;
  }
  (void)util::post_message(app.main_window, WM_COMMAND, chosen, 0);
}

}  // namespace

// The order of tree_images is the numbering that TreeEntry::image uses, so both must change
// together. Size and colours are those of the moment: after a change of scale or theme a new list
// is needed. The caller owns the list.
HIMAGELIST tree_image_list() {
  const auto& face = icons::icon_face();
  if (!face) return nullptr;  // no icon font: the tree shows its texts alone
  const int size = std::max(theme::scale(16), 1);
  HIMAGELIST list = ::ImageList_Create(size, size, ILC_COLOR32, IMAGE_COUNT, 0);
  if (list == nullptr) return nullptr;
  for (const TreeImage& image : tree_images(theme::is_dark(), theme::colors())) {
    // ImageList_Add copies the pixels, so the bitmap can go at the end of each turn.
    handles::Bitmap bitmap(tree_glyph(*face, image.glyph, size, image.color));
    // A failed glyph can't be skipped, because every later image would move down by one and stand
    // for the wrong kind of node. The whole list is given up instead.
    if (!bitmap || ::ImageList_Add(list, bitmap.get(), nullptr) < 0) {
      ::ImageList_Destroy(list);
      return nullptr;
    }
  }
  return list;
}

HTREEITEM insert_node(HWND tree, HTREEITEM parent, const std::string& text, int image, std::size_t number) {
  // The insert structure points into this string, so it has to live until the message has been
  // answered.
  std::wstring wide = unicode::to_wide(text);
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  // The control doesn't sort here: the order of the calls is the order on screen.
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  insert.item.pszText = wide.data();
  insert.item.iImage = image;
  insert.item.iSelectedImage = image;
  insert.item.lParam = static_cast<LPARAM>(number);
  return reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

void rebuild_tree(App& app) {
  if (!app.repo) return;
  const RepoScan scan = scan::scan_repo(app.repo->path);
  // Taken as text before the items are deleted, since the old node's tree handle means nothing
  // afterwards.
  const std::string key = node_key(app.selected_node);
  // Drawing is off from here until the new tree is complete, so no half-built state is painted. A
  // return added in between would leave the tree frozen.
  HWND tree = app.sidebar.tree;
  ::SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));

  std::vector<TreeEntry> entries = build_tree(scan);
  std::vector<HTREEITEM> handles;
  handles.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    TreeEntry& e = entries[i];
    // build_tree places a parent ahead of its children, so the parent's handle is already stored.
    // A folder at index 1 with a subfolder at index 4 gives that subfolder handles[1]; the root's
    // -1 becomes TVI_ROOT.
    HTREEITEM parent = e.parent < 0 ? TVI_ROOT : handles[static_cast<std::size_t>(e.parent)];
    HTREEITEM item = insert_node(tree, parent, e.text, e.image, i);
    handles.push_back(item);
    // node_by_id finds nodes through this value. It is set before the selected node is copied
    // below, so the copy carries the new handle too.
    e.node.tree_item = reinterpret_cast<std::uintptr_t>(item);
  }
  // An item without children can't be expanded, so this waits until everything has been inserted.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].expanded) ::SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(handles[i]));
  }
  const std::size_t selected = reselect(entries, key);
  // Assigned directly, not through select_sidebar_node, so no document opens and the item list
  // isn't refilled. It must come before the nodes are moved out of the entries below.
  app.selected_node = entries[selected].node;
  ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(handles[selected]));

  std::vector<SidebarNode> nodes;
  nodes.reserve(entries.size());
  for (auto& e : entries) nodes.push_back(std::move(e.node));
  // From here the stored nodes hold the handles of the new items, in the order of the numbers
  // given to insert_node. Turning drawing on again doesn't repaint by itself, hence the
  // invalidation at the end.
  app.sidebar_nodes = std::move(nodes);
  ::SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(tree, nullptr, TRUE);
}

HMENU build_context_menu(const std::vector<menus::MenuEntry>& entries) {
  HMENU menu = menus::create_popup_menu();
  for (const auto& e : entries) {
    switch (e.kind) {
      case menus::MenuEntry::Kind::Separator:
        menus::append_menu_separator(menu);
        break;
      case menus::MenuEntry::Kind::NewSubmenu:
        menus::append_submenu(menu, menus::new_item_submenu(), e.text, icons::NO_ICON);
        break;
      case menus::MenuEntry::Kind::Command:
        // The icon call below works on the last item of the menu, so it has to follow this append
        // directly.
        menus::append_menu_item(menu, e.command, e.text);
        // The tree's own Show in Explorer carries the glyph of the other Explorer commands.
        if (e.command == SHOW_FOLDER_IN_EXPLORER) menus::set_last_menu_item_icon(menu, icons::ICON_FOLDER);
        if (!e.enabled) ::EnableMenuItem(menu, e.command, MF_BYCOMMAND | MF_GRAYED);
        break;
    }
  }
  return menu;
}

HMENU repo_list_menu(const App& app, bool favorites, bool over_entry) {
  if (!favorites) return build_context_menu(menus::recents_menu(over_entry));
  const auto root = open_root_text(app);
  // The favourites are searched only when a root exists; the && keeps an empty optional from being
  // read.
  return build_context_menu(
      menus::favorites_menu(over_entry, root.has_value(), root && prefs::contains_path(app.prefs.favorites, *root)));
}

void open_list_entry(App& app, int list_id) {
  const bool favorites = list_id == shell::id::FAVORITES;
  HWND list = favorites ? app.sidebar.favorites : app.sidebar.recents;
  // A copy, so that the path handed to open_repository stays valid even if the stored lists change
  // while the repository opens.
  const std::vector<std::string> paths = favorites ? app.prefs.favorites : app.prefs.recents;
  const auto row = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
  // The list box answers -1 when no row is selected. The upper bound guards against rows that are
  // out of step with the stored paths.
  if (row < 0 || static_cast<std::size_t>(row) >= paths.size()) return;
  const std::string& path = paths[static_cast<std::size_t>(row)];
  const auto root = open_root_text(app);
  if (opens_repository(path, root ? std::optional<std::string_view>(*root) : std::nullopt)) {
    app.open_repository(path);
  }
}

void toggle_favorite(App& app) {
  const auto root = open_root_text(app);
  if (!root) return;
  prefs::toggle_path(app.prefs.favorites, *root);
  app.save_prefs();
  app.fill_repo_lists();
}

}  // namespace sidebar

// ---------------------------------------------------------------- App operations

void App::on_sidebar_tab_changed() {
  // With no tab selected the answer is -1, and all three windows are hidden.
  const auto page = ::SendMessageW(sidebar.tabs, TCM_GETCURSEL, 0, 0);
  sidebar::show(sidebar.tree, page == 0);
  sidebar::show(sidebar.favorites, page == 1);
  sidebar::show(sidebar.recents, page == 2);
  fill_repo_lists();
}

void App::fill_repo_lists() {
  const auto fill = [](HWND list, const std::vector<std::string>& paths) {
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // open_list_entry uses the row number as an index into the same vector, so the rows must keep
    // this order. A list box with the LBS_SORT style would break that.
    for (const auto& path : paths) {
      const std::wstring text = unicode::to_wide(path);
      ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
  };
  fill(sidebar.favorites, prefs.favorites);
  fill(sidebar.recents, prefs.recents);
}

void App::on_repo_list_command(std::uint16_t id) {
  if (!sidebar::apply_repo_list_command(prefs.favorites, prefs.recents, id, shell::repo_menu_row())) return;
  save_prefs();
  fill_repo_lists();
  // The submenu is found by position: the second entry of the menu bar's first menu. Putting
  // another entry ahead of it means changing the 1.
  menus::fill_recent_submenu(::GetSubMenu(::GetSubMenu(menu_bar, 0), 1), prefs.recents);
}

std::optional<LRESULT> App::show_folder_menu(UINT code, NMHDR* notification) {
  if (code == TVN_SELCHANGEDW) {
    const auto* change = reinterpret_cast<const NMTREEVIEWW*>(notification);
    // When the selection becomes empty the new handle is null, for which node_by_id returns none,
    // and the old node stays selected.
    if (auto node = sidebar::node_by_id(sidebar_nodes, reinterpret_cast<std::uintptr_t>(change->itemNew.hItem))) {
      select_sidebar_node(*node);
    }
    return 0;
  }
  if (code == NM_RCLICK) {
    sidebar::folder_tree_menu(*this);
    // A nonzero answer to NM_RCLICK tells the control to skip its default processing.
    return 1;
  }
  // No value means the notification wasn't handled here, which differs from an answer of 0.
  return std::nullopt;
}

void App::select_sidebar_node(const sidebar::SidebarNode& node) {
  // Selecting the same thing again neither refills the list nor reopens the spec. The tree handle
  // is left out of the comparison.
  if (sidebar::same_node(node, selected_node)) return;
  // Set before the calls below, which aren't told the node.
  selected_node = node;
  fill_item_list();
  if (node.kind == sidebar::NodeKind::Spec) open_document(node.path);
  update_toolbar();
}

std::optional<std::string> App::selected_folder_path() const {
  return sidebar::selected_folder_path(selected_node);
}
