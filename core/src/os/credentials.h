// The Windows Credential Manager's generic credentials (CredReadW, CredWriteW, CredDeleteW,
// always CRED_TYPE_GENERIC with flags 0). Windows only: other systems have no such store.
#pragma once

#ifdef _WIN32

#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/os/os.h"

namespace os {

struct GenericCredential {
  std::string target_name;
  std::string user_name;
  std::string target_alias;  // passed as a pointer to this text, even when empty
  std::string comment;
  std::uint32_t persist = 0;
  std::string blob;
};

// The credential's blob; the Win32 error code on failure (ERROR_NOT_FOUND when there is none).
[[nodiscard]] SysResult<std::string> read_generic_credential(std::string_view target_name);
// Creates or replaces the credential (no attributes, LastWritten left to the store).
[[nodiscard]] SysResult<void> write_generic_credential(const GenericCredential& credential);
[[nodiscard]] SysResult<void> delete_generic_credential(std::string_view target_name);

}  // namespace os

#endif
