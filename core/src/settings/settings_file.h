// Reading a settings file, and keeping a damaged one before a save replaces it.
//
// A settings file that can't be read as valid means defaults, silently; a save then
// writes a fresh file. A typo in a hand-edited file must not cost the user its content,
// so before a save replaces a file that exists but isn't valid, its bytes are kept beside
// it as "<name>.bak" (replacing an older copy). When they can't be kept, the save fails
// and the file stays as it is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/src/base/error.h"
#include "core/src/os/os.h"

namespace settings {

struct SettingsFileRead {
  bool exists = false;
  // The file's bytes; none when the file is missing or couldn't be read.
  std::optional<std::string> bytes;
  // Why an existing file couldn't be read.
  std::optional<os::SysError> error;

  // The bytes when they are valid UTF-8 text.
  [[nodiscard]] std::optional<std::string_view> text() const noexcept;
};

[[nodiscard]] SettingsFileRead read_settings_file(const std::filesystem::path& path);

// "<name>.bak" beside the file.
[[nodiscard]] std::filesystem::path backup_path(const std::filesystem::path& path);

// Before a save replaces `path`: when the file exists but `valid` is false, keeps its bytes
// at backup_path. An error when they can't be read or written; the save must then stop.
[[nodiscard]] Status keep_invalid_file(const std::filesystem::path& path, const SettingsFileRead& read, bool valid);

}  // namespace settings
