// The key store's rules against a credential store in memory (the same on every platform);
// keystore_windows_test.cpp runs them against the real Credential Manager.
#include "core/src/settings/keystore.h"

#include <gtest/gtest.h>

#include <string>

#include "core/src/settings/credential_store.h"
#include "core/tests/support/test_support.h"

using settings::CredentialStore;
using settings::GenericCredential;
using settings::MemoryCredentialStore;
using settings::ScopedCredentialStore;
using testing_support::ScopedEnv;

// Readable failures.
void PrintTo(const ApiKeyStatus& s, std::ostream* os) {
  *os << "{last4 \"" << s.last4 << "\", text \"" << s.text << "\", has_key " << s.has_key << ", source "
      << (s.source ? static_cast<int>(*s.source) : -1) << "}";
}

namespace {

// The user, a dot and the service, which is the name the credential is found under.
const std::string TARGET = "openrouter-api-key.Scrivana";
const std::string NO_STORE = "No secret store is available. Set the OPENROUTER_API_KEY environment variable instead.";

// A store in memory in place of the platform's, with the switch and the variable cleared.
struct KeyStoreTest : ::testing::Test {
  // memory is declared first because scoped holds its address: members are destroyed in reverse
  // order, so the override ends while the store still exists. googletest builds a new fixture for
  // each test, so no key carries over from one to the next.
  MemoryCredentialStore memory;
  ScopedCredentialStore scoped{&memory};
  // nullopt unsets a variable, so a real key or switch in the environment of whoever runs the
  // tests can't change the results.
  ScopedEnv keyring{"SCRIVANA_KEYRING", std::nullopt};
  ScopedEnv env_key{"OPENROUTER_API_KEY", std::nullopt};

  // A credential written by other means, with a blob as given.
  void put_blob(std::string blob) {
    // Goes past save_api_key, so the blob is neither trimmed nor checked nor encoded. The user
    // name differs from the one save_api_key writes, and loading must still find the credential by
    // its target name.
    GenericCredential credential;
    credential.target_name = TARGET;
    credential.user_name = "someone";
    credential.blob = std::move(blob);
    memory.put(credential);
  }
};

// Puts the low byte of each unit first, so U+00E9 becomes E9 00. Surrogates pass through
// unchecked, which lets the tests build blobs that aren't valid UTF-16.
std::string utf16le(std::u16string_view units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

TEST_F(KeyStoreTest, TheEntryIsFixed) {
  const auto entry = settings::credential_entry();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->service, "Scrivana");
  EXPECT_EQ(entry->user, "openrouter-api-key");
  EXPECT_EQ(entry->target_name(), TARGET);
}

TEST_F(KeyStoreTest, SavesTheTrimmedKeyWithTheCredentialsLayout) {
  ASSERT_TRUE(settings::save_api_key("  sk-or-v1-abc\xC3\xA9\xF0\x9F\x94\x91\n").has_value());
  const auto stored = memory.find(TARGET);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->target_name, "openrouter-api-key.Scrivana");
  EXPECT_EQ(stored->user_name, "openrouter-api-key");
  EXPECT_EQ(stored->target_alias, "");
  EXPECT_EQ(stored->persist, 3u);  // CRED_PERSIST_ENTERPRISE
  EXPECT_FALSE(stored->comment.empty());
  // UTF-16 little-endian without a terminator; the emoji is a surrogate pair.
  EXPECT_EQ(stored->blob, utf16le(u"sk-or-v1-abc\u00E9\U0001F511"));
  // 12 ASCII units, one for U+00E9 and two for the emoji make 15 units of 2 bytes.
  EXPECT_EQ(stored->blob.size(), 30u);

  const auto key = settings::load_api_key();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->text, "sk-or-v1-abc\xC3\xA9\xF0\x9F\x94\x91");
  EXPECT_EQ(key->source, ApiKeySource::CredentialManager);
  EXPECT_EQ(settings::api_key_status(),
            (ApiKeyStatus{"bc\xC3\xA9\xF0\x9F\x94\x91", "Stored in Windows Credential Manager", true,
                          ApiKeySource::CredentialManager}));
}

