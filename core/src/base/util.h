// Core utilities: repository paths, atomic writes, text reading, file names,
// today's date and random numbers. The Unicode helpers are unicode.h's; the
// platform's path conversions are os.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/base/error.h"
#include "core/src/base/unicode.h"
#include "core/src/os/os.h"

namespace util {

// ---- errors ----

[[nodiscard]] Error io_error_at(const std::filesystem::path& path, const os::SysError& error);

// ---- repository paths ----

// The root followed by the names of `rel`, or a refusal for anything but plain names.
[[nodiscard]] Result<std::filesystem::path> join_repo_path(const std::filesystem::path& root, std::string_view rel);
// Appends one name as text, with a separator where one is due. Unlike "/=", a name that
// reads as a drive or root ("C:x", "1:x") can't replace the path; the caller vouches for
// the name itself (no separators, no "..").
void append_path_name(std::filesystem::path& path, std::string_view name);
// Whether one part of a repository-relative path is a plain name of this system: not
// empty, ".", ".." or a drive ("C:", also "1:x"), no NUL, and on Windows no ":" (a
// stream), no trailing "." or " " and no device name (CON, NUL, COM1, ... with any
// extension). Such a name, appended to a folder, names an entry of that folder only.
[[nodiscard]] bool is_plain_repo_name(std::string_view part);
// Whether the part reads as a drive on Windows: any character followed by ":".
[[nodiscard]] bool is_drive_like_name(std::string_view part);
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

[[nodiscard]] bool contains_string(const std::vector<std::string>& list, std::string_view text) noexcept;

// Every CR LF pair as one LF; a lone CR stays.
[[nodiscard]] std::string crlf_to_lf(std::string_view text);

}  // namespace util
