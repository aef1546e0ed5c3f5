// Core utilities: repository paths, atomic writes, text reading, file names,
// today's date, random numbers, and the Unicode helpers the core shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/error.h"
#include "core/src/os/os.h"

namespace util {

// ---- paths and text at the platform boundary ----

// A path built from UTF-8 text (never from the narrow code page on Windows).
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);
// The path's display text; anything that isn't valid Unicode shows as U+FFFD.
[[nodiscard]] std::string path_to_display_string(const std::filesystem::path& path);
// The path as UTF-8 when it is valid Unicode.
[[nodiscard]] std::optional<std::string> path_to_utf8(const std::filesystem::path& path);

// ---- Unicode ----

// Length of the longest prefix of `bytes` that is valid UTF-8.
[[nodiscard]] std::size_t valid_utf8_prefix(std::string_view bytes) noexcept;
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;
// Decodes one character at `pos` of valid UTF-8 and advances `pos`.
[[nodiscard]] char32_t next_char(std::string_view text, std::size_t& pos) noexcept;
void append_utf8(std::string& out, char32_t c);
// Replaces every invalid sequence with U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);
// The 25 code points of Unicode's White_Space property.
[[nodiscard]] bool is_white_space(char32_t c) noexcept;
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_start(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_end(std::string_view text) noexcept;
// Full Unicode lower-case mapping (U+0130 becomes "i" followed by U+0307).
[[nodiscard]] std::string to_lower_full(std::string_view text);
[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] std::string ascii_upper(std::string_view text);
[[nodiscard]] bool ascii_iequals(std::string_view a, std::string_view b) noexcept;
// Number of UTF-16 code units the text takes.
[[nodiscard]] std::size_t utf16_len(std::string_view text) noexcept;

// ---- errors ----

[[nodiscard]] Error io_error_at(const std::filesystem::path& path, const os::SysError& error);

// ---- repository paths ----

// The root followed by the names of `rel`, or a refusal for anything but plain names.
[[nodiscard]] Result<std::filesystem::path> join_repo_path(const std::filesystem::path& root, std::string_view rel);
// Appends one name as text, with a separator where one is due. Unlike "/=", a name that
// reads as a drive or root ("C:x", "1:x") can't replace the path; the caller vouches for
// the name itself (no separators, no "..").
void append_path_name(std::filesystem::path& path, std::string_view name);
[[nodiscard]] std::string rel_slash_path(const std::filesystem::path& root, const std::filesystem::path& path);

// ---- files ----

[[nodiscard]] Status write_atomic(const std::filesystem::path& path, std::string_view bytes);
[[nodiscard]] Result<std::string> read_file_text(const std::filesystem::path& path);
[[nodiscard]] std::optional<std::string> read_text_prefix(const std::filesystem::path& path, std::size_t max_bytes);
[[nodiscard]] std::filesystem::path unique_path(const std::filesystem::path& dir, std::string_view name);
[[nodiscard]] std::string sanitize_file_name(std::string_view text);
[[nodiscard]] bool is_skipped_dir(std::string_view name) noexcept;
// Stem and extension by the usual rule: "archive.tar.gz" -> ("archive.tar", "gz"); ".env" has none.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
[[nodiscard]] NameParts split_file_name(std::string_view name) noexcept;

// ---- time and randomness ----

[[nodiscard]] std::string today();
[[nodiscard]] std::uint64_t random_u64();

}  // namespace util

[[nodiscard]] bool contains_string(const std::vector<std::string>& list, std::string_view text) noexcept;
