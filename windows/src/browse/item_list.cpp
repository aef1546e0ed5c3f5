// The item list's window side. A refill deletes and inserts every row; the list's
// notifications while it runs reach the main window with App held and are dropped, so
// selecting the kept rows again opens nothing. The custom drawing runs without App and
// reads only the row styles of the last refill and the current Theme.
#include "windows/src/browse/item_list.h"

#include <algorithm>
#include <unordered_set>

#include "core/src/repo/load.h"
#include "core/src/repo/watch.h"
#include "windows/src/base/commands.h"
#include "windows/src/base/util.h"
#include "windows/src/browse/sidebar.h"
#include "windows/src/browse/tree_model.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/services.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"

namespace items {
namespace {

// One entry per row, in row order, replaced as a whole by fill_item_list and restyle_rows. Being
// thread_local, it must be filled on the thread that draws: another thread would see its own empty
// vector, and cell_color would answer with the plain text colour.
thread_local std::vector<ItemRowStyle> ITEM_ROW_STYLES;

// The item index a row carries as its item data, or -1.
LPARAM row_item(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == FALSE) return -1;
  return item.lParam;
}

// The listing read afresh from disk, for a repository without a watcher.
std::vector<Item> read_listing(const std::filesystem::path& root, const sidebar::NodeListing& listing,
                               ItemFilter filter) {
  // The filter applies to all three sources. An unknown folder gives an empty listing, and a
  // prefix is applied in memory after the whole filtered list has been loaded.
  switch (listing.source) {
    case sidebar::NodeListing::Source::Everything:
      return load::list_items(root, filter);
    case sidebar::NodeListing::Source::TavrelFolder:
      if (auto folder = load::filter_items(root, listing.text, filter)) return std::move(*folder);
      return {};
    case sidebar::NodeListing::Source::UnderPrefix:
      return sidebar::keep_under_prefix(load::list_items(root, filter), listing.text);
  }
  return {};
}

// Asks the control for the number alone, so callers can test for a single selection without
// copying items.
std::size_t selected_count(HWND list) {
  return static_cast<std::size_t>(::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0));
}

}  // namespace

// The span looks into the thread's vector, so it must not be kept across a refill or a restyle,
// which replace that storage.
std::span<const ItemRowStyle> row_styles() {
  return ITEM_ROW_STYLES;
}

// `listed` must be in the order of the rows, because the style at position 4 colours row 4. Only
// the stored colours change here; nothing asks the list to repaint.
void restyle_rows(const std::vector<Item>& listed) {
  const bool dark = theme::is_dark();
  const theme::Palette palette = theme::colors();
  std::vector<ItemRowStyle> styles;
  styles.reserve(listed.size());
  for (const Item& item : listed) styles.push_back(row_style(item, dark, palette));
  ITEM_ROW_STYLES = std::move(styles);
}

