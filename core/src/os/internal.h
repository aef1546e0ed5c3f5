// What the OS layer's own files share: the test hook's check (every operation asks
// first) and the one reading primitive of each platform.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/src/os/os.h"

namespace os::detail {

// Whether a test has installed a fault hook; only set_fault_hook changes it.
extern std::atomic<bool> FAULT_HOOK_SET;
// The installed hook's answer (the hook is copied under its lock and called outside it).
[[nodiscard]] std::optional<SysError> ask_fault_hook(FaultOp op, const std::filesystem::path& path) noexcept;

// The error the installed hook wants for this operation, or none. Without a hook (the
// program) this is one load of a flag and a branch never taken, inline in every call.
[[nodiscard]] inline std::optional<SysError> injected_fault(FaultOp op, const std::filesystem::path& path) noexcept {
  if (!FAULT_HOOK_SET.load(std::memory_order_acquire)) [[likely]]
    return std::nullopt;
  return ask_fault_hook(op, path);
}

// Reads the file whole, or at most `limit` bytes from its start; one platform file each.
// With `stamp`, the open file's FileStamp goes there, as file_stamp would give it (none
// for a link or anything but a regular file).
[[nodiscard]] SysResult<std::string> read_up_to(const std::filesystem::path& path, std::size_t limit, bool whole,
                                                std::optional<FileStamp>* stamp = nullptr);

}  // namespace os::detail
