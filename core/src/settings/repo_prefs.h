// Per-repository view settings in repos.toml: the item filter and the Split view's divider,
// keyed by the display text of the repository root (compared byte for byte).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/src/base/error.h"
#include "core/src/repo/load.h"

struct RepoPrefs {
  std::string filter;           // "all", "open" or "done"; empty by default
  double split_fraction = 0.0;  // editor/preview divider as a fraction of the documents area

  friend bool operator==(const RepoPrefs&, const RepoPrefs&) = default;
};

// The whole of repos.toml: repository key -> its preferences, in ascending byte order.
struct ReposFile {
  std::map<std::string, RepoPrefs, std::less<>> repos;
};

namespace settings {

// repos.toml in config_dir().
[[nodiscard]] std::filesystem::path repos_path();

// The repository's entry; a missing or unreadable file, or no entry, gives the defaults.
// Never fails, never reports.
[[nodiscard]] RepoPrefs load_repo_prefs(std::string_view repo_key);
// Re-reads the file, sets the one entry and writes the whole file (other readable entries
// kept, anything else dropped). A file that exists but can't be read as valid is first kept
// beside it as repos.toml.bak.
[[nodiscard]] Status save_repo_prefs(std::string_view repo_key, const RepoPrefs& prefs);

// How the stored values apply when a repository opens: the filter word trimmed and folded to
// ASCII lower case ("all", "open", "done"; anything else is All), and the split when it lies
// strictly between 0.05 and 0.95, else 0.5.
[[nodiscard]] ItemFilter applied_filter(std::string_view word);
[[nodiscard]] double applied_split(double split_fraction) noexcept;
// The word stored for a filter: "all", "open" or "done".
[[nodiscard]] std::string_view filter_word(ItemFilter filter) noexcept;
// A splitter position as the stored split: the fraction clamped to 0.15..0.85.
[[nodiscard]] double split_from_position(double fraction) noexcept;

}  // namespace settings
