/*
 * Holds the credential under CREDENTIAL_TARGET in memory while a CredentialBackup lives, leaving
 * the entry empty for a test, and writes it back on destruction.
 */
#include "credentials.h"

#include <wincred.h>

namespace ui_driver {

CredentialBackup::CredentialBackup() {
  PCREDENTIALW found = nullptr;
  if (::CredReadW(CREDENTIAL_TARGET, CRED_TYPE_GENERIC, 0, &found)) {
    // Copied out because CredFree releases the blob and the user name along with the structure.
    blob_.assign(found->CredentialBlob, found->CredentialBlob + found->CredentialBlobSize);
    user_ = found->UserName != nullptr ? found->UserName : L"";
    had_ = true;
    ::CredFree(found);
  }
  ::CredDeleteW(CREDENTIAL_TARGET, CRED_TYPE_GENERIC, 0);
}

CredentialBackup::~CredentialBackup() {
  ::CredDeleteW(CREDENTIAL_TARGET, CRED_TYPE_GENERIC, 0);
  // With no entry at construction, the delete above is the whole restore.
  if (!had_) return;
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = const_cast<wchar_t*>(CREDENTIAL_TARGET);
  c.UserName = user_.data();
  c.CredentialBlob = blob_.data();
  c.CredentialBlobSize = static_cast<DWORD>(blob_.size());
  c.Persist = CRED_PERSIST_ENTERPRISE;
  ::CredWriteW(&c, 0);
}

std::optional<std::wstring> stored_key() {
  PCREDENTIALW found = nullptr;
  if (!::CredReadW(CREDENTIAL_TARGET, CRED_TYPE_GENERIC, 0, &found)) return std::nullopt;
  // The size counts bytes and sets the length, so no terminator is needed: 10 bytes give 5
  // characters.
  std::wstring key(reinterpret_cast<const wchar_t*>(found->CredentialBlob), found->CredentialBlobSize / 2);
  ::CredFree(found);
  return key;
}

}  // namespace ui_driver
