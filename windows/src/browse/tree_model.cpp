/*
 * Turns a repository scan into a flat list of tree entries, each naming its parent by index, and
 * works out what a node means once the tree is shown. Across a rebuild, the key of the old
 * selection is taken with node_key and looked up in the new entries by reselect. For the item
 * list, listing_for translates a node into a listing that others carry out. No state is kept
 * between calls.
 */
#include "windows/src/browse/tree_model.h"

#include <algorithm>

#include "core/src/base/unicode.h"

namespace sidebar {

bool same_node(const SidebarNode& a, const SidebarNode& b) noexcept {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case NodeKind::Root:
      return true;
    case NodeKind::Spec:
      return a.path == b.path;
    case NodeKind::Folder:
      // A folder whose flags or kind changed is a different node here, although node_key still
      // gives it the same key.
      return a.path == b.path && a.is_tavrel == b.is_tavrel && a.is_plans == b.is_plans &&
             a.folder_kind == b.folder_kind;
  }
  return false;
}

// The prefixes keep a folder and a spec with the same path apart, and "root" has no colon, so it
// can't equal either form.
std::string node_key(const SidebarNode& node) {
  switch (node.kind) {
    case NodeKind::Folder:
      return "f:" + node.path;
    case NodeKind::Spec:
      return "s:" + node.path;
    case NodeKind::Root:
      break;
  }
  return "root";
}

void sort_folder_entries(std::vector<TavrelFolder>& folders) {
  // Indexes are sorted instead of the folders, so that the lower-case copies, made once, stay
  // lined up with them.
  std::vector<std::string> lower;
  lower.reserve(folders.size());
  for (const auto& f : folders) lower.push_back(unicode::ascii_lower(f.rel_path));
  std::vector<std::size_t> order(folders.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Smaller depths first puts parents ahead of their subfolders. build_tree depends on it,
    // because it looks for a parent among the entries already added.
    if (folders[a].depth != folders[b].depth) return folders[a].depth < folders[b].depth;
    // std::string compares its chars as unsigned bytes (char_traits<char>::lt).
    return lower[a] < lower[b];
  });
  std::vector<TavrelFolder> sorted;
  sorted.reserve(folders.size());
  for (std::size_t i : order) sorted.push_back(std::move(folders[i]));
  folders = std::move(sorted);
}

std::string root_label(std::string_view root_text) {
  const auto cut = root_text.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::string(root_text);
  const std::string_view last = root_text.substr(cut + 1);
  return std::string(last.empty() ? root_text : last);
}

std::string folder_label(const TavrelFolder& folder) {
  // Widening the first count makes the whole sum 64-bit, so large counts don't wrap.
  const std::uint64_t n = std::uint64_t{folder.counts[0]} + folder.counts[1] + folder.counts[2];
  if (!folder.is_tavrel || n == 0) return folder.name;
  return folder.name + "  (" + std::to_string(n) + ")";
}

int folder_image(const TavrelFolder& folder) noexcept {
  if (!folder.is_tavrel) return IMAGE_OTHER_FOLDER;
  // Fits between the root's image 0 and the other folders' 5 for kinds 0 to 3: kind 2 gives image
  // 3. Another kind would need the image numbers moved.
  return 1 + static_cast<int>(static_cast<FolderKind::Value>(folder.kind));
}

std::vector<TreeEntry> build_tree(const RepoScan& scan) {
  std::vector<TreeEntry> tree;
  tree.push_back({SidebarNode::root(), -1, root_label(scan.root), IMAGE_ROOT, true});
  const auto add_specs_of = [&](std::string_view dir, int parent) {
    for (const auto& spec : scan.specs) {
      if (spec.dir == dir) tree.push_back({SidebarNode::spec(spec.rel_path), parent, "spec.md", IMAGE_SPEC, false});
    }
  };
  add_specs_of("", 0);

  std::vector<TavrelFolder> folders = scan.folders;
  sort_folder_entries(folders);
  for (const auto& f : folders) {
    // Stays 0, the root, when the parent is absent, empty or not in the tree.
    int parent = 0;
    if (f.parent && !f.parent->empty()) {
      for (std::size_t i = 0; i < tree.size(); ++i) {
        if (tree[i].node.kind == NodeKind::Folder && tree[i].node.path == *f.parent) {
          parent = static_cast<int>(i);
          break;
        }
      }
    }
    const bool plans = f.is_tavrel && f.name == "plans";
    // A folder that isn't a Tavrel one gets a fixed kind, so a difference in its scanned kind
    // can't make same_node see two nodes.
    tree.push_back(
        {SidebarNode::folder(f.rel_path, f.is_tavrel, plans, f.is_tavrel ? f.kind : FolderKind(FolderKind::other)),
         parent, folder_label(f), folder_image(f), f.is_tavrel});
    add_specs_of(f.rel_path, static_cast<int>(tree.size() - 1));
  }
  return tree;
}

std::size_t reselect(const std::vector<TreeEntry>& tree, std::string_view key) {
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (node_key(tree[i].node) == key) return i;
  }
  return 0;
}

std::optional<SidebarNode> node_by_id(const std::vector<SidebarNode>& nodes, std::uintptr_t tree_item) {
  // Nodes not yet inserted hold 0 as well and would match.
  if (tree_item == 0) return std::nullopt;
  for (const auto& n : nodes) {
    if (n.tree_item == tree_item) return n;
  }
  return std::nullopt;
}

std::optional<std::string> selected_folder_path(const SidebarNode& node) {
  if (node.kind == NodeKind::Root) return std::nullopt;
  return node.path;
}

NodeListing listing_for(const SidebarNode& node) {
  using Source = NodeListing::Source;
  switch (node.kind) {
    case NodeKind::Folder:
      if (node.is_tavrel) return {Source::TavrelFolder, node.path};
      // The slash keeps "docs" from also taking in "docs2/a.md".
      return {Source::UnderPrefix, node.path + "/"};
    case NodeKind::Spec: {
      // A spec lists what lies under its own folder: "a/b/spec.md" gives "a/b/", while "spec.md"
      // at the root lists everything.
      const auto slash = node.path.rfind('/');
      if (slash == std::string::npos) return {Source::Everything, {}};
      return {Source::UnderPrefix, node.path.substr(0, slash) + "/"};
    }
    case NodeKind::Root:
      break;
  }
  return {Source::Everything, {}};
}

std::vector<Item> keep_under_prefix(std::vector<Item> items, std::string_view prefix) {
  std::erase_if(items, [&](const Item& i) { return !std::string_view(i.path).starts_with(prefix); });
  return items;
}

bool opens_repository(std::string_view listed, std::optional<std::string_view> open_root) noexcept {
  return !open_root || !unicode::ascii_iequals(listed, *open_root);
}

}  // namespace sidebar
