/*
 * Chooses the credential store the process uses and supplies two implementations of one interface,
 * the Windows Credential Manager and a map in memory. active_credential_store looks first at a
 * process-wide override, which scoped objects set and later put back, and otherwise takes the
 * platform's store. Both implementations report a failure as a numeric code in StoreError, so the
 * caller handles them alike.
 */
#include "core/src/settings/credential_store.h"

#include <atomic>
#include <mutex>

#ifdef _WIN32
#include "core/src/os/credentials.h"
#endif

namespace settings {
namespace {

#ifdef _WIN32
// The Windows Credential Manager, through the OS layer.
class SystemCredentialStore final : public CredentialStore {
 public:
  StoreResult<std::string> read_blob(std::string_view target_name) override {
    auto blob = os::read_generic_credential(target_name);
    if (!blob) return std::unexpected(StoreError{static_cast<std::uint32_t>(blob.error().code)});
    return std::move(*blob);
  }
  StoreResult<void> write(const GenericCredential& credential) override {
    // The values are matched to the record's members by position, so a change of order in
    // os::GenericCredential has to be repeated here.
    const os::GenericCredential record{credential.target_name, credential.user_name, credential.target_alias,
                                       credential.comment,     credential.persist,   credential.blob};
    auto wrote = os::write_generic_credential(record);
    if (!wrote) return std::unexpected(StoreError{static_cast<std::uint32_t>(wrote.error().code)});
    return {};
  }
  StoreResult<void> remove(std::string_view target_name) override {
    auto removed = os::delete_generic_credential(target_name);
    if (!removed) return std::unexpected(StoreError{static_cast<std::uint32_t>(removed.error().code)});
    return {};
  }
};
#endif

CredentialStore* platform_store() noexcept {
#ifdef _WIN32
  // Built on the first call and kept until the process ends, so the pointer stays valid and the
  // caller doesn't own it.
  static SystemCredentialStore store;
  return &store;
#else
  // Other systems have no credential store of the kind the key lives in.
  return nullptr;
#endif
}

// Tests put their own store in place; the engine's workers read this at the same time.
std::atomic<bool> g_overridden{false};
// Null is a valid choice here, meaning no store at all, so a separate flag has to tell it from no
// override.
std::atomic<CredentialStore*> g_override{nullptr};

}  // namespace

CredentialStore* active_credential_store() noexcept {
  return g_overridden.load() ? g_override.load() : platform_store();
}

// The earlier pair is saved so that scopes can nest; they must end in the reverse order of their
// creation.
ScopedCredentialStore::ScopedCredentialStore(CredentialStore* store) noexcept
    : previous_(g_override.load()), previous_set_(g_overridden.load()) {
  // The pointer goes in before the flag, so with no earlier override a reader that sees the flag
  // set also finds the new store.
  g_override.store(store);
  g_overridden.store(true);
}

ScopedCredentialStore::~ScopedCredentialStore() {
  g_override.store(previous_);
  g_overridden.store(previous_set_);
}

StoreResult<std::string> MemoryCredentialStore::read_blob(std::string_view target_name) {
  std::lock_guard lock(mutex_);
  // A forced failure wins over the lookup, so it also hides a credential that is present.
  if (fail_reads_ != 0) return std::unexpected(StoreError{fail_reads_});
  const auto found = credentials_.find(target_name);
  if (found == credentials_.end()) return std::unexpected(StoreError{CRED_ERROR_NOT_FOUND});
  return found->second.blob;
}

StoreResult<void> MemoryCredentialStore::write(const GenericCredential& credential) {
  std::lock_guard lock(mutex_);
  // Counted before the forced failure, so a refused write counts too; put doesn't count.
  ++writes_;
  if (fail_writes_ != 0) return std::unexpected(StoreError{fail_writes_});
  credentials_.insert_or_assign(credential.target_name, credential);
  return {};
}

StoreResult<void> MemoryCredentialStore::remove(std::string_view target_name) {
  std::lock_guard lock(mutex_);
  if (fail_removes_ != 0) return std::unexpected(StoreError{fail_removes_});
  const auto found = credentials_.find(target_name);
  if (found == credentials_.end()) return std::unexpected(StoreError{CRED_ERROR_NOT_FOUND});
  credentials_.erase(found);
  return {};
}

std::optional<GenericCredential> MemoryCredentialStore::find(std::string_view target_name) const {
  std::lock_guard lock(mutex_);
  const auto found = credentials_.find(target_name);
  if (found == credentials_.end()) return std::nullopt;
  return found->second;
}

void MemoryCredentialStore::put(GenericCredential credential) {
  std::lock_guard lock(mutex_);
  // The map key is a copy, because the record is moved in whole and must keep its own target_name
  // for find to return.
  std::string target = credential.target_name;
  credentials_.insert_or_assign(std::move(target), std::move(credential));
}

void MemoryCredentialStore::fail_with(std::uint32_t reads, std::uint32_t writes, std::uint32_t removes) {
  std::lock_guard lock(mutex_);
  fail_reads_ = reads;
  fail_writes_ = writes;
  fail_removes_ = removes;
}

int MemoryCredentialStore::write_calls() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace settings
