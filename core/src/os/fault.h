// The OS layer's side of the test hook of os.h: every operation asks first.
#pragma once

#include <filesystem>
#include <optional>

#include "core/src/os/os.h"

namespace os::detail {

// The error the installed hook wants for this operation, or none (always none
// without a hook, at the cost of one atomic load).
[[nodiscard]] std::optional<SysError> injected_fault(FaultOp op, const std::filesystem::path& path) noexcept;

}  // namespace os::detail
