// The item list's window side: the rows, their colours (custom drawing), the selection,
// the notifications and the context menu. The App operations it adds are declared in
// app.h; the texts and colours are item_rows.h's.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <span>
#include <string>
#include <vector>

#include "windows/src/browse/item_rows.h"

struct ItemListState;

namespace items {

// Copies of the items of the selected rows, in row order; a selected row without an item
// is skipped.
[[nodiscard]] std::vector<Item> selected_items(const ItemListState& list);
void set_cell_text(HWND list, int row, int column, const std::string& text);
// Selects or deselects a row; -1 for every row.
void set_row_selected(HWND list, int row, bool selected);

// The styles the custom drawing reads (ITEM_ROW_STYLES), one per row.
[[nodiscard]] std::span<const ItemRowStyle> row_styles();
// Makes the styles again for the listed items in the current Theme, after a change of the
// colour mode: the stored status and priority colours belong to the mode they were made in.
void restyle_rows(const std::vector<Item>& listed);

}  // namespace items
