// The directory walker of the assistant's tools: a folder's entries with Git's ignore
// rules applied.
//
// The rules come from `.ignore` and `.gitignore` in the walked folder, in every folder
// below it that the walk enters, and in the folders above it up to the repository
// root; then from the root's `.git/info/exclude`. The user's global excludes never
// apply, and the rules hold whether or not the folder is a Git repository. The deepest
// folder whose files have a matching rule decides; in one folder `.ignore` comes before
// `.gitignore`; `.git/info/exclude` comes last. As in Git, a folder that is left out
// is not entered, so nothing below it can be kept again.
//
// Hidden entries are included, links (and junctions) are reported but never followed,
// an entry named ".git" is always left out, and a folder that can't be listed is left
// out. Folders are listed in name order and walked depth first with a stack of our
// own, so a deep tree can't exhaust the thread's stack.
//
// Every ignore file is read up to IGNORE_FILE_LIMIT bytes: the repository is untrusted,
// and the rules of every level are matched against every entry.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "core/src/os/os.h"

namespace walk {

inline constexpr std::size_t IGNORE_FILE_LIMIT = 1'048'576;

struct Entry {
  std::filesystem::path path;  // absolute
  std::string rel;             // relative to the walked folder, "/" separators (display text)
  std::string name;            // the last part (display text)
  os::EntryKind kind = os::EntryKind::Other;
  std::size_t depth = 1;  // 1 for the walked folder's own entries
};

// What the walk does after an entry.
enum class Next { Go, Skip, Stop };  // Skip: don't enter this folder

// Walks `dir`, a folder at or below the canonical repository root `root`, one level
// deep or recursively, and hands every entry that the rules keep to `visit`. An error
// only when `dir` itself can't be listed.
[[nodiscard]] os::SysResult<void> walk(const std::filesystem::path& root, const std::filesystem::path& dir,
                                       bool recursive, const std::function<Next(const Entry&)>& visit);

}  // namespace walk