TEST_F(KeyStoreTest, ASecondSaveReplacesTheFirst) {
  ASSERT_TRUE(settings::save_api_key("first-key").has_value());
  ASSERT_TRUE(settings::save_api_key("second-key").has_value());
  EXPECT_EQ(settings::load_api_key()->text, "second-key");
}

TEST_F(KeyStoreTest, ABlankKeyIsRefusedAndNothingIsWritten) {
  for (const char* typed : {"", "   ", "\t\r\n", "\xE3\x80\x80"}) {
    auto saved = settings::save_api_key(typed);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), Error::message("Paste an OpenRouter API key first."));
  }
  // The refusal has to come before the store is called. U+3000 in the list shows that Unicode
  // blanks count as blank too.
  EXPECT_EQ(memory.write_calls(), 0);
}

TEST_F(KeyStoreTest, AKeyOverTheLimitIsRefusedBeforeAnythingIsWritten) {
  ASSERT_TRUE(settings::save_api_key("old-key").has_value());
  const int writes = memory.write_calls();
  // 1280 UTF-16 units is the limit: 1279 letters and one surrogate pair are 1281.
  auto saved = settings::save_api_key(std::string(1279, 'k') + "\xF0\x9F\x94\x91");
  // Counted in characters this key has 1280 and would pass, so the check must count UTF-16 units:
  // 1281 * 2 = 2562 bytes against the 2560 allowed.
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), Error::message("Couldn't save the key in Windows Credential Manager: Attribute 'password "
                                          "encoded as UTF-16' is longer than platform limit of 2560 chars. Set "
                                          "OPENROUTER_API_KEY instead."));
  EXPECT_EQ(memory.write_calls(), writes);
  EXPECT_EQ(settings::load_api_key()->text, "old-key");
  // Exactly at the limit it is stored.
  ASSERT_TRUE(settings::save_api_key(std::string(1280, 'k')).has_value());
  EXPECT_EQ(settings::load_api_key()->text, std::string(1280, 'k'));
}

TEST_F(KeyStoreTest, StoreFailuresBecomeTheirMessages) {
  struct Case {
    std::uint32_t code;
    std::string text;
  } cases[] = {
      {1168, "No matching entry found in secure storage"},
      {1312, "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
      {87, "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER"},
      {1004, "Platform secure storage failure: Windows ERROR_INVALID_FLAGS"},
      {2202, "Platform secure storage failure: Windows ERROR_BAD_USERNAME"},
      {5, "Platform secure storage failure: Windows error code 5"},
      {1783, "Platform secure storage failure: Windows error code 1783"},
  };
  ASSERT_TRUE(settings::save_api_key("kept-key").has_value());
  for (const auto& c : cases) {
    // The first code is for reads and the other two are for writing and removing; 0 stands for no
    // failure.
    memory.fail_with(0, c.code, c.code);
    auto saved = settings::save_api_key("new-key");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), Error::message("Couldn't save the key in Windows Credential Manager: " + c.text +
                                            ". Set OPENROUTER_API_KEY instead."));
    // 1168 is the Windows code for an entry that isn't found. For a removal that means the key is
    // already gone, which counts as success, so there is no error to compare.
    if (c.code != 1168) {
      auto removed = settings::delete_api_key();
      ASSERT_FALSE(removed.has_value());
      EXPECT_EQ(removed.error(), Error::message("Couldn't remove the key: " + c.text));
    }
    // The failures are switched off so that the next line can show that the refused save left the
    // old key in place.
    memory.fail_with(0, 0, 0);
    EXPECT_EQ(settings::load_api_key()->text, "kept-key") << c.code;
  }
}

