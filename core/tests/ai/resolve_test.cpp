/*
 * Checks how the model setting becomes a concrete model with a label, a price and notes.
 * Resolution looks first at the cache files in the configuration directory, then fetches a list
 * from the provider, and falls back to older cached data when that doesn't help. Most tests write
 * the cache with a chosen age, resolve with a fixed time and then look at the result, the number
 * of fetches and the files left behind. The last group runs the refresh itself, through the mock
 * and over a loopback server, to check what is parsed and stored.
 */
#include "core/src/ai/resolve.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "core/src/base/util.h"
#include "core/tests/support/loopback_server.h"
#include "core/tests/support/test_support.h"

namespace {

using models::ModelInfo;
using provider::AiError;
using provider::AiErrorKind;
using provider::Provider;
using testing_support::CannedReply;
using testing_support::LoopbackServer;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The fixed current time in seconds. Cache ages are written relative to it, so NOW - 86400 is
// exactly one day old.
constexpr std::int64_t NOW = 1'800'000'000;

// With the default weights of 3 to 1 the blended prices per million tokens are $6.00 for CLAUDE,
// $4.50 for GPT and $30.00 for OPUS. Auto therefore prefers GPT to CLAUDE. OPUS is not a candidate
// for Auto at all and can only be chosen by its id.
const ModelInfo CLAUDE{
    "anthropic/claude-sonnet-5.5", "Claude Sonnet 5.5", 1710000000, 0.000003, 0.000015, 200000, true, true};
const ModelInfo GPT{"openai/gpt-6.1-sol", "GPT 6.1 Sol", 1720000000, 0.000002, 0.000012, 400000, true, false};
const ModelInfo OPUS{
    "anthropic/claude-opus-5.5", "Claude Opus 5.5", 1730000000, 0.000015, 0.000075, 200000, true, true};

// A price as the service writes it: a decimal string.
std::string decimal_string(double value) {
  char buf[64];
  // Writes the shortest text that reads back as the same double, so models can be compared for
  // equality after a trip through JSON. No terminator is written, hence the string is built from
  // the end pointer.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, end);
}

// The service's answer for these models.
nlohmann::json answer_of(const std::vector<ModelInfo>& list) {
  nlohmann::json data = nlohmann::json::array();
  for (const ModelInfo& m : list) {
    // Text is listed for every model, while image and file appear only when the flags are set,
    // since the parser derives the flags from this array.
    nlohmann::json modalities = nlohmann::json::array({"text"});
    if (m.image_input) modalities.push_back("image");
    if (m.file_input) modalities.push_back("file");
    data.push_back(
        {{"id", m.id},
         {"name", m.name},
         {"created", m.created},
         {"context_length", m.context_length},
         {"pricing", {{"prompt", decimal_string(m.prompt_price)}, {"completion", decimal_string(m.completion_price)}}},
         {"architecture", {{"input_modalities", modalities}}}});
  }
  return {{"data", data}};
}

// An empty optional and an empty list mean different things. Without a list the fetch fails as
// unreachable, while an empty list is a successful fetch that returns no models.
Provider mock_with(std::optional<std::vector<ModelInfo>> list) {
  mock::MockScript script;
  if (list) script.models = answer_of(*list);
  return Provider::mock(std::move(script));
}

// The defaults give the prompt price three times the weight of the completion price. Tests that
// depend on the blend pass their own weights.
Config settings(std::string model, double w_in = 3.0, double w_out = 1.0) {
  Config c = Config::defaults();
  c.model = std::move(model);
  c.blend_input_weight = w_in;
  c.blend_output_weight = w_out;
  return c;
}

void write_prices(const TempDir& dir, const models::PriceCache& cache) {
  // A failed ASSERT in a helper leaves only the helper. The calling test is marked as failed but
  // goes on.
  ASSERT_TRUE(models::PriceCache::save(models::prices_json_path(dir.path()), cache));
}

void write_models(const TempDir& dir, const std::vector<ModelInfo>& list, std::int64_t fetched_at) {
  ASSERT_TRUE(models::ModelListFile::save(models::models_json_path(dir.path()), list, fetched_at));
}

// Gives -1 when the file doesn't load as a list with a stamp, a value no test uses as a time.
std::int64_t models_stamp(const TempDir& dir) {
  auto loaded = models::ModelListFile::load(models::models_json_path(dir.path()));
  auto* file = std::get_if<models::ModelListFile>(&loaded);
  return file ? file->fetched_at : -1;
}

// ---------------------------------------------------------------- Auto

TEST(ResolveAuto, AFreshPriceCacheAnswersWithoutARequest) {
  TempDir dir;
  write_prices(dir, models::price_cache_for({CLAUDE}, 3, 1, NOW - 3600));
  // The mock offers a different model from the cached one, so an unwanted fetch would show in the
  // answer as well as in the count.
  Provider p = mock_with(std::vector<ModelInfo>{GPT});
  auto got = ai::resolve_model(p, dir.path(), settings("auto"), NOW);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->info, CLAUDE);
  EXPECT_FALSE(got->choice.note.has_value());
  EXPECT_FALSE(got->unavailable_reason.has_value());
  EXPECT_EQ(p.mock_fetch_count(), 0u);
  EXPECT_FALSE(dir.exists("models.json"));
}

