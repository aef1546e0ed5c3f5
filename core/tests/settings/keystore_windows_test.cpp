// The key store against the real Windows Credential Manager (under Wine, the test prefix's
// own store). The user's own credential, if there is one, is put back after each test.
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/src/base/unicode.h"
#include "core/src/settings/credential_store.h"
#include "core/src/settings/keystore.h"
#include "core/tests/support/test_support.h"

using testing_support::ScopedEnv;

namespace {

// Spelled out here instead of taken from the key store, so a store that changed its target name
// would fail these tests. The helpers and the fixture's deletes all use it, so they act on one and
// the same credential.
const wchar_t TARGET[] = L"openrouter-api-key.Scrivana";

// A credential as CredReadW gives it, copied out.
struct RawCredential {
  DWORD type = 0;
  DWORD flags = 0;
  DWORD persist = 0;
  DWORD attribute_count = 0;
  std::wstring target_name;
  // The optional fields keep a null pointer apart from an empty string, which TearDown needs to
  // put each field back as it was found.
  std::optional<std::wstring> target_alias;
  std::optional<std::wstring> user_name;
  std::optional<std::wstring> comment;
  // Raw bytes without a terminator; the count may be odd, as one of the tests below makes it.
  std::string blob;
};

// Any failure of CredReadW gives nullopt, not just a missing credential. A caller that must tell
// them apart asks GetLastError straight after the call.
std::optional<RawCredential> read_raw() {
  PCREDENTIALW found = nullptr;
  if (!CredReadW(TARGET, CRED_TYPE_GENERIC, 0, &found)) return std::nullopt;
  RawCredential raw;
  raw.type = found->Type;
  raw.flags = found->Flags;
  raw.persist = found->Persist;
  raw.attribute_count = found->AttributeCount;
  raw.target_name = found->TargetName;
  if (found->TargetAlias) raw.target_alias = found->TargetAlias;
  if (found->UserName) raw.user_name = found->UserName;
  if (found->Comment) raw.comment = found->Comment;
  // The blob has no terminator, so its length comes from CredentialBlobSize. All copies must be
  // made before CredFree, which releases the record together with the strings and bytes it points
  // to.
  raw.blob.assign(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
  CredFree(found);
  return raw;
}

// Writes a credential under the key's target name by other means than the key store.
bool write_raw(const std::string& blob, const wchar_t* user = L"someone else") {
  // CREDENTIALW takes pointers to non-const text and bytes, so the arguments are copied into
  // locals that live until CredWriteW returns.
  std::wstring target = TARGET;
  std::wstring user_name = user;
  std::string bytes = blob;
  CREDENTIALW record{};
  record.Type = CRED_TYPE_GENERIC;
  record.TargetName = target.data();
  record.UserName = user_name.data();
  record.Persist = CRED_PERSIST_LOCAL_MACHINE;
  record.CredentialBlobSize = static_cast<DWORD>(bytes.size());
  record.CredentialBlob = bytes.empty() ? nullptr : reinterpret_cast<LPBYTE>(bytes.data());
  // With flags of 0 this replaces a credential of the same type and target, so a test can call it
  // repeatedly without a delete in between.
  return CredWriteW(&record, 0) != FALSE;
}

// Low byte first and no terminator: U+00E9 becomes E9 00, and U+1F511, the pair D83D DD11, becomes
// 3D D8 11 DD. It works on units and not on characters, so a lone surrogate passes through
// unchanged.
std::string utf16le(std::u16string_view units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

struct CredentialManagerTest : ::testing::Test {
  // As members, these are set before SetUp and end after TearDown, so a value set on the machine
  // can't decide a result. A test that needs a value nests its own ScopedEnv.
  ScopedEnv keyring{"SCRIVANA_KEYRING", std::nullopt};
  ScopedEnv env_key{"OPENROUTER_API_KEY", std::nullopt};
  std::optional<RawCredential> original;

  void SetUp() override {
    // The platform's own store, never a test's.
    ASSERT_NE(settings::active_credential_store(), nullptr);
    // The read has to come before the delete, or there would be nothing left to put back. The
    // delete's result is ignored because having no credential is a normal start.
    original = read_raw();
    CredDeleteW(TARGET, CRED_TYPE_GENERIC, 0);
  }

  void TearDown() override {
    // Runs even when there was no original, so a key saved by a test doesn't stay behind.
    CredDeleteW(TARGET, CRED_TYPE_GENERIC, 0);
    if (!original) return;
    std::wstring target = original->target_name;
    // The empty fallbacks only give data() something to point at; whether a field is written as
    // null is decided from the optional further down.
    std::wstring alias = original->target_alias.value_or(L"");
    std::wstring user = original->user_name.value_or(L"");
    std::wstring comment = original->comment.value_or(L"");
    CREDENTIALW record{};
    record.Type = original->type;
    record.Flags = original->flags;
    record.TargetName = target.data();
    record.TargetAlias = original->target_alias ? alias.data() : nullptr;
    record.UserName = original->user_name ? user.data() : nullptr;
    record.Comment = original->comment ? comment.data() : nullptr;
    record.Persist = original->persist;
    record.CredentialBlobSize = static_cast<DWORD>(original->blob.size());
    record.CredentialBlob = reinterpret_cast<LPBYTE>(original->blob.data());
    EXPECT_TRUE(CredWriteW(&record, 0));
  }
};

TEST_F(CredentialManagerTest, SaveWritesTheCredentialAsTheStoreExpectsIt) {
  // The spaces at both ends are dropped before the write. What remains is nine ASCII units, one
  // for the accented letter and two for the emoji: 12 units, so a blob of 24 bytes.
  ASSERT_TRUE(settings::save_api_key("  sk-or-v1-\xC3\xA9\xF0\x9F\x94\x91  ").has_value());
  const auto raw = read_raw();
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(raw->target_name, L"openrouter-api-key.Scrivana");
  EXPECT_EQ(raw->user_name, std::optional<std::wstring>(L"openrouter-api-key"));
  EXPECT_EQ(raw->persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(raw->flags, 0u);
  EXPECT_EQ(raw->attribute_count, 0u);
  // A null alias and an empty one both pass, whereas the comment has to be present, whatever its
  // text.
  EXPECT_EQ(raw->target_alias.value_or(L""), L"");
  EXPECT_TRUE(raw->comment.has_value());
  EXPECT_EQ(raw->blob, utf16le(u"sk-or-v1-\u00E9\U0001F511"));

  const auto key = settings::load_api_key();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->text, "sk-or-v1-\xC3\xA9\xF0\x9F\x94\x91");
  EXPECT_EQ(key->source, ApiKeySource::CredentialManager);
  EXPECT_EQ(settings::api_key_status().text, "Stored in Windows Credential Manager");
}

TEST_F(CredentialManagerTest, ReplaceDeleteAndDeleteWhenAbsent) {
  ASSERT_TRUE(settings::save_api_key("first-key").has_value());
  ASSERT_TRUE(settings::save_api_key("second-key").has_value());
  EXPECT_EQ(settings::load_api_key()->text, "second-key");
  EXPECT_TRUE(settings::delete_api_key().has_value());
  EXPECT_FALSE(read_raw().has_value());
  // Must directly follow read_raw, before another system call can change the last error. It shows
  // that the credential is gone and not merely unreadable.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  // Deleting a key that isn't there counts as success.
  EXPECT_TRUE(settings::delete_api_key().has_value());
  EXPECT_FALSE(settings::load_api_key().has_value());
  EXPECT_EQ(settings::api_key_status().text, "No key");
}

TEST_F(CredentialManagerTest, AKeyOverTheLimitIsRefusedBeforeAnythingIsWritten) {
  ASSERT_TRUE(settings::save_api_key("old-key").has_value());
  // The limit of 2560 counts bytes of UTF-16: 1281 ASCII characters take 2562 bytes and are
  // refused, 1280 take exactly 2560 and fit.
  auto saved = settings::save_api_key(std::string(1281, 'k'));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text,
            "Couldn't save the key in Windows Credential Manager: Attribute 'password encoded as UTF-16' is longer "
            "than platform limit of 2560 chars. Set OPENROUTER_API_KEY instead.");
  EXPECT_EQ(read_raw()->blob, utf16le(u"old-key"));
  // The largest key the store takes.
  ASSERT_TRUE(settings::save_api_key(std::string(1280, 'k')).has_value());
  EXPECT_EQ(read_raw()->blob.size(), 2560u);
  EXPECT_EQ(settings::load_api_key()->text, std::string(1280, 'k'));
}

TEST_F(CredentialManagerTest, UnusableBlobsReadAsNoKey) {
  ScopedEnv env("OPENROUTER_API_KEY", "env-key");
  // In order: an odd number of bytes (7), white space only, an empty blob, and a high surrogate
  // without its partner. The variable holds a different key, so falling back to it shows that the
  // blob was passed over.
  for (const std::string& blob : {utf16le(u"abc") + "x", utf16le(u" \t "), std::string(), utf16le(u"a\xD800")}) {
    ASSERT_TRUE(write_raw(blob));
    const auto key = settings::load_api_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->text, "env-key");
    EXPECT_EQ(key->source, ApiKeySource::Environment);
  }
}

TEST_F(CredentialManagerTest, ACredentialWrittenByOtherMeansIsReadByItsTargetName) {
  // The user name and the persistence differ from what save_api_key writes, so the load and the
  // delete can't depend on either.
  ASSERT_TRUE(write_raw(utf16le(u"other-means-key")));
  const auto key = settings::load_api_key();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->text, "other-means-key");
  EXPECT_EQ(key->source, ApiKeySource::CredentialManager);
  EXPECT_TRUE(settings::delete_api_key().has_value());
  EXPECT_FALSE(read_raw().has_value());
}

