// Where the model's paths may lead: inside the repository only, and for the writing
// tools only to items and specs.
//
// A path the model makes up is cleaned, refused when it could name anything but a
// file below the root (absolute, drive, share, "..", and on Windows streams, device
// names and names ending in a dot or space, which the system reads as something
// else), and then resolved the way the system will open it: the deepest existing part
// made canonical, so that links, junctions and 8.3 short names are followed before
// the result is compared with the canonical root part by part.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/src/ai/tools.h"
#include "core/src/base/error.h"

namespace tools {

// The absolute path the model's path names inside the root, or why not.
[[nodiscard]] Result<std::filesystem::path> resolve_tool_path(const std::filesystem::path& root, std::string_view path);

// Whether a canonical path lies at or below a canonical root, compared part by part.
[[nodiscard]] bool lies_within(const std::filesystem::path& root, const std::filesystem::path& path);

// Whether a repository-relative path ("/" separators) has a ".git" part: the
// repository's own store (and its remotes' credentials) is never read for the model.
[[nodiscard]] bool is_in_git_dir(std::string_view rel);

// "“{}” is inside the .git folder, which the assistant doesn't read."
[[nodiscard]] std::string git_dir_refusal(std::string_view path);

}  // namespace tools

namespace staging {

// The repository-relative path ("/" separators) of a file the model may propose a
// change to, or the refusal for the model.
[[nodiscard]] std::expected<std::string, std::string> check_target(const ToolContext& context, std::string_view path);

}  // namespace staging