// LVM_GETNEXTITEM searches after the row it is given, so -1 starts at the top. With rows 2 and 5
// selected, `row` goes -1, 2, 5, and the next answer of -1 ends the loop. Returning copies lets a
// caller go on using them after a refill has replaced `state.items`.
std::vector<Item> selected_items(const ItemListState& state) {
  std::vector<Item> out;
  int row = -1;
  while ((row = static_cast<int>(
              ::SendMessageW(state.list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) >= 0) {
    const LPARAM index = row_item(state.list, row);
    if (index >= 0 && static_cast<std::size_t>(index) < state.items.size()) {
      out.push_back(state.items[static_cast<std::size_t>(index)]);
    }
  }
  return out;
}

void set_cell_text(HWND list, int row, int column, const std::string& text) {
  // The message wants a writable buffer, so the converted text lives in a local that outlasts the
  // synchronous send.
  std::wstring wide = unicode::to_wide(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = wide.data();
  ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void set_row_selected(HWND list, int row, bool selected) {
  LVITEMW item{};
  // The mask limits the change to the selection bit, so the row's focus stays as it was.
  item.stateMask = LVIS_SELECTED;
  item.state = selected ? LVIS_SELECTED : 0;
  ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

LRESULT custom_draw(NMLVCUSTOMDRAW* draw) {
  if (draw == nullptr) return CDRF_DODEFAULT;
  switch (draw->nmcd.dwDrawStage) {
    // CDRF_NOTIFYITEMDRAW and CDRF_NOTIFYSUBITEMDRAW share one value, so the same answer first
    // asks for a notification per row and then for one per cell.
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      // The clamp keeps a negative subitem from turning into a huge column number in the unsigned
      // cast.
      draw->clrText =
          cell_color(ITEM_ROW_STYLES, static_cast<std::size_t>(draw->nmcd.dwItemSpec),
                     static_cast<std::size_t>(std::max(draw->iSubItem, 0)), theme::is_dark(), theme::colors());
      // This answer makes the control draw the cell with the colour just written to `clrText`.
      return CDRF_NEWFONT;
    default:
      return CDRF_DODEFAULT;
  }
}

}  // namespace items

// ---------------------------------------------------------------- App operations

void App::fill_item_list() {
  HWND list = item_list.list;
  // Rows, items and styles are emptied together, so no row index or colour of the closed
  // repository is left behind.
  if (!repo) {
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    item_list.items.clear();
    items::ITEM_ROW_STYLES.clear();
    return;
  }
  // The selection is remembered by path, because the same item may land on another row after the
  // refill. It has to be read before the rows are deleted.
  std::unordered_set<std::string> kept;
  for (const Item& i : items::selected_items(item_list)) kept.insert(i.path);

  std::vector<Item> listed;
  const sidebar::NodeListing listing = sidebar::listing_for(selected_node);
  if (item_source && !watch::is_watching(watcher)) item_source.reset();  // changes may go unseen now
  std::vector<std::string> open_paths;
  for (const OpenDocument& doc : documents.docs) open_paths.push_back(doc.path);
  // The source answers while the watcher runs; once it has been dropped above, the listing is read
  // from disk instead.
  if (item_source) {
    listed = item_source->items_for(listing, filter, open_paths);
  } else {
    listed = items::read_listing(repo->path, listing, filter);
  }

  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  // Read once for the whole refill, so every row is styled for the same mode and palette.
  const bool dark = theme::is_dark();
  const theme::Palette palette = theme::colors();
  std::vector<items::ItemRowStyle> styles;
  styles.reserve(listed.size());
  int first_kept = -1;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Item& item = listed[i];
    const auto cells = items::row_cells(item);
    std::wstring id = unicode::to_wide(cells[0]);
    LVITEMW row{};
    row.mask = LVIF_TEXT | LVIF_PARAM;
    row.iItem = static_cast<int>(i);
    row.pszText = id.data();
    // The row carries its position in `listed`, which becomes `item_list.items` below; row_item
    // reads it back to find the item.
    row.lParam = static_cast<LPARAM>(i);
    const int inserted = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)));
    // Starts at 1 because the insertion already set the text of column 0.
    for (std::size_t column = 1; column < cells.size(); ++column) {
      items::set_cell_text(list, inserted, static_cast<int>(column), cells[column]);
    }
    styles.push_back(items::row_style(item, dark, palette));
    if (kept.contains(item.path)) {
      items::set_row_selected(list, inserted, true);
      // Only the topmost kept row is noted, since the focus can go to just one.
      if (first_kept < 0) first_kept = inserted;
    }
  }
  if (first_kept >= 0) {
    // The keyboard goes on from the kept selection, and it stays in view.
    LVITEMW focus{};
    focus.stateMask = LVIS_FOCUSED;
    focus.state = LVIS_FOCUSED;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(first_kept), reinterpret_cast<LPARAM>(&focus));
    ::SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(first_kept), FALSE);
  }
  // Stored before redrawing is switched on again, so the next paint finds the styles of the new
  // rows.
  items::ITEM_ROW_STYLES = std::move(styles);
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);

  // The move comes after the last use of `listed`; the count below therefore reads the size from
  // `item_list.items`.
  item_list.items = std::move(listed);
  util::set_window_text(status_bar.item_count, items::count_label(item_list.items.size(), filter));
}