TEST(ResolveAuto, ADayOldCacheIsFetchedAgainOnce) {
  TempDir dir;
  // An age of exactly 86400 seconds already counts as stale, so the limit itself is excluded.
  write_prices(dir, models::price_cache_for({CLAUDE}, 3, 1, NOW - 86400));
  Provider p = mock_with(std::vector<ModelInfo>{CLAUDE, GPT});
  // The word is recognized with spaces around it and in any mix of case.
  auto got = ai::resolve_model(p, dir.path(), settings(" Auto "), NOW);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->info, GPT);
  // (3 × 2 + 1 × 12) / 4 gives 4.50 dollars per million tokens. The \xC2\xB7 bytes are the middle
  // dot between the parts.
  EXPECT_EQ(got->choice.label, "Auto \xC2\xB7 openai/gpt-6.1-sol \xC2\xB7 $4.50 / M tokens (blended)");
  EXPECT_TRUE(got->choice.is_auto);
  EXPECT_FALSE(got->choice.note.has_value());
  EXPECT_EQ(p.mock_fetch_count(), 1u);
  auto prices = models::PriceCache::load(models::prices_json_path(dir.path()));
  ASSERT_TRUE(prices.has_value());
  EXPECT_EQ(prices->fetched_at, NOW);
  EXPECT_EQ(prices->choice, GPT);
  // One fetch renews both files with the same stamp, the price cache and the full model list.
  EXPECT_EQ(models_stamp(dir), NOW);
}

TEST(ResolveAuto, AFailedFetchFallsBackToACachedChoiceOfAnyAge) {
  TempDir dir;
  // A stamp of 0 makes the cache as old as possible. The choice is still used, and the date in the
  // note is that stamp as a day, 1970-01-01.
  write_prices(dir, models::price_cache_for({CLAUDE}, 3, 1, 0));
  Provider p = mock_with(std::nullopt);
  auto got = ai::resolve_model(p, dir.path(), settings("auto"), NOW);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->info, CLAUDE);
  EXPECT_EQ(got->choice.note, "Using cached model choice from 1970-01-01");
  EXPECT_EQ(p.mock_fetch_count(), 1u);
}

TEST(ResolveAuto, AFailedFetchWithoutAUsableCacheIsTheError) {
  const AiError unreachable = AiError::make(AiErrorKind::Unreachable, "The mock script has no model list.");
  {
    TempDir dir;
    // The file has a choice but lacks the candidates, weights and rule that a saved cache carries.
    // It is not used as a fallback, so the fetch error comes through.
    dir.write("prices.json",
              R"({"fetched_at":5,"choice":{"id":"a","name":"A","created":1,"prompt_price":1,"completion_price":1,)"
              R"("context_length":1,"image_input":false,"file_input":false}})");
    auto got = ai::resolve_model(mock_with(std::nullopt), dir.path(), settings("auto"), NOW);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), unreachable);
  }
  {
    TempDir dir;
    write_prices(dir, models::price_cache_for({}, 3, 1, NOW));  // fresh, but no choice
    auto got = ai::resolve_model(mock_with(std::nullopt), dir.path(), settings("auto"), NOW);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), unreachable);
  }
  {
    TempDir dir;
    auto got = ai::resolve_model(mock_with(std::nullopt), dir.path(), settings("auto"), NOW);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), unreachable);
  }
}

