// The sidebar: the open repository's folder tree with its glyph images, the Folders,
// Favorites and Recents tabs, the two repository lists and their menus, and the tree's
// context menu. The App operations it adds are declared in app.h; the rules it follows
// (nodes, keys, order, menus) are tree_model.h's and item_rows.h's.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "windows/src/browse/item_rows.h"

class App;

namespace sidebar {

// Rebuilds the folder tree from a fresh scan of the open repository, selecting again the
// node with the key of the one selected before (else the root); nothing without a repository.
void rebuild_tree(App& app);

// Inserts an item as the parent's last child, with the image as its normal and selected
// image and the node's position in the node list as its item data.
[[nodiscard]] HTREEITEM insert_node(HWND tree, HTREEITEM parent, const std::string& text, int image,
                                    std::size_t number);

// LBN_SELCHANGE of the favourites (113) or recents (114) list: opens the chosen repository
// unless it is the open one (ASCII case ignored).
void open_list_entry(App& app, int list_id);

// The favourites' or the recents' context menu (`over_entry`: the pointer was over an entry).
[[nodiscard]] HMENU repo_list_menu(const App& app, bool favorites, bool over_entry);

// A popup menu of the entries, each command with its icon glyph (the caller shows it).
[[nodiscard]] HMENU build_context_menu(const std::vector<menus::MenuEntry>& entries);

// Command 1006: with a repository open, adds its root to the favourites or, when it is one
// already, removes it; then saves the preferences and refills the lists.
void toggle_favorite(App& app);

}  // namespace sidebar
