/*
 * Checks how a provider is chosen from the environment, how failures become errors for the user
 * and how an API key is checked. Tests of the real service point its base address at a loopback
 * server, queue an answer, run the call and then inspect the requests the server recorded. Tests
 * of the mock use a script instead, passed directly or named by a variable. Environment changes
 * are held by scoped objects, so they must be in place before the provider is built.
 */
#include "core/src/ai/provider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/base/util.h"
#include "core/tests/support/loopback_server.h"
#include "core/tests/support/test_support.h"

namespace {

using provider::AiError;
using provider::AiErrorKind;
using provider::KeyInfo;
using provider::Provider;
using testing_support::CannedReply;
using testing_support::LoopbackServer;
using testing_support::ScopedEnv;
using testing_support::TempDir;

const std::string KEYS = "https://openrouter.ai/settings/keys";
const std::string CREDITS = "https://openrouter.ai/settings/credits";

// The environment of a test that talks to a loopback server: no mock, no stored key, no
// proxy, and the base address pointing at the server.
struct RealEnv {
  // The empty optionals clear variables that the machine running the tests may have set. Without
  // that, a mock script or a personal key could change what the test sees.
  explicit RealEnv(const std::string& base_url)
      : mock("SCRIVANA_AI_MOCK", std::nullopt),
        url("SCRIVANA_OPENROUTER_URL", base_url),
        keyring("SCRIVANA_KEYRING", "off"),
        env_key("OPENROUTER_API_KEY", std::nullopt),
        config("SCRIVANA_CONFIG_DIR", os::path_to_display_string(dir.path())) {}
  // Members are initialized in the order of declaration, so the directory must come before config,
  // which takes its path. It is also destroyed last, after the variables that refer to it.
  TempDir dir;
  ScopedEnv mock, url, keyring, env_key, config;
};

// Returns a value, so it can't use the ASSERT macros, which need a void function. After a failed
// expectation it returns an empty mock so that the caller still has a provider to work with.
Provider real_provider() {
  auto p = Provider::from_env();
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message);
  EXPECT_TRUE(p && p->as_real());
  return p ? std::move(*p) : Provider::mock({});
}

// ---------------------------------------------------------------- errors

TEST(AiErrors, LinkAndRetryFollowFromTheKind) {
  // Each row gives the link and the retry flag that the kind alone must produce. The two key
  // errors link to the key page, missing credit links to the credits page, and rate limits, lost
  // connections and other errors can be retried.
  struct Case {
    AiErrorKind kind;
    std::string link;
    bool retry;
  } cases[] = {
      {AiErrorKind::KeyRejected, KEYS, false}, {AiErrorKind::OutOfCredit, CREDITS, false},
      {AiErrorKind::RateLimited, "", true},    {AiErrorKind::Unreachable, "", true},
      {AiErrorKind::NoApiKey, KEYS, false},    {AiErrorKind::NotApproved, "", false},
      {AiErrorKind::Other, "", true},
  };
  for (const auto& c : cases) {
    AiError owned = AiError::make(c.kind, "text");
    EXPECT_EQ(owned, (AiError{"text", c.link, c.retry, c.kind}));
    EXPECT_EQ(AiError::with_text(c.kind, "text"), owned);
  }
  // Fixes the number behind the last kind, so that adding or reordering kinds before it is
  // noticed.
  EXPECT_EQ(static_cast<int>(AiErrorKind::Other), 6);
  EXPECT_EQ(provider::no_key_error(),
            (AiError{"The assistant needs an OpenRouter API key. Create one at " + KEYS +
                         " and paste it in Settings \xE2\x80\xBA AI. Everything except the AI works without a key.",
                     KEYS, false, AiErrorKind::NoApiKey}));
}