TEST(ResolveAuto, AListWithoutCandidatesIsAnError) {
  TempDir dir;
  // The fetch succeeds here, but the list holds no model that Auto may pick. This is a different
  // error from a failed fetch, and it points the user to Settings.
  Provider p = mock_with(std::vector<ModelInfo>{OPUS});
  auto got = ai::resolve_model(p, dir.path(), settings("auto"), NOW);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), AiError::make(AiErrorKind::Other,
                                       "OpenRouter lists no Claude Sonnet or GPT Sol model, so Auto can't pick one. "
                                       "Choose a model in Settings."));
  auto prices = models::PriceCache::load(models::prices_json_path(dir.path()));
  ASSERT_TRUE(prices.has_value());
  // The result is stored even without a choice. One second later the file is still young, but a
  // cache without a choice can't answer.
  EXPECT_FALSE(prices->choice.has_value());
  // So the next resolution fetches again.
  (void)ai::resolve_model(p, dir.path(), settings("auto"), NOW + 1);
  EXPECT_EQ(p.mock_fetch_count(), 2u);
}

// ---------------------------------------------------------------- a chosen id

TEST(ResolveId, AFreshModelListAnswersWithoutARequest) {
  TempDir dir;
  write_models(dir, {CLAUDE, OPUS}, NOW - 10);
  // The empty list would not contain the id, so the full details can only come from the cached
  // file.
  Provider p = mock_with(std::vector<ModelInfo>{});
  // Whitespace around the id is removed before the lookup.
  auto got = ai::resolve_model(p, dir.path(), settings("  anthropic/claude-opus-5.5\t"), NOW);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->info, OPUS);
  EXPECT_FALSE(got->choice.is_auto);
  // (3 × 15 + 1 × 75) / 4 gives 30.00. The label of a chosen id lacks the Auto prefix.
  EXPECT_EQ(got->choice.label, "anthropic/claude-opus-5.5 \xC2\xB7 $30.00 / M tokens (blended)");
  EXPECT_FALSE(got->choice.note.has_value());
  EXPECT_EQ(p.mock_fetch_count(), 0u);
}

TEST(ResolveId, AnIdNoListContainsResolvesToAPlaceholder) {
  TempDir dir;
  // The list is fresh but doesn't know the id. That alone causes a fetch, because the model may be
  // newer than the cached list.
  write_models(dir, {CLAUDE}, NOW - 10);
  Provider p = mock_with(std::vector<ModelInfo>{CLAUDE, GPT});
  auto got = ai::resolve_model(p, dir.path(), settings("acme/new-model"), NOW);
  ASSERT_TRUE(got.has_value());
  // The id doubles as the name, and the numbers and flags are zero and false. Resolution still
  // succeeds, so a model that isn't listed can be used, with the note and the reason telling what
  // is unknown.
  EXPECT_EQ(got->info, (ModelInfo{"acme/new-model", "acme/new-model", 0, 0, 0, 0, false, false}));
  EXPECT_EQ(got->choice.label, "acme/new-model");
  EXPECT_FALSE(got->choice.price_per_million.has_value());
  EXPECT_EQ(got->choice.note, "Couldn't load details for acme/new-model; prices and attachment support are unknown.");
  EXPECT_EQ(got->unavailable_reason, "OpenRouter's model list doesn't include it.");
  EXPECT_EQ(p.mock_fetch_count(), 1u);
}

TEST(ResolveId, AnOlderListStillKnowsAnIdTheFetchedOneDropped) {
  TempDir dir;
  // 90000 seconds are 25 hours, so the list is stale and a fetch is due.
  write_models(dir, {OPUS}, NOW - 90000);
  Provider p = mock_with(std::vector<ModelInfo>{CLAUDE});
  auto got = ai::resolve_model(p, dir.path(), settings("anthropic/claude-opus-5.5"), NOW);
  ASSERT_TRUE(got.has_value());
  // The refresh replaces models.json, so the old entry has to be taken from the list as it was
  // before the fetch. Reading the file afterwards would lose it.
  EXPECT_EQ(got->info, OPUS);
  EXPECT_FALSE(got->choice.note.has_value());
  EXPECT_FALSE(got->unavailable_reason.has_value());
  EXPECT_EQ(p.mock_fetch_count(), 1u);
  EXPECT_EQ(models_stamp(dir), NOW);  // the refresh wrote the new list
}

