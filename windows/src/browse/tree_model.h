// The folder tree of the sidebar without the window system: what each tree item stands
// for (a node), the key that identifies a node across rebuilds, the order of the
// folders, the items of a fresh tree built from a repository scan, the node that is
// selected again after a rebuild, and which items the item list shows for a node.
// Free of <windows.h>, so that the native build checks the same rules the tree uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/repo/items.h"
#include "core/src/repo/scan.h"

namespace sidebar {

enum class NodeKind : std::uint8_t { Root, Folder, Spec };

// What one item of the folder tree stands for.
struct SidebarNode {
  NodeKind kind = NodeKind::Root;
  std::string path;  // the folder's or the spec's repository-relative path; empty for the root
  bool is_tavrel = false;
  bool is_plans = false;  // a Tavrel folder named exactly "plans"
  FolderKind folder_kind = FolderKind::other;
  // The tree item that shows the node (an HTREEITEM), 0 before it is inserted.
  std::uintptr_t tree_item = 0;

  [[nodiscard]] static SidebarNode root() { return {}; }
  [[nodiscard]] static SidebarNode spec(std::string path) {
    SidebarNode n;
    n.kind = NodeKind::Spec;
    n.path = std::move(path);
    return n;
  }
  [[nodiscard]] static SidebarNode folder(std::string path, bool is_tavrel, bool is_plans, FolderKind kind) {
    SidebarNode n;
    n.kind = NodeKind::Folder;
    n.path = std::move(path);
    n.is_tavrel = is_tavrel;
    n.is_plans = is_plans;
    n.folder_kind = kind;
    return n;
  }
};

// Whether two nodes stand for the same thing: the same kind; for a spec the same path;
// for a folder the same path, Tavrel flag, "plans" flag and kind. The tree item doesn't count.
[[nodiscard]] bool same_node(const SidebarNode& a, const SidebarNode& b) noexcept;

// "root", "f:{}" with a folder's path, "s:{}" with a spec's path.
[[nodiscard]] std::string node_key(const SidebarNode& node);

// Sorts stably by depth (smaller first), then by the path in ASCII lower case compared
// byte by byte (a path that is a prefix of another comes first).
void sort_folder_entries(std::vector<TavrelFolder>& folders);

// The images of the tree's image list, by index.
inline constexpr int IMAGE_ROOT = 0;
inline constexpr int IMAGE_OTHER_FOLDER = 5;
inline constexpr int IMAGE_SPEC = 6;
inline constexpr int IMAGE_COUNT = 7;

// One item of a tree to build, in insertion order.
struct TreeEntry {
  SidebarNode node;
  int parent = -1;  // index of the parent entry; -1 for the root
  std::string text;
  int image = IMAGE_ROOT;
  bool expanded = false;  // expanded once the tree is built
};

// The text of the root item: the last part of the root's text, or the whole text when it
// ends in a separator (a drive's root) or has none.
[[nodiscard]] std::string root_label(std::string_view root_text);
// A folder's text: "{}  ({})" with its name and its feature, bug and task items when it is
// a Tavrel folder with any of them; otherwise the name alone.
[[nodiscard]] std::string folder_label(const TavrelFolder& folder);
// 1 plus the kind for a Tavrel folder, IMAGE_OTHER_FOLDER for any other folder.
[[nodiscard]] int folder_image(const TavrelFolder& folder) noexcept;

// The whole tree of a scan: the root first, then the specs at the root, then every folder
// in sort_folder_entries order, each followed by the specs of exactly that folder. A
// folder's parent is the first folder entry with its parent path, else the root.
[[nodiscard]] std::vector<TreeEntry> build_tree(const RepoScan& scan);

// The entry that is selected after a rebuild: the first whose node has the key, else the
// root (0). The tree must not be empty.
[[nodiscard]] std::size_t reselect(const std::vector<TreeEntry>& tree, std::string_view key);

// The node shown by a tree item, or none.
[[nodiscard]] std::optional<SidebarNode> node_by_id(const std::vector<SidebarNode>& nodes, std::uintptr_t tree_item);

// The repository-relative path New Feature, New Bug and New Task and Show in Explorer use:
// the folder's path, the spec's path, none for the root.
[[nodiscard]] std::optional<std::string> selected_folder_path(const SidebarNode& node);

// Where the item list takes its items from for a node.
struct NodeListing {
  enum class Source : std::uint8_t {
    Everything,    // every Tavrel folder's items
    TavrelFolder,  // the items of the one Tavrel folder `text`
    UnderPrefix,   // every item whose path begins with `text`
  };
  Source source = Source::Everything;
  std::string text;
};
[[nodiscard]] NodeListing listing_for(const SidebarNode& node);
// The items whose path begins with the prefix, in their order.
[[nodiscard]] std::vector<Item> keep_under_prefix(std::vector<Item> items, std::string_view prefix);

// Whether choosing a listed repository opens it: when no repository is open, or its root's
// text differs from the path (equal length, ASCII letters compared without case).
[[nodiscard]] bool opens_repository(std::string_view listed, std::optional<std::string_view> open_root) noexcept;

}  // namespace sidebar