void App::open_selected_item() {
  // Does nothing for an empty or a multiple selection. The second size check covers a selected row
  // whose item could not be found.
  if (items::selected_count(item_list.list) != 1) return;
  const std::vector<Item> selected = items::selected_items(item_list);
  if (selected.size() == 1) open_document(selected.front().path);
}

// A value is the answer to a notification handled here; nullopt leaves it to the caller.
std::optional<LRESULT> App::on_item_list_notify(UINT code, NMHDR* notification) {
  HWND list = item_list.list;
  switch (code) {
    case LVN_KEYDOWN: {
      const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(notification);
      // GetKeyState is negative while a key is down, so `>= 0` means Ctrl is up. Every key but
      // Ctrl+A is passed on.
      if (key->wVKey != 'A' || ::GetKeyState(VK_CONTROL) >= 0) return std::nullopt;
      items::set_row_selected(list, -1, true);
      update_toolbar();  // the rows' own change notifications came while App was held
      return 0;
    }
    case LVN_ITEMACTIVATE:
      open_selected_item();
      return 0;
    case LVN_ITEMCHANGED: {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(notification);
      // Only the step from unselected to selected counts. A row that merely gains the focus, or
      // loses its selection, opens nothing.
      const bool newly_selected = (change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_SELECTED) != 0 &&
                                  (change->uOldState & LVIS_SELECTED) == 0;
      // A count of 1 keeps Ctrl or Shift clicks that extend the selection from opening each added
      // item. A change reported for all rows at once has `iItem` -1 and is left out too.
      if (newly_selected && change->iItem >= 0 && items::selected_count(list) == 1) {
        const LPARAM index = items::row_item(list, change->iItem);
        if (index >= 0 && static_cast<std::size_t>(index) < item_list.items.size()) {
          // The path is copied, so it stays valid even if opening the document replaces
          // `item_list.items`.
          const std::string path = item_list.items[static_cast<std::size_t>(index)].path;
          open_document(path);
          // Puts the keyboard back in the list, so the arrow keys can go on from row to row.
          util::set_focus(list);
        }
      }
      // Runs for deselections as well, because the toolbar must follow every change of the
      // selection.
      update_toolbar();
      return 0;
    }
    case NM_RCLICK: {
      POINT p{};
      ::GetCursorPos(&p);
      show_item_menu(p.x, p.y);
      return 1;  // no WM_CONTEXTMENU, so no second menu
    }
    default:
      return std::nullopt;
  }
}

// Takes screen coordinates, as GetCursorPos gives them. The chosen command is posted to the main
// window rather than run here, so it is handled by the message loop later, after any document
// opened below.
void App::show_item_menu(int x, int y) {
  const std::vector<Item> selected = items::selected_items(item_list);
  const bool any_bug =
      std::any_of(selected.begin(), selected.end(), [](const Item& i) { return i.item_type == ItemType::Bug; });
  const std::uint16_t chosen = menus::track_popup_menu(
      sidebar::build_context_menu(menus::item_list_menu(selected.size(), any_bug)), main_window, x, y);
  // 0 means the menu was closed without a choice.
  if (chosen == 0) return;
  // These act on the current document: the chosen item becomes it first.
  if (chosen == commands::SHOW_IN_EXPLORER || chosen == commands::COMPLETE_WITH_AI ||
      chosen == commands::CHECK_PROGRESS) {
    open_selected_item();
  }
  (void)util::post_message(main_window, WM_COMMAND, chosen, 0);
}
