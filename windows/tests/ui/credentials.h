// The prefix's Credential Manager entry of the assistant's key, for the tests that store one.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace ui_driver {

inline constexpr wchar_t CREDENTIAL_TARGET[] = L"openrouter-api-key.Scrivana";

// The prefix's credential, removed for the test and put back as it was afterwards.
class CredentialBackup {
 public:
  CredentialBackup();
  ~CredentialBackup();
  CredentialBackup(const CredentialBackup&) = delete;
  CredentialBackup& operator=(const CredentialBackup&) = delete;

 private:
  std::vector<BYTE> blob_;
  std::wstring user_;
  bool had_ = false;
};

// The stored key as UTF-16 text, or none.
[[nodiscard]] std::optional<std::wstring> stored_key();

}  // namespace ui_driver
