/*
 * Loads, saves, removes and summarises the OpenRouter key, held as one generic credential whose
 * blob is the key in little-endian UTF-16. Each store operation first asks credential_entry
 * whether a store may be used, then fetches the active store and addresses it by the entry's
 * target name. Only loading looks at the environment variable, so after a removal a variable that
 * is set still supplies a key. Failure codes from saving and removing become user text through
 * store_error_text.
 */
#include "core/src/settings/keystore.h"

#include <string>
#include <utility>

#include "core/src/base/unicode.h"
#include "core/src/os/os.h"
#include "core/src/settings/credential_store.h"

namespace settings {
namespace {

constexpr std::string_view SERVICE = "Scrivana";
constexpr std::string_view USER = "openrouter-api-key";
constexpr std::string_view ENV_KEY = "OPENROUTER_API_KEY";
constexpr std::string_view STORE_NAME = "Windows Credential Manager";
constexpr std::string_view COMMENT = "Scrivana key store 1.0.2";
// CRED_MAX_CREDENTIAL_BLOB_SIZE: the store's limit on a password, in bytes of UTF-16.
constexpr std::size_t MAX_BLOB_BYTES = 2560;

// Writes each UTF-16 unit low byte first, whatever the machine's byte order: "A" becomes 41 00 in
// hex. A character outside the basic plane takes two units, so four bytes.
std::string blob_from_key(std::string_view key) {
  const std::u16string units = unicode::utf8_to_utf16(key);
  std::string blob;
  blob.reserve(units.size() * 2);
  for (char16_t unit : units) {
    blob += static_cast<char>(unit & 0xFF);
    blob += static_cast<char>(unit >> 8);
  }
  return blob;
}

// The password a blob holds; none when it isn't whole UTF-16.
std::optional<std::string> key_from_blob(std::string_view blob) {
  if (blob.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  units.reserve(blob.size() / 2);
  for (std::size_t i = 0; i < blob.size(); i += 2) {
    // Where char is signed, a byte from 0x80 up would widen to a negative number and spoil the
    // high half; the unsigned cast prevents that. The bytes AC 20 give 0xAC | 0x2000 = 0x20AC, the
    // euro sign.
    const auto low = static_cast<unsigned char>(blob[i]);
    const auto high = static_cast<unsigned char>(blob[i + 1]);
    units += static_cast<char16_t>(low | (high << 8));
  }
  return unicode::utf16_to_utf8_strict(units);
}

}  // namespace

std::string windows_error_text(std::uint32_t code) {
  switch (code) {
    case CRED_ERROR_INVALID_PARAMETER:
      return "Windows ERROR_INVALID_PARAMETER";
    case CRED_ERROR_INVALID_FLAGS:
      return "Windows ERROR_INVALID_FLAGS";
    case CRED_ERROR_NOT_FOUND:
      return "Windows ERROR_NOT_FOUND";
    case CRED_ERROR_NO_SUCH_LOGON_SESSION:
      return "Windows ERROR_NO_SUCH_LOGON_SESSION";
    case CRED_ERROR_BAD_USERNAME:
      return "Windows ERROR_BAD_USERNAME";
    default:
      return "Windows error code " + std::to_string(code);
  }
}

// Two codes have wordings of their own and the rest share the last one: 87 gives "Platform secure
// storage failure: Windows ERROR_INVALID_PARAMETER".
std::string store_error_text(std::uint32_t code) {
  if (code == CRED_ERROR_NOT_FOUND) return "No matching entry found in secure storage";
  if (code == CRED_ERROR_NO_SUCH_LOGON_SESSION)
    return "Couldn't access platform secure storage: " + windows_error_text(code);
  return "Platform secure storage failure: " + windows_error_text(code);
}

std::optional<CredentialEntry> credential_entry() {
  if (const auto keyring = os::get_env("SCRIVANA_KEYRING")) {
    // The comparison is exact, so "OFF" or an empty value leaves the store switched on.
    if (*keyring == "0" || *keyring == "off" || *keyring == "false") return std::nullopt;
  }
  if (active_credential_store() == nullptr) return std::nullopt;
  return CredentialEntry{std::string(SERVICE), std::string(USER)};
}

// Every miss on the store's side falls through to the environment variable: no entry, a failed
// read, a blob that doesn't decode or a blank key. The reason is dropped, so the caller can't tell
// a failing store from an empty one.
std::optional<ApiKey> load_api_key() {
  if (const auto entry = credential_entry()) {
    if (CredentialStore* store = active_credential_store()) {
      if (auto blob = store->read_blob(entry->target_name())) {
        // The trim only tests for blankness; the key itself is returned with whatever outer white
        // space it holds, and the variable below is treated the same way.
        if (auto key = key_from_blob(*blob); key && !unicode::trim(*key).empty())
          return ApiKey{std::move(*key), ApiKeySource::CredentialManager};
      }
    }
  }
  if (auto key = os::get_env(ENV_KEY); key && !unicode::trim(*key).empty())
    return ApiKey{std::move(*key), ApiKeySource::Environment};
  return std::nullopt;
}

Status save_api_key(std::string_view typed) {
  const std::string_view key = unicode::trim(typed);
  if (key.empty()) return error::fail_message("Paste an OpenRouter API key first.");
  const auto entry = credential_entry();
  // A null store covers both a switched-off store and a missing one. Past the check below the
  // entry is known to hold a value, which makes the later uses of entry valid.
  CredentialStore* store = entry ? active_credential_store() : nullptr;
  if (!store)
    return error::fail_message("No secret store is available. Set the " + std::string(ENV_KEY) +
                               " environment variable instead.");
  // Takes only the reason for the failure, which keeps the key itself out of the message.
  const auto could_not_save = [](std::string_view why) {
    return error::fail_message("Couldn't save the key in " + std::string(STORE_NAME) + ": " + std::string(why) +
                               ". Set " + std::string(ENV_KEY) + " instead.");
  };
  GenericCredential credential;
  credential.target_name = entry->target_name();
  credential.user_name = entry->user;
  credential.comment = std::string(COMMENT);
  credential.blob = blob_from_key(key);
  // The limit applies to the encoded bytes: 1280 ASCII characters make exactly 2560 and pass, 1281
  // make 2562 and are refused before the store is called.
  if (credential.blob.size() > MAX_BLOB_BYTES)
    return could_not_save("Attribute 'password encoded as UTF-16' is longer than platform limit of " +
                          std::to_string(MAX_BLOB_BYTES) + " chars");
  if (auto wrote = store->write(credential); !wrote) return could_not_save(store_error_text(wrote.error().code));
  return {};
}

Status delete_api_key() {
  const auto entry = credential_entry();
  CredentialStore* store = entry ? active_credential_store() : nullptr;
  if (!store) return {};
  auto removed = store->remove(entry->target_name());
  if (!removed && removed.error().code != CRED_ERROR_NOT_FOUND)
    return error::fail_message("Couldn't remove the key: " + store_error_text(removed.error().code));
  return {};
}

ApiKeyStatus api_key_status() {
  auto key = load_api_key();
  if (!key) return ApiKeyStatus{"", "No key", false, std::nullopt};
  // The last four characters, counted in code points.
  std::size_t start = key->text.size();
  // Walks back from the end and counts only bytes that start a character, since UTF-8 continuation
  // bytes have the form 10xxxxxx. The cut therefore never splits a character: "abcdef" moves start
  // from 6 to 2 and shows "cdef", while a two-letter key stops at 0 and is shown whole.
  for (int count = 0; count < 4 && start > 0;) {
    --start;
    if ((static_cast<unsigned char>(key->text[start]) & 0xC0) != 0x80) ++count;
  }
  ApiKeyStatus status;
  status.last4 = key->text.substr(start);
  status.text = key->source == ApiKeySource::CredentialManager
                    ? "Stored in " + std::string(STORE_NAME)
                    : "Read from the " + std::string(ENV_KEY) + " environment variable";
  status.has_key = true;
  status.source = key->source;
  return status;
}

}  // namespace settings
