// What the OS layer's own files share: the test hook's check (every operation asks
// first) and the one reading primitive of each platform.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/src/os/os.h"

namespace os::detail {

// The error the installed hook wants for this operation, or none (always none
// without a hook, at the cost of one atomic load).
[[nodiscard]] std::optional<SysError> injected_fault(FaultOp op, const std::filesystem::path& path) noexcept;

// Reads the file whole, or at most `limit` bytes from its start; one platform file each.
[[nodiscard]] SysResult<std::string> read_up_to(const std::filesystem::path& path, std::size_t limit, bool whole);

}  // namespace os::detail