TEST(AiErrors, FromAnUnsuccessfulAnswer) {
  // The letter takes two bytes, so this string has 1000 characters in 2000 bytes. The expected
  // message keeps 600 bytes of it, which is 300 characters, while the ASCII body keeps 300 bytes.
  // Together the two rows show that the limit counts characters.
  std::string e_1000;
  for (int i = 0; i < 1000; ++i) e_1000 += "\xC3\xA9";
  std::string long_ascii(400, 'x');
  // A text in error.message is preferred to the raw body. If it is missing or not a string, as
  // with the number 7, the body itself is quoted. For 401 and 402 the text is fixed and the body
  // is ignored. An empty body leaves the trailing space in the message.
  struct Case {
    int status;
    std::string body;
    AiError want;
  } cases[] = {
      {429,
       R"({"error":{"message":"slow down"}})",
       {"OpenRouter is rate limiting requests. slow down", "", true, AiErrorKind::RateLimited}},
      {429, "", {"OpenRouter is rate limiting requests. ", "", true, AiErrorKind::RateLimited}},
      {500, "", {"OpenRouter returned HTTP 500. ", "", true, AiErrorKind::Other}},
      {401,
       R"({"error":{"message":"bad key"}})",
       {"Key rejected. Check the OpenRouter API key in Settings.", KEYS, false, AiErrorKind::KeyRejected}},
      {402,
       "whatever",
       {"Out of credit. Add credits on OpenRouter to continue.", CREDITS, false, AiErrorKind::OutOfCredit}},
      {503,
       R"({"error":{"message":7}})",
       {R"(OpenRouter returned HTTP 503. {"error":{"message":7}})", "", true, AiErrorKind::Other}},
      {400, "not json", {"OpenRouter returned HTTP 400. not json", "", true, AiErrorKind::Other}},
      {404, R"({"error":"gone"})", {R"(OpenRouter returned HTTP 404. {"error":"gone"})", "", true, AiErrorKind::Other}},
      {418, e_1000, {"OpenRouter returned HTTP 418. " + e_1000.substr(0, 600), "", true, AiErrorKind::Other}},
      {418, long_ascii, {"OpenRouter returned HTTP 418. " + long_ascii.substr(0, 300), "", true, AiErrorKind::Other}},
      {200,
       R"({"error":{"message":"mock error"}})",
       {"OpenRouter returned HTTP 200. mock error", "", true, AiErrorKind::Other}},
      {65535, "x", {"OpenRouter returned HTTP 65535. x", "", true, AiErrorKind::Other}},
  };
  for (const auto& c : cases) {
    // The table holds plain ints, and 65535 is the largest status that survives the cast to 16
    // bits.
    EXPECT_EQ(provider::error_from_response(static_cast<std::uint16_t>(c.status), c.body), c.want) << c.status;
  }
}

TEST(AiErrors, TransportFailuresAreUnreachable) {
  EXPECT_EQ(provider::unreachable_error(http::TransportError{"Connection refused"}),
            (AiError{"Couldn't reach OpenRouter: Connection refused", "", true, AiErrorKind::Unreachable}));
}

// ---------------------------------------------------------------- from the environment

TEST(ProviderFromEnv, AnEmptyMockVariableGivesTheRealService) {
  // The variable is set but empty, which must count as no mock and not as a script with an empty
  // path.
  ScopedEnv mock("SCRIVANA_AI_MOCK", "");
  ScopedEnv url("SCRIVANA_OPENROUTER_URL", std::nullopt);
  auto p = Provider::from_env();
  ASSERT_TRUE(p.has_value());
  ASSERT_NE(p->as_real(), nullptr);
  EXPECT_EQ(p->as_real()->base_url, "https://openrouter.ai/api/v1");
  EXPECT_NE(p->as_real()->client, nullptr);
  // The mock counters can be read on a real provider too, where they give zero and an empty list.
  EXPECT_EQ(p->mock_fetch_count(), 0u);
  EXPECT_TRUE(p->mock_requests().empty());
}