TEST(ResolveId, AFailedFetchIsDroppedWhenTheCacheKnowsTheId) {
  TempDir dir;
  // A plain array without the wrapping object and its fetched_at. Its entries are usable, but
  // nothing tells their age.
  dir.write("models.json",
            R"([{"id":"acme/m","name":"M","created":1,"prompt_price":0,"completion_price":0,"context_length":9,)"
            R"("image_input":true,"file_input":false}])");
  Provider p = mock_with(std::nullopt);
  auto got = ai::resolve_model(p, dir.path(), settings("acme/m"), NOW);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->info.context_length, 9u);
  EXPECT_EQ(got->choice.label, "acme/m");  // both prices 0: no price text
  EXPECT_FALSE(got->choice.price_per_million.has_value());
  EXPECT_TRUE(got->choice.image_input);
  // The id was found in the end, so the failed fetch must leave no trace in the result.
  EXPECT_FALSE(got->unavailable_reason.has_value());
  EXPECT_EQ(p.mock_fetch_count(), 1u);  // a bare list is never fresh
}

TEST(ResolveId, AFailedFetchNamesItsErrorAsTheReason) {
  TempDir dir;
  Provider p = mock_with(std::nullopt);
  auto got = ai::resolve_model(p, dir.path(), settings("acme/m"), NOW);
  // A chosen id resolves even when the fetch fails and nothing is cached, whereas Auto returns the
  // error in the same situation. The error text moves into the reason instead.
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->unavailable_reason, "The mock script has no model list.");
  EXPECT_EQ(got->choice.note, "Couldn't load details for acme/m; prices and attachment support are unknown.");
}

TEST(ResolveId, IdsMatchCaseSensitively) {
  TempDir dir;
  // The list is fresh and holds the same id in lower case. Unlike the word auto, an id must match
  // exactly, so this one ends as unavailable.
  write_models(dir, {OPUS}, NOW);
  auto got =
      ai::resolve_model(mock_with(std::vector<ModelInfo>{}), dir.path(), settings("Anthropic/Claude-Opus-5.5"), NOW);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->unavailable_reason.has_value());
}

// ---------------------------------------------------------------- describing the choice

TEST(DescribeChoice, PriceLabelRuleAndCapabilities) {
  // Describing needs neither files nor a provider: it works from the model, the settings and an
  // optional note.
  models::ModelChoice auto_choice = models::describe_choice(GPT, settings("auto"), std::nullopt);
  ASSERT_TRUE(auto_choice.price_per_million.has_value());
  EXPECT_DOUBLE_EQ(*auto_choice.price_per_million, 4.5);
  EXPECT_EQ(auto_choice.label, "Auto \xC2\xB7 openai/gpt-6.1-sol \xC2\xB7 $4.50 / M tokens (blended)");
  EXPECT_EQ(auto_choice.id, GPT.id);
  EXPECT_EQ(auto_choice.name, GPT.name);
  EXPECT_EQ(auto_choice.rule_text, models::auto_rule_text_for(3, 1));
  EXPECT_TRUE(auto_choice.is_auto);
  EXPECT_TRUE(auto_choice.image_input);
  EXPECT_FALSE(auto_choice.file_input);

  // Weights summing to 0: the plain mean, 0.000007 per token.
  models::ModelChoice mean = models::describe_choice(GPT, settings("openai/gpt-6.1-sol", 0, 0), "a note");
  // (2 + 12) / 2 gives 7.00 per million. The special case avoids dividing by a weight sum of 0.
  EXPECT_EQ(mean.label, "openai/gpt-6.1-sol \xC2\xB7 $7.00 / M tokens (blended)");
  EXPECT_EQ(mean.note, "a note");
  EXPECT_FALSE(mean.is_auto);
  // The rule text still shows the weights as configured, even though the mean was used for the
  // price. The \xC3\x97 bytes are the multiplication sign.
  EXPECT_NE(mean.rule_text.find("(0 \xC3\x97 prompt price + 0 \xC3\x97 completion price) / 0"), std::string::npos);

  ModelInfo only_output = GPT;
  only_output.prompt_price = 0;
  // One price of 0 is not enough to treat the price as unknown. Here the blend is (3 × 0 + 12) /
  // 4, or 3 dollars per million.
  EXPECT_TRUE(models::describe_choice(only_output, settings("x"), std::nullopt).price_per_million.has_value());
}

