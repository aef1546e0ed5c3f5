// The seam between the key store and the platform's credential store: the Windows
// Credential Manager on Windows (CredReadW, CredWriteW, CredDeleteW through the OS
// layer), nothing on other systems, and an in-memory store that tests put in place.
// Failures carry the Win32 error code, which the key store's messages are made of.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

// The Win32 error codes the key store tells apart.
inline constexpr std::uint32_t CRED_ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t CRED_ERROR_INVALID_FLAGS = 1004;
inline constexpr std::uint32_t CRED_ERROR_NOT_FOUND = 1168;
inline constexpr std::uint32_t CRED_ERROR_NO_SUCH_LOGON_SESSION = 1312;
inline constexpr std::uint32_t CRED_ERROR_BAD_USERNAME = 2202;

// CRED_PERSIST_ENTERPRISE: the credential roams with the user's profile.
inline constexpr std::uint32_t CRED_PERSIST_ENTERPRISE_VALUE = 3;

// A generic credential (CRED_TYPE_GENERIC, flags 0, no attributes) as the key store writes it.
struct GenericCredential {
  std::string target_name;
  std::string user_name;
  std::string target_alias;  // passed as a pointer to this text, even when it is empty
  std::string comment;
  std::uint32_t persist = CRED_PERSIST_ENTERPRISE_VALUE;
  std::string blob;  // CredentialBlob's bytes
};

struct StoreError {
  std::uint32_t code = 0;
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The credential's blob bytes; CRED_ERROR_NOT_FOUND when there is none.
  [[nodiscard]] virtual StoreResult<std::string> read_blob(std::string_view target_name) = 0;
  // Creates the credential or replaces the one with its target name.
  [[nodiscard]] virtual StoreResult<void> write(const GenericCredential& credential) = 0;
  // CRED_ERROR_NOT_FOUND when there is none.
  [[nodiscard]] virtual StoreResult<void> remove(std::string_view target_name) = 0;
};

// The store this process uses: the one a ScopedCredentialStore put in place, else the
// platform's; none on systems without a credential store.
[[nodiscard]] CredentialStore* active_credential_store() noexcept;

// Puts a store (or, with nullptr, none) in place of the platform's until the end of the scope.
class ScopedCredentialStore {
 public:
  explicit ScopedCredentialStore(CredentialStore* store) noexcept;
  ~ScopedCredentialStore();
  ScopedCredentialStore(const ScopedCredentialStore&) = delete;
  ScopedCredentialStore& operator=(const ScopedCredentialStore&) = delete;

 private:
  CredentialStore* previous_;
  bool previous_set_;
};

// A credential store in memory, with failures on demand. Safe to use from several threads.
class MemoryCredentialStore final : public CredentialStore {
 public:
  [[nodiscard]] StoreResult<std::string> read_blob(std::string_view target_name) override;
  [[nodiscard]] StoreResult<void> write(const GenericCredential& credential) override;
  [[nodiscard]] StoreResult<void> remove(std::string_view target_name) override;

  // The stored credential, for checks of its layout.
  [[nodiscard]] std::optional<GenericCredential> find(std::string_view target_name) const;
  // Stores a credential as another program might have written it.
  void put(GenericCredential credential);
  // Every later read, write or remove fails with its code (0: succeeds) until changed.
  void fail_with(std::uint32_t read_code, std::uint32_t write_code, std::uint32_t remove_code);
  // How many writes reached the store.
  [[nodiscard]] int write_calls() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, GenericCredential, std::less<>> credentials_;
  std::uint32_t fail_reads_ = 0;
  std::uint32_t fail_writes_ = 0;
  std::uint32_t fail_removes_ = 0;
  int writes_ = 0;
};

}  // namespace settings
