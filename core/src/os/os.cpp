// The parts of the OS layer that read the same on every platform.
#include <atomic>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/src/os/internal.h"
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

namespace {

std::mutex HOOK_MUTEX;
FaultHook HOOK;  // guarded by HOOK_MUTEX

}  // namespace

bool fault_hook_installed() noexcept {
  return detail::FAULT_HOOK_SET.load(std::memory_order_acquire);
}

FaultHook set_fault_hook(FaultHook hook) {
  std::lock_guard lock(HOOK_MUTEX);
  detail::FAULT_HOOK_SET.store(static_cast<bool>(hook), std::memory_order_release);
  return std::exchange(HOOK, std::move(hook));
}

namespace detail {

std::atomic<bool> FAULT_HOOK_SET{false};

std::optional<SysError> ask_fault_hook(FaultOp op, const std::filesystem::path& path) noexcept {
  FaultHook hook;
  {
    std::lock_guard lock(HOOK_MUTEX);
    hook = HOOK;
  }
  try {
    return hook ? hook(op, path) : std::nullopt;
  } catch (...) {
    return std::nullopt;  // a test's hook that throws changes nothing
  }
}

}  // namespace detail

SysResult<std::string> read_file(const std::filesystem::path& path) {
  return detail::read_up_to(path, 0, true);
}

SysResult<std::string> read_file_stamped(const std::filesystem::path& path, std::optional<FileStamp>& stamp) {
  stamp.reset();
  return detail::read_up_to(path, 0, true, &stamp);
}

SysResult<std::string> read_prefix(const std::filesystem::path& path, std::size_t max_bytes) {
  return detail::read_up_to(path, max_bytes, false);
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