TEST(ResolveAutoTask, GivesTheModelAndItsChoice) {
  TempDir dir;
  // The pair holds the model first and its description second, and both must name the same model.
  auto got = models::resolve_auto_task(mock_with(std::vector<ModelInfo>{CLAUDE}), dir.path(), settings("auto"), NOW);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->first, CLAUDE);
  EXPECT_EQ(got->second.id, CLAUDE.id);
}

// ---------------------------------------------------------------- the Settings page's job and a real refresh

TEST(ModelListTask, AFreshCacheIsUsedAndAStaleOneFetched) {
  TempDir config;
  // The script lives outside the configuration directory, so that directory holds only what the
  // task reads and writes.
  TempDir scripts;
  std::string script = os::path_to_display_string(scripts.write("mock.json", "{}"));  // no model list
  ScopedEnv mock("SCRIVANA_AI_MOCK", script);
  ScopedEnv dir("SCRIVANA_CONFIG_DIR", os::path_to_display_string(config.path()));
  // The task takes no time argument, so the clock is fixed through this variable.
  ScopedEnv now("SCRIVANA_NOW", std::to_string(NOW));
  // One second short of a day, the oldest age that is still fresh. The script has no list, so
  // success here means that no fetch was needed and the error below means that one was tried.
  write_models(config, {CLAUDE, OPUS}, NOW - 86399);
  auto fresh = models::load_model_list_task();
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
  EXPECT_EQ(*fresh, (std::vector<ModelInfo>{CLAUDE, OPUS}));
  write_models(config, {CLAUDE, OPUS}, NOW - 86400);
  auto stale = models::load_model_list_task();
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(), AiError::make(AiErrorKind::Unreachable, "The mock script has no model list."));
  // A stamp later than now isn't trusted as fresh. Otherwise a clock that once ran ahead could
  // keep an old list in use for a long time.
  write_models(config, {CLAUDE}, NOW + 1);  // from the future
  EXPECT_FALSE(models::load_model_list_task().has_value());
}

TEST(ModelListTask, ARefreshUsesTheWeightsOfTheSettings) {
  TempDir config;
  TempDir scripts;
  nlohmann::json script = {{"models", answer_of({CLAUDE, GPT})}};
  ScopedEnv mock("SCRIVANA_AI_MOCK", os::path_to_display_string(scripts.write("mock.json", script.dump())));
  ScopedEnv dir("SCRIVANA_CONFIG_DIR", os::path_to_display_string(config.path()));
  ScopedEnv now("SCRIVANA_NOW", std::to_string(NOW));
  // With weights 0 and 1 only the completion price matters. The task must read these from the
  // settings file and pass them on to the price cache.
  config.write("config.toml", "blend_input_weight = 0.0\nblend_output_weight = 1.0\n");
  auto list = models::load_model_list_task();
  ASSERT_TRUE(list.has_value()) << list.error().message;
  EXPECT_EQ(*list, (std::vector<ModelInfo>{CLAUDE, GPT}));
  auto prices = models::PriceCache::load(models::prices_json_path(config.path()));
  ASSERT_TRUE(prices.has_value());
  EXPECT_EQ(prices->fetched_at, NOW);
  EXPECT_EQ(prices->blend_input_weight, 0.0);
  EXPECT_EQ(prices->blend_output_weight, 1.0);
  EXPECT_EQ(prices->choice, GPT);  // 0.000012 against 0.000015 per output token
  EXPECT_EQ(models_stamp(config), NOW);
}

TEST(RefreshModelList, FromTheServiceWithItsFilesRenewed) {
  LoopbackServer server;
  std::string listing = answer_of({CLAUDE, GPT}).dump();
  // Only this path is given an answer, so the test also fixes how the base address and the
  // endpoint are joined.
  server.reply("/api/v1/models", CannedReply{200, listing, "application/json"});
  TempDir dir;
  ScopedEnv mock("SCRIVANA_AI_MOCK", std::nullopt);
  ScopedEnv url("SCRIVANA_OPENROUTER_URL", server.base_url() + "/api/v1");
  auto p = Provider::from_env();
  ASSERT_TRUE(p.has_value());
  auto list = provider::refresh_model_list(*p, dir.path(), 3, 1, NOW);
  ASSERT_TRUE(list.has_value()) << list.error().message;
  EXPECT_EQ(*list, (std::vector<ModelInfo>{CLAUDE, GPT}));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/v1/models");
  // The list is requested without a key, so models can be shown before the user has entered one.
  EXPECT_FALSE(seen[0].header("Authorization").has_value());
  EXPECT_EQ(seen[0].header("User-Agent"), "Scrivana/1.0.2");
  // The files are compared byte for byte with the text the writers produce for the same list,
  // weights and time.
  EXPECT_EQ(dir.read("models.json"), models::ModelListFile::to_json_text({CLAUDE, GPT}, NOW));
  EXPECT_EQ(dir.read("prices.json"), models::price_cache_for({CLAUDE, GPT}, 3, 1, NOW).to_json_text());
}