TEST_F(KeyStoreTest, RemovingTwiceSucceedsBothTimes) {
  ASSERT_TRUE(settings::save_api_key("some-key").has_value());
  EXPECT_TRUE(settings::delete_api_key().has_value());
  EXPECT_FALSE(memory.find(TARGET).has_value());
  EXPECT_TRUE(settings::delete_api_key().has_value());
  EXPECT_FALSE(settings::load_api_key().has_value());
}

TEST_F(KeyStoreTest, TheEnvironmentIsTheFallback) {
  {
    ScopedEnv env("OPENROUTER_API_KEY", "  env-key-1234  ");
    const auto key = settings::load_api_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->text, "  env-key-1234  ");  // untrimmed
    EXPECT_EQ(key->source, ApiKeySource::Environment);
    // The variable's value is used as it stands, unlike a key given to save_api_key, so the last
    // four characters are 3, 4 and two blanks.
    EXPECT_EQ(settings::api_key_status(), (ApiKeyStatus{"34  ", "Read from the OPENROUTER_API_KEY environment variable",
                                                        true, ApiKeySource::Environment}));
    // The variable is still set at this point, so the next check shows that the store goes before
    // the environment.
    ASSERT_TRUE(settings::save_api_key("stored-key").has_value());
    EXPECT_EQ(settings::load_api_key()->source, ApiKeySource::CredentialManager);
  }
  for (const char* blank : {"", "  ", "\n"}) {
    ScopedEnv env("OPENROUTER_API_KEY", blank);
    // The first round removes the stored-key left by the block above, which would otherwise be
    // found; later rounds have nothing to remove and must succeed all the same.
    ASSERT_TRUE(settings::delete_api_key().has_value());
    EXPECT_FALSE(settings::load_api_key().has_value()) << "[" << blank << "]";
  }
}

TEST_F(KeyStoreTest, UnusableStoredKeysFallThroughToTheEnvironment) {
  ScopedEnv env("OPENROUTER_API_KEY", "env-key");
  const std::string blobs[] = {
      utf16le(u"  \t "),                         // blanks only
      "",                                        // empty
      utf16le(u"abc") + "x",                     // odd length
      utf16le(u"ab") + utf16le(u"\xD800") + "",  // an unpaired surrogate
      utf16le(u"\xDC00z"),
  };
  for (const std::string& blob : blobs) {
    put_blob(blob);
    const auto key = settings::load_api_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->text, "env-key");
    EXPECT_EQ(key->source, ApiKeySource::Environment);
  }
  // A stored key with blanks around it (written by other means) is used unchanged.
  put_blob(utf16le(u" stored "));
  // Trimming belongs to saving; loading looks at blanks only to decide whether there is a key at
  // all.
  EXPECT_EQ(settings::load_api_key()->text, " stored ");
}

TEST_F(KeyStoreTest, AReadFailureIsLikeAnEmptyStore) {
  ASSERT_TRUE(settings::save_api_key("stored-key").has_value());
  // The key is still stored but can't be read, and the result is the same as with no key. The
  // fixture has unset the variable, so no other source steps in.
  memory.fail_with(1312, 0, 0);
  EXPECT_FALSE(settings::load_api_key().has_value());
  EXPECT_EQ(settings::api_key_status(), (ApiKeyStatus{"", "No key", false, std::nullopt}));
}