TEST(ProviderFromEnv, TheBaseAddressLosesEveryTrailingSlash) {
  ScopedEnv mock("SCRIVANA_AI_MOCK", std::nullopt);
  // An empty value selects the default address, but a value of slashes only is stripped to an
  // empty base. The default is therefore not applied to what remains after stripping.
  struct Case {
    const char* value;
    const char* base;
  } cases[] = {
      {"http://127.0.0.1:5///", "http://127.0.0.1:5"},
      {"https://proxy.example/api/v1/", "https://proxy.example/api/v1"},
      {"https://x.example", "https://x.example"},
      {"", "https://openrouter.ai/api/v1"},
      {"///", ""},
  };
  for (const auto& c : cases) {
    // Set anew for each row, before from_env reads it.
    ScopedEnv url("SCRIVANA_OPENROUTER_URL", std::string(c.value));
    auto p = Provider::from_env();
    ASSERT_TRUE(p.has_value()) << c.value;
    ASSERT_NE(p->as_real(), nullptr);
    EXPECT_EQ(p->as_real()->base_url, c.base) << c.value;
  }
}

TEST(ProviderFromEnv, MockScriptsThatCantBeUsed) {
  TempDir dir;
  std::string missing = os::path_to_display_string(dir.at("missing.json"));
  {
    ScopedEnv mock("SCRIVANA_AI_MOCK", missing);
    auto p = Provider::from_env();
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().kind, AiErrorKind::Other);
    EXPECT_TRUE(p.error().message.starts_with("Couldn't read the mock script " + missing + ": ")) << p.error().message;
    // The reason after the prefix comes from the system and may differ by platform, so only its
    // presence is checked.
    EXPECT_GT(p.error().message.size(), ("Couldn't read the mock script " + missing + ": ").size());
  }
  std::string invalid = os::path_to_display_string(dir.write("invalid.json", R"({"responses":null})"));
  {
    ScopedEnv mock("SCRIVANA_AI_MOCK", invalid);
    auto p = Provider::from_env();
    ASSERT_FALSE(p.has_value());
    // Columns count from 1: the brace is 1, the quoted name fills 2 to 12, the colon is 13 and
    // null fills 14 to 17. The position reported is the last character of the rejected value.
    EXPECT_EQ(p.error(), AiError::make(AiErrorKind::Other, "The mock script " + invalid +
                                                               " isn't valid: invalid type: null, expected a sequence "
                                                               "at line 1 column 17"));
  }
  // A lone E9 byte is a letter in Latin-1 but an incomplete sequence in UTF-8. The file can be
  // opened, yet the failure is still reported as one of reading, before any JSON parsing.
  std::string latin1 = os::path_to_display_string(dir.write("latin1.json", "{\"x\":\"caf\xE9\"}"));
  {
    ScopedEnv mock("SCRIVANA_AI_MOCK", latin1);
    auto p = Provider::from_env();
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().message, "Couldn't read the mock script " + latin1 + ": stream did not contain valid UTF-8");
  }
}

TEST(ProviderFromEnv, AScriptFileMakesTheMock) {
  TempDir dir;
  std::string path = os::path_to_display_string(dir.write("mock.json", R"({"key":{"label":"from file"}})"));
  ScopedEnv mock("SCRIVANA_AI_MOCK", path);
  auto p = Provider::from_env();
  ASSERT_TRUE(p.has_value()) << p.error().message;
  ASSERT_NE(p->as_mock(), nullptr);
  EXPECT_EQ(p->as_real(), nullptr);
  // The task takes no provider, so it builds one from the same variable. The label from the file
  // proves that the script was used, and no key is needed for it.
  auto key = provider::key_info_task(std::nullopt);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->label, "from file");
}

// Copying a provider must not copy its state: a test can hand a copy to the code it checks and
// still read the requests from its own object. Two providers made from one script keep separate
// records.
TEST(MockProvider, CopiesShareOneStateAndTwoProvidersDont) {
  mock::MockScript script;
  script.responses.push_back(mock::MockResponse{"hello", {}, 0, {}});
  Provider a = Provider::mock(script);
  Provider copy = a;
  Provider b = Provider::mock(script);
  (void)copy.as_mock()->state->take_chat_turn("{\"n\":1}");
  (void)a.as_mock()->state->fetch_models();
  // The turn was taken through the copy and the fetch through the original, so each is read back
  // from the other side.
  EXPECT_EQ(a.mock_requests(), std::vector<std::string>{"{\"n\":1}"});
  EXPECT_EQ(copy.mock_fetch_count(), 1u);
  EXPECT_TRUE(b.mock_requests().empty());
  EXPECT_EQ(b.mock_fetch_count(), 0u);
}