TEST(RefreshModelList, AnswersThatArentAList) {
  LoopbackServer server;
  TempDir dir;
  ScopedEnv mock("SCRIVANA_AI_MOCK", std::nullopt);
  ScopedEnv url("SCRIVANA_OPENROUTER_URL", server.base_url());
  auto p = Provider::from_env();
  ASSERT_TRUE(p.has_value());

  server.reply("/models", CannedReply{200, "{}", "application/json"});
  // An object without data counts as an empty list, not as an error, and both files are still
  // written.
  auto empty = provider::refresh_model_list(*p, dir.path(), 3, 1, NOW);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(dir.read("models.json"), "{\"fetched_at\":1800000000,\"list\":[]}");
  // Pins the layout on disk: two spaces of indent, null for a missing choice and weights written
  // with a decimal point even when whole.
  EXPECT_EQ(dir.read("prices.json"),
            "{\n  \"fetched_at\": 1800000000,\n  \"choice\": null,\n  \"candidates\": [],\n  \"blend_input_weight\": "
            "3.0,\n  \"blend_output_weight\": 1.0,\n  \"rule\": 2\n}");

  server.reply("/models", CannedReply{200, "<html>", "text/html"});
  auto not_json = provider::refresh_model_list(*p, dir.path(), 3, 1, NOW);
  ASSERT_FALSE(not_json.has_value());
  EXPECT_EQ(not_json.error().kind, AiErrorKind::Other);
  // The parser's own explanation follows this prefix, so only the prefix is compared.
  EXPECT_TRUE(not_json.error().message.starts_with("The model list isn't valid JSON: ")) << not_json.error().message;

  server.reply("/models", CannedReply{503, R"({"error":{"message":"maintenance"}})", "application/json"});
  auto down = provider::refresh_model_list(*p, dir.path(), 3, 1, NOW);
  ASSERT_FALSE(down.has_value());
  // A failed status goes through the same error mapping as the key check, so the service's own
  // message is shown.
  EXPECT_EQ(down.error(), AiError::make(AiErrorKind::Other, "OpenRouter returned HTTP 503. maintenance"));

  // Latin-1, as the answer declares it.
  server.reply("/models", CannedReply{200, "{\"data\":[{\"id\":\"a/b\",\"name\":\"Caf\xE9\"}]}",
                                      "application/json; charset=ISO-8859-1"});
  // The body must be converted by its declared charset before parsing, since a lone E9 byte is not
  // valid in JSON text read as UTF-8.
  auto latin = provider::refresh_model_list(*p, dir.path(), 3, 1, NOW);
  ASSERT_TRUE(latin.has_value());
  ASSERT_EQ(latin->size(), 1u);
  // The single byte E9 has become the two bytes C3 A9, the same letter in UTF-8.
  EXPECT_EQ((*latin)[0].name, "Caf\xC3\xA9");
}

TEST(RefreshModelList, AMockWithoutAListCountsTheFetchAndWritesNothing) {
  TempDir dir;
  Provider p = mock_with(std::nullopt);
  auto got = provider::refresh_model_list(p, dir.path(), 3, 1, NOW);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), AiError::make(AiErrorKind::Unreachable, "The mock script has no model list."));
  // The attempt is counted even though it fails, which lets the resolution tests tell a failed
  // fetch from none. No file appears, so a failure is never stored as an empty list.
  EXPECT_EQ(p.mock_fetch_count(), 1u);
  EXPECT_FALSE(dir.exists("models.json"));
  EXPECT_FALSE(dir.exists("prices.json"));
}

}  // namespace