TEST_F(CredentialManagerTest, TheSwitchLeavesTheStoreUntouched) {
  // Saved while the store is still on, so there is a credential that the switched-off calls could
  // damage.
  ASSERT_TRUE(settings::save_api_key("stored-key").has_value());
  {
    ScopedEnv off("SCRIVANA_KEYRING", "off");
    ScopedEnv env("OPENROUTER_API_KEY", "env-key");
    auto saved = settings::save_api_key("new-key");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text,
              "No secret store is available. Set the OPENROUTER_API_KEY environment variable instead.");
    // With the store off a save fails but a delete reports success; the raw read after the block
    // proves that neither touched the credential.
    EXPECT_TRUE(settings::delete_api_key().has_value());
    EXPECT_EQ(settings::load_api_key()->text, "env-key");
    EXPECT_EQ(settings::load_api_key()->source, ApiKeySource::Environment);
  }
  EXPECT_EQ(read_raw()->blob, utf16le(u"stored-key"));
  // The switch is matched with its case: "OFF" doesn't turn the store off.
  ScopedEnv capitals("SCRIVANA_KEYRING", "OFF");
  EXPECT_EQ(settings::load_api_key()->text, "stored-key");
}

TEST_F(CredentialManagerTest, TheEnvironmentFillsInForAnEmptyStore) {
  ScopedEnv env("OPENROUTER_API_KEY", " env-key ");
  const auto key = settings::load_api_key();
  ASSERT_TRUE(key.has_value());
  // The variable's value comes back with its spaces, unlike a saved key, which is trimmed.
  EXPECT_EQ(key->text, " env-key ");
  EXPECT_EQ(key->source, ApiKeySource::Environment);
  EXPECT_EQ(settings::api_key_status().text, "Read from the OPENROUTER_API_KEY environment variable");
}

}  // namespace
