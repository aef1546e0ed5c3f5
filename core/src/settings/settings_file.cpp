/*
 * Reads a settings file into a snapshot of its bytes or its error, which a later save consults to
 * decide whether the old content needs a backup, so the file isn't read twice.
 */
#include "core/src/settings/settings_file.h"

#include "core/src/base/unicode.h"
#include "core/src/base/util.h"

namespace settings {

std::optional<std::string_view> SettingsFileRead::text() const noexcept {
  if (!bytes || !unicode::is_valid_utf8(*bytes)) return std::nullopt;
  return std::string_view(*bytes);
}

SettingsFileRead read_settings_file(const std::filesystem::path& path) {
  SettingsFileRead read;
  auto bytes = os::read_file(path);
  if (bytes) {
    read.exists = true;
    read.bytes = std::move(*bytes);
    return read;
  }
  // Asked only once the read has failed: a missing file leaves `error` empty and later counts as
  // nothing to keep, not as a failure.
  read.exists = os::exists(path);
  if (read.exists) read.error = bytes.error();
  return read;
}

std::filesystem::path backup_path(const std::filesystem::path& path) {
  std::filesystem::path backup = path;
  backup += os::path_from_utf8(".bak");
  return backup;
}

Status keep_invalid_file(const std::filesystem::path& path, const SettingsFileRead& read, bool valid) {
  if (!read.exists || valid) return {};
  if (!read.bytes) return error::fail(util::io_error_at(path, read.error.value_or(os::SysError{})));
  return util::write_atomic(backup_path(path), *read.bytes);
}

}  // namespace settings
