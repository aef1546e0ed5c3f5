/*
 * Collects attachment files by walking two fixed subfolders depth-first, and derives a spec's
 * assets folder from the spec's own path.
 */
#include "core/src/attach/repo_ext.h"

#include <algorithm>
#include <utility>

#include "core/src/base/util.h"
#include "core/src/os/os.h"

namespace repo_ext {

std::vector<std::string> list_attachment_files(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const char* sub : {"images", "attachments"}) {
    // An explicit stack: a deep tree must not exhaust the call stack.
    std::vector<std::pair<std::filesystem::path, std::string>> pending{{folder / sub, sub}};
    while (!pending.empty()) {
      // Moved out before the pop, which destroys the element; the pushes below may also reallocate
      // the stack.
      auto [dir, rel] = std::move(pending.back());
      pending.pop_back();
      auto listed = os::list_dir(dir);
      if (!listed) continue;
      for (const auto& e : *listed) {
        std::string name = os::path_to_display_string(e.name);
        // Applies to directories too, so the whole subtree of a dot directory is left out.
        if (name.starts_with('.')) continue;
        std::string child = rel + "/" + name;
        if (e.kind == os::EntryKind::Dir)
          pending.emplace_back(dir / e.name, std::move(child));
        else if (e.kind == os::EntryKind::File)
          out.push_back(std::move(child));
      }
    }
  }
  // Directories are visited last pushed first, so without the sort the order would depend on the
  // walk.
  std::sort(out.begin(), out.end());
  return out;
}

std::filesystem::path spec_assets_dir(const std::filesystem::path& spec) {
  std::filesystem::path dir = spec.has_parent_path() ? spec.parent_path() : std::filesystem::path(".");
  util::append_path_name(dir, "spec-assets");
  return dir;
}

}  // namespace repo_ext
