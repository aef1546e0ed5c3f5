/*
 * Reads, writes and deletes generic credentials by converting the UTF-8 names to UTF-16 for the
 * Win32 calls, while the blob passes through as raw bytes, and turns a failed call into its Win32
 * error code.
 */
#include "core/src/os/credentials.h"

#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include "core/src/base/unicode.h"

namespace os {
namespace {

SysError win32_error() {
  // Must run right after the failed call, since another API call in between could replace the
  // thread's last error.
  return SysError{static_cast<int>(GetLastError()), {}};
}

}  // namespace

SysResult<std::string> read_generic_credential(std::string_view target_name) {
  const std::wstring target = unicode::to_wide(target_name);
  PCREDENTIALW found = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) return std::unexpected(win32_error());
  std::string blob;
  // The size counts bytes, so zero bytes inside the blob survive; an empty blob gives an empty
  // string, not an error.
  if (found->CredentialBlob != nullptr && found->CredentialBlobSize > 0)
    blob.assign(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
  // The blob lies inside the block CredReadW allocated, so it is copied out before this frees it.
  CredFree(found);
  return blob;
}

SysResult<void> write_generic_credential(const GenericCredential& credential) {
  // CREDENTIALW takes non-const pointers, hence these local copies, which must outlive the
  // CredWriteW call.
  std::wstring target = unicode::to_wide(credential.target_name);
  std::wstring user = unicode::to_wide(credential.user_name);
  std::wstring alias = unicode::to_wide(credential.target_alias);
  std::wstring comment = unicode::to_wide(credential.comment);
  std::string blob = credential.blob;
  CREDENTIALW record{};
  record.Flags = 0;
  record.Type = CRED_TYPE_GENERIC;
  record.TargetName = target.data();
  record.Comment = comment.data();
  // Bytes without a terminator: "abc" is stored as 3.
  record.CredentialBlobSize = static_cast<DWORD>(blob.size());
  record.CredentialBlob = blob.empty() ? nullptr : reinterpret_cast<LPBYTE>(blob.data());
  record.Persist = credential.persist;
  record.AttributeCount = 0;
  record.Attributes = nullptr;
  record.TargetAlias = alias.data();
  record.UserName = user.data();
  if (!CredWriteW(&record, 0)) return std::unexpected(win32_error());
  return {};
}

SysResult<void> delete_generic_credential(std::string_view target_name) {
  const std::wstring target = unicode::to_wide(target_name);
  // Deleting a missing credential fails with ERROR_NOT_FOUND.
  if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return std::unexpected(win32_error());
  return {};
}

}  // namespace os
