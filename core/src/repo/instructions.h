// The rules files of a Tavrel folder: the `.tavrel.toml` marker, the rules
// block of `AGENTS.md` and the `CLAUDE.md` pointer. Text outside the rules
// block belongs to the repository's users and is kept byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/src/base/error.h"
#include "core/src/repo/items.h"
#include "core/src/repo/scan.h"

namespace instructions {

// The current rules version: the `format` of `.tavrel.toml` and the rules block's version.
inline constexpr unsigned RULES_VERSION = 6;

inline constexpr std::string_view BEGIN_MARKER = "<!-- tavrel:begin";
inline constexpr std::string_view END_MARKER = "<!-- tavrel:end -->";
inline constexpr std::string_view NOTES_LINE =
    "<!-- Add your team's own notes for agents below this line. The Tavrel never changes them. -->";

// The four lines of `.tavrel.toml` for a kind.
[[nodiscard]] std::string marker_text(FolderKind kind);
// The rules block for a kind, from the begin marker to the end marker's line feed.
[[nodiscard]] std::string rules_block(FolderKind kind);
// A newly written `AGENTS.md`: the block, an empty line and the notes line.
[[nodiscard]] std::string new_agents_text(FolderKind kind);
// A newly written `CLAUDE.md`.
[[nodiscard]] std::string new_claude_text();

// `AGENTS.md` text with its rules block replaced in place (or put on top when
// the markers are missing or out of order).
[[nodiscard]] std::string merge_rules_block(std::string_view old_text, std::string_view block);
// Whether an `AGENTS.md` text carries a rules block of the current version or later.
[[nodiscard]] bool rules_block_is_current(std::string_view agents_text) noexcept;

// Writes `.tavrel.toml`, `AGENTS.md` and `CLAUDE.md` of a folder for the kind.
[[nodiscard]] Status install_rules(const std::filesystem::path& folder, FolderKind kind);
// Installs the rules again unless the folder's are current.
[[nodiscard]] Status refresh_rules_if_outdated(const std::filesystem::path& root, const TavrelFolder& folder);

}  // namespace instructions
