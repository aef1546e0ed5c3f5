// The parts of the OS layer that read the same on every platform.
#include <system_error>
#include <utility>

#include "core/src/os/os.h"

namespace os {

SysResult<std::thread> start_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)] {
      set_current_thread_name(name.c_str());
      body();
    });
  } catch (const std::system_error& e) {
    // The code is of the generic category on every platform, so its own message is the one to show.
    return std::unexpected(SysError{0, e.code().message()});
  }
}

bool is_dir(const std::filesystem::path& path, const DirEntry& entry) noexcept {
  if (entry.kind == EntryKind::Dir) return true;
  return entry.kind == EntryKind::Link && is_dir(path);
}

bool is_file(const std::filesystem::path& path, const DirEntry& entry) noexcept {
  if (entry.kind == EntryKind::File) return true;
  return entry.kind == EntryKind::Link && is_file(path);
}

}  // namespace os