// ---------------------------------------------------------------- the key check

TEST(KeyCheck, TheMockAnswersFromItsScriptWhateverTheKey) {
  Provider without = Provider::mock({});
  for (std::optional<std::string_view> key : {std::optional<std::string_view>(), std::optional<std::string_view>("x"),
                                              std::optional<std::string_view>("  ")}) {
    auto info = provider::check_key(without, key);
    ASSERT_TRUE(info.has_value());
    // These values are the mock's defaults for a script that has no key section. A missing or
    // blank key makes no difference here, although the real service refuses both.
    EXPECT_EQ(*info, (KeyInfo{"mock key", 10.0, 0.0, false}));
  }
  mock::MockScript script;
  script.key = mock::MockKey{"team", 2.5, 1.25};
  auto info = provider::check_key(Provider::mock(script), "sk-anything");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(*info, (KeyInfo{"team", 2.5, 1.25, false}));
  script.key = mock::MockKey{"only a label", std::nullopt, 0};
  info = provider::check_key(Provider::mock(script), std::nullopt);
  ASSERT_TRUE(info.has_value());
  // An absent limit stays absent and isn't turned into 0, which would read as no credit left.
  EXPECT_EQ(*info, (KeyInfo{"only a label", std::nullopt, 0.0, false}));
}

TEST(KeyCheck, AGivenKeyIsTrimmedAndSentAsBearer) {
  LoopbackServer server;
  server.reply("/api/v1/key",
               CannedReply{200, R"({"data":{"label":"mine","limit_remaining":null,"usage":1.5,"is_free_tier":true}})"});
  // The base address ends in a slash on purpose. The recorded path must still be /api/v1/key,
  // without a doubled slash.
  RealEnv env(server.base_url() + "/api/v1/");
  auto info = provider::key_info_task("  sk-or-test \n");
  ASSERT_TRUE(info.has_value()) << info.error().message;
  // A JSON null for limit_remaining gives an empty optional, while the other fields are taken as
  // sent.
  EXPECT_EQ(*info, (KeyInfo{"mine", std::nullopt, 1.5, true}));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/api/v1/key");
  // The spaces and the newline around the given key are gone. A newline left in place would not be
  // valid inside a header value.
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-or-test");
  EXPECT_EQ(seen[0].header("User-Agent"), "Scrivana/1.0.2");
  EXPECT_TRUE(seen[0].body.empty());
}

