// The repository scan: the open repository's root, the Tavrel folders below it and
// the spec files of the root and of its component folders.
//
// Every bound of the walk (depth, entries looked at, files and bytes read) is fixed,
// and folder listings are taken in name order, so a scan of a large tree stays quick
// and gives the same answer on every file system. Links and junctions are never walked.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/repo/classify.h"
#include "core/src/repo/items.h"

// The open repository: the canonical path of its root folder (absolute, links resolved;
// on Windows the \\?\ form). Immutable; shared by reference counting.
struct RepoRoot {
  std::filesystem::path path;
};

using FolderCounts = std::array<std::uint32_t, 4>;  // features, bugs, tasks, untyped

struct TavrelFolder {
  std::string rel_path;
  std::string name;
  std::string reason;  // "marker", "name", "content", or empty when it isn't a Tavrel folder
  std::optional<std::string> parent;
  std::uint32_t depth = 0;
  FolderCounts counts{};
  bool is_tavrel = false;
  bool has_rules_block = false;
  FolderKind kind = FolderKind::other;

  friend bool operator==(const TavrelFolder&, const TavrelFolder&) = default;
};

struct SpecDoc {
  std::string rel_path;
  std::string dir;
  std::string title;
  bool has_tavrel_folder = false;

  friend bool operator==(const SpecDoc&, const SpecDoc&) = default;
};

struct RepoScan {
  std::string root;
  std::vector<TavrelFolder> folders;
  std::vector<SpecDoc> specs;
};

namespace scan {

[[nodiscard]] Result<std::shared_ptr<const RepoRoot>> open_repo_root(std::filesystem::path path);
[[nodiscard]] RepoScan scan_repo(const std::filesystem::path& root);
// The folder list of scan_repo, each Tavrel folder's counts taken from `count` instead
// of count_folder_items (a listing that holds the files already counts them without
// reading them again); an empty function counts as count_folder_items does.
using CountFolderItems = std::function<FolderCounts(const std::filesystem::path& folder)>;
[[nodiscard]] std::vector<TavrelFolder> scan_folders(const std::filesystem::path& root, const CountFolderItems& count);
// The same folder list with the counting asked once for all Tavrel folders, after the
// walk: `count_all` gets their paths in the scan's order and gives back their counts in
// the same order (so a listing can read them all at once, on several threads). With
// `memo`, the test for nested Tavrel folders goes through it.
using CountAllFolderItems = std::function<std::vector<FolderCounts>(const std::vector<std::filesystem::path>& folders)>;
[[nodiscard]] std::vector<TavrelFolder> scan_folders(const std::filesystem::path& root,
                                                     const CountAllFolderItems& count_all,
                                                     classify::TavrelTestMemo* memo);
[[nodiscard]] std::vector<SpecDoc> list_specs(const std::filesystem::path& root);
[[nodiscard]] bool is_spec_file(const std::filesystem::path& root, const std::filesystem::path& path);
[[nodiscard]] TavrelFolder classify_dir(const std::filesystem::path& root, const std::filesystem::path& folder,
                                        std::optional<std::string> parent, std::uint32_t depth);
// Whether the folder's AGENTS.md holds the rules block's opening marker.
[[nodiscard]] bool has_rules_block(const std::filesystem::path& folder);
[[nodiscard]] FolderCounts count_folder_items(const std::filesystem::path& folder);
[[nodiscard]] std::optional<std::filesystem::path> find_spec_md(const std::filesystem::path& folder);
[[nodiscard]] SpecDoc spec_entry(const std::filesystem::path& root, const std::filesystem::path& spec,
                                 std::string_view dir, const std::vector<TavrelFolder>& folders);
[[nodiscard]] std::string spec_display_name(const std::filesystem::path& root, std::string_view dir);
[[nodiscard]] bool spec_has_tavrel_folder(std::string_view dir, const std::vector<TavrelFolder>& folders);
[[nodiscard]] bool spec_doc_order(const SpecDoc& a, const SpecDoc& b);

// The reading side of single Tavrel folders, outside a scan.
// The record of one folder, classified as the scan would.
[[nodiscard]] Result<TavrelFolder> open_tavrel_folder(const std::filesystem::path& root, std::string_view folder);
// The Tavrel folder that holds an absolute file path under the root.
[[nodiscard]] Result<TavrelFolder> find_tavrel_folder_for(const std::filesystem::path& root,
                                                          const std::filesystem::path& file);

}  // namespace scan
