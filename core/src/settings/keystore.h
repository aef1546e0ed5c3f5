// The user's OpenRouter API key: one generic credential of the current user in the
// platform's credential store, with OPENROUTER_API_KEY as the fallback. The key is read
// from the store at each use and kept by nobody; it never goes into a file, a log or an
// error text, and only its last four characters are ever shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/base/error.h"

// Where a loaded key came from.
enum class ApiKeySource { CredentialManager, Environment };

// A loaded key and its source.
struct ApiKey {
  std::string text;
  ApiKeySource source = ApiKeySource::CredentialManager;
};

// The key as the user sees it summarised.
struct ApiKeyStatus {
  std::string last4;  // the key's last four characters (the whole key when shorter), else empty
  std::string text;   // "No key", "Stored in Windows Credential Manager" or "Read from the ... variable"
  bool has_key = false;
  std::optional<ApiKeySource> source;

  friend bool operator==(const ApiKeyStatus&, const ApiKeyStatus&) = default;
};

namespace settings {

// The credential that holds the key: service "Scrivana", user "openrouter-api-key".
struct CredentialEntry {
  std::string service;
  std::string user;
  // The store's target name: the user name, a full stop and the service name.
  [[nodiscard]] std::string target_name() const { return user + "." + service; }
};

// The key's entry; none when SCRIVANA_KEYRING is exactly "0", "off" or "false", or when
// this process has no credential store.
[[nodiscard]] std::optional<CredentialEntry> credential_entry();
// The stored key when it isn't blank, else OPENROUTER_API_KEY when it isn't blank, else none.
// Never fails.
[[nodiscard]] std::optional<ApiKey> load_api_key();
// Stores the key without its outer white space, replacing any earlier one.
[[nodiscard]] Status save_api_key(std::string_view typed);
// Removes the stored key; a missing credential or a switched-off store counts as removed.
[[nodiscard]] Status delete_api_key();
// The summary of load_api_key's key. Never fails.
[[nodiscard]] ApiKeyStatus api_key_status();

// The text of a Windows error: "Windows ERROR_NOT_FOUND" for the codes the store gives,
// else "Windows error code {}".
[[nodiscard]] std::string windows_error_text(std::uint32_t code);
// What a failed store call tells the user (E in the save and remove messages).
[[nodiscard]] std::string store_error_text(std::uint32_t code);

}  // namespace settings