TEST(KeyCheck, WithoutAnyKeyNothingIsSent) {
  LoopbackServer server;
  // An answer is ready, so a request sent by mistake would be recorded, and the empty list at the
  // end shows that none was made.
  server.reply("/key", CannedReply{200, "{}"});
  RealEnv env(server.base_url());
  // A key of only whitespace is handled like a missing one, since trimming leaves nothing.
  for (std::optional<std::string_view> key :
       {std::optional<std::string_view>(), std::optional<std::string_view>(" \t")}) {
    auto info = provider::key_info_task(key);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error(), provider::no_key_error());
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(KeyCheck, WithoutAGivenKeyTheStoredOneIsChecked) {
  LoopbackServer server;
  server.reply("/key", CannedReply{200, R"({"data":{"label":"env"}})"});
  RealEnv env(server.base_url());
  // Must come after RealEnv, which clears this same variable. With the order swapped, the check
  // would find no key.
  ScopedEnv key("OPENROUTER_API_KEY", "sk-from-env");
  auto info = provider::key_info_task(std::nullopt);
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(info->label, "env");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-from-env");
}

TEST(KeyCheck, AnswersOfTheService) {
  // A row fills either info or error, and the loop chooses its expectations by that. Fields of the
  // wrong type fall back one by one to an empty label, no limit, zero usage and no free tier.
  // Valid JSON without a data object gives the same defaults. Status 204 is an error although it
  // lies in the 2xx range.
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    std::optional<KeyInfo> info;
    std::optional<AiError> error;
  } cases[] = {
      {200, R"({"data":{"label":"L","limit_remaining":2,"usage":3,"is_free_tier":false,"x":1}})", "application/json",
       KeyInfo{"L", 2.0, 3.0, false}, std::nullopt},
      {200, R"({"data":{"label":5,"limit_remaining":"2","usage":"1","is_free_tier":"yes"}})", "application/json",
       KeyInfo{"", std::nullopt, 0.0, false}, std::nullopt},
      {200, "{}", "application/json", KeyInfo{"", std::nullopt, 0.0, false}, std::nullopt},
      {200, R"({"data":null})", "application/json", KeyInfo{"", std::nullopt, 0.0, false}, std::nullopt},
      {200, "[1,2]", "application/json", KeyInfo{"", std::nullopt, 0.0, false}, std::nullopt},
      {204, "", "application/json", std::nullopt, AiError::make(AiErrorKind::Other, "OpenRouter returned HTTP 204. ")},
      {401, R"({"error":{"message":"No auth credentials found"}})", "application/json", std::nullopt,
       AiError::make(AiErrorKind::KeyRejected, "Key rejected. Check the OpenRouter API key in Settings.")},
      {402, "", "application/json", std::nullopt,
       AiError::make(AiErrorKind::OutOfCredit, "Out of credit. Add credits on OpenRouter to continue.")},
      {429, R"({"error":{"message":"Rate limit exceeded"}})", "application/json", std::nullopt,
       AiError::make(AiErrorKind::RateLimited, "OpenRouter is rate limiting requests. Rate limit exceeded")},
      {500, "<html>oops</html>", "text/html", std::nullopt,
       AiError::make(AiErrorKind::Other, "OpenRouter returned HTTP 500. <html>oops</html>")},
  };
  LoopbackServer server;
  RealEnv env(server.base_url());
  Provider p = real_provider();
  for (const auto& c : cases) {
    // Replaces the answer for the path before each check, so one server and one provider serve the
    // whole table.
    server.reply("/key", CannedReply{c.status, c.body, c.content_type});
    auto got = provider::check_key(p, "sk-test");
    if (c.info) {
      ASSERT_TRUE(got.has_value()) << c.body << ": " << got.error().message;
      EXPECT_EQ(*got, *c.info) << c.body;
    } else {
      ASSERT_FALSE(got.has_value()) << c.status;
      EXPECT_EQ(got.error(), *c.error) << c.status;
    }
  }
}

TEST(KeyCheck, AnAnswerThatIsntJsonIsNotAWorkingKey) {
  LoopbackServer server;
  // Status 200 alone must not pass. A login page put in the way by a network also answers 200, and
  // reading it as an empty object would make the key look accepted.
  server.reply("/key", CannedReply{200, "<html><body>Please sign in to the hotel network</body></html>", "text/html"});
  RealEnv env(server.base_url());
  auto got = provider::key_info_task("sk-test");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, AiErrorKind::Other);
  EXPECT_TRUE(got.error().message.starts_with("OpenRouter's answer to the key check isn't valid JSON: "))
      << got.error().message;
}

TEST(KeyCheck, AServiceThatCantBeReachedIsUnreachable) {
  int port = 0;
  {
    // The server lives only in this block. Once it is gone its port has no listener, so the later
    // connection fails.
    LoopbackServer gone;
    port = gone.port();
  }
  RealEnv env("http://127.0.0.1:" + std::to_string(port));
  auto got = provider::key_info_task("sk-test");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, AiErrorKind::Unreachable);
  EXPECT_TRUE(got.error().message.starts_with("Couldn't reach OpenRouter: ")) << got.error().message;
}

TEST(KeyCheck, NoKeyGoesInClearTextToAnotherComputer) {
  // The address belongs to a range reserved for documentation. The refusal has to come from the
  // address check, before a connection is tried, because the request would carry the key in its
  // header.
  RealEnv env("http://192.0.2.7/api/v1");
  auto got = provider::key_info_task("sk-test");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(),
            AiError::make(AiErrorKind::Unreachable,
                          "Couldn't reach OpenRouter: plain http:// is only used for this computer (localhost, "
                          "127.0.0.0/8, ::1); 192.0.2.7 needs an https:// address, so nothing was sent"));
}

}  // namespace
