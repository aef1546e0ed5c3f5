// Set Up of a repository or component folder, single Tavrel folders, and the
// answer to where a new item of a type belongs. Reading one folder
// (open_tavrel_folder, find_tavrel_folder_for) lives with the scan.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/repo/items.h"
#include "core/src/repo/scan.h"

struct SetUpReport {
  // The Tavrel folders Set Up created (or found in place), `.plans` first.
  std::vector<TavrelFolder> folders;
  // The spec Set Up wrote; absent when the folder had one.
  std::optional<SpecDoc> spec;
};

struct NewItemTarget {
  std::string target;
  std::string plans_folder;
  bool defaulted = false;
  bool target_missing = false;
  bool legacy = false;
  friend bool operator==(const NewItemTarget&, const NewItemTarget&) = default;
};

struct PlansFolder {
  std::string rel_path;
  bool legacy = false;
  friend bool operator==(const PlansFolder&, const PlansFolder&) = default;
};

namespace setup {

// The text of a new `spec.md`; `in_component` picks "this component" over "this product".
[[nodiscard]] std::string spec_template(std::string_view title, bool in_component);

[[nodiscard]] Result<SetUpReport> set_up_repo(const RepoRoot& root, std::optional<std::string_view> folder);
[[nodiscard]] Result<TavrelFolder> create_tavrel_folder(const std::filesystem::path& root,
                                                        std::optional<std::string_view> parent, std::string_view name,
                                                        FolderKind kind);
// The kind asked for, else the kind the typed items of a folder give (none without any).
[[nodiscard]] std::optional<FolderKind> resolve_folder_kind(std::optional<FolderKind> asked,
                                                            const std::array<std::uint32_t, 4>& counts) noexcept;
[[nodiscard]] std::optional<PlansFolder> find_plans_folder(const std::filesystem::path& root, std::string_view folder,
                                                           const std::vector<TavrelFolder>& tavrel_folders);
[[nodiscard]] NewItemTarget new_item_target(const std::filesystem::path& root,
                                            std::optional<std::string_view> selection, ItemType type);
[[nodiscard]] bool uses_legacy_plans_folder(const std::filesystem::path& root);

}  // namespace setup