TEST_F(KeyStoreTest, TheSwitchTurnsTheStoreOffOnlyForItsExactWords) {
  ASSERT_TRUE(settings::save_api_key("stored-key").has_value());
  for (const char* off : {"0", "off", "false"}) {
    ScopedEnv keyring_off("SCRIVANA_KEYRING", off);
    ScopedEnv env("OPENROUTER_API_KEY", "env-key");
    EXPECT_FALSE(settings::credential_entry().has_value()) << off;
    auto saved = settings::save_api_key("another-key");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), Error::message(NO_STORE));
    // With the store off a removal reports success but removes nothing, as the load after these
    // blocks shows.
    EXPECT_TRUE(settings::delete_api_key().has_value());
    EXPECT_EQ(settings::load_api_key()->text, "env-key");
    EXPECT_EQ(settings::load_api_key()->source, ApiKeySource::Environment);
  }
  {
    ScopedEnv keyring_off("SCRIVANA_KEYRING", "off");
    EXPECT_FALSE(settings::load_api_key().has_value());
  }
  // The store was never touched while it was off.
  EXPECT_EQ(settings::load_api_key()->text, "stored-key");
  // The words are compared exactly, with no change of case and no trimming. An empty value leaves
  // the store on as well.
  for (const char* on : {"OFF", "False", " off", "off ", "1", "", "no"}) {
    ScopedEnv keyring_on("SCRIVANA_KEYRING", on);
    EXPECT_TRUE(settings::credential_entry().has_value()) << "[" << on << "]";
    EXPECT_EQ(settings::load_api_key()->text, "stored-key") << "[" << on << "]";
  }
}

TEST_F(KeyStoreTest, WithoutAnyStoreTheKeyComesOnlyFromTheEnvironment) {
  // Stands in for the fixture's store until the test ends. Having no store gives the same results
  // as the switch: saving is refused with the same message and removing succeeds.
  ScopedCredentialStore none(nullptr);
  EXPECT_FALSE(settings::credential_entry().has_value());
  auto saved = settings::save_api_key("key");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), Error::message(NO_STORE));
  EXPECT_TRUE(settings::delete_api_key().has_value());
  EXPECT_FALSE(settings::load_api_key().has_value());
  ScopedEnv env("OPENROUTER_API_KEY", "env-key");
  EXPECT_EQ(settings::load_api_key()->source, ApiKeySource::Environment);
}

TEST_F(KeyStoreTest, StatusShowsTheLastFourCharacters) {
  // Characters are counted, not bytes, and a key of four or fewer is given whole. In the last case
  // x is dropped and the rest is 2 + 3 + 4 + 1 = 10 bytes; taking the last 4 bytes would cut into
  // the emoji.
  struct Case {
    const char* key;
    const char* last4;
  } cases[] = {
      {"abc", "abc"},
      {"abcd", "abcd"},
      {"sk-or-v1-0123456789", "6789"},
      {"x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91z", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91z"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(settings::save_api_key(c.key).has_value());
    const ApiKeyStatus status = settings::api_key_status();
    EXPECT_EQ(status.last4, c.last4);
    EXPECT_TRUE(status.has_key);
  }
  ASSERT_TRUE(settings::delete_api_key().has_value());
  EXPECT_EQ(settings::api_key_status(), (ApiKeyStatus{"", "No key", false, std::nullopt}));
}

// The key must not appear in any text the store gives back.
TEST_F(KeyStoreTest, NoMessageHoldsTheKey) {
  // The final loop looks for the word in the middle, so a message that quotes only that part of
  // the key is caught too.
  const std::string key = "sk-or-v1-secret-4242";
  std::vector<std::string> texts;
  for (std::uint32_t code : {1168u, 1312u, 87u, 5u}) {
    memory.fail_with(code, code, code);
    if (auto saved = settings::save_api_key(key); !saved) texts.push_back(saved.error().text);
    if (auto removed = settings::delete_api_key(); !removed) texts.push_back(removed.error().text);
    texts.push_back(settings::api_key_status().text);
  }
  memory.fail_with(0, 0, 0);
  // 20 + 1300 letters make 1320 units, over the limit of 1280, so the message about the length is
  // checked as well.
  if (auto saved = settings::save_api_key(key + std::string(1300, 'x')); !saved) texts.push_back(saved.error().text);
  ASSERT_TRUE(settings::save_api_key(key).has_value());
  texts.push_back(settings::api_key_status().text);
  // Saves and removals add a text only when they fail, so without this check the loop below could
  // pass on a nearly empty list. A removal that finds no entry adds none.
  ASSERT_GE(texts.size(), 10u);
  for (const std::string& text : texts) EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

}  // namespace
