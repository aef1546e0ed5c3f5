// Case 9 and the helpers of the assistant's cases.
#include "core/src/selftest/ai_cases.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/src/ai/models.h"
#include "core/src/ai/provider.h"
#include "core/src/ai/resolve.h"
#include "core/src/selftest/selftest.h"
#include "core/src/settings/config.h"

namespace selftest {

// Prices are dollars per token, written as strings: "0.000002" and "0.000012" make $2 and $12 per
// million tokens, and three parts of the first to one of the second give the expected $4.50. Four
// of the six entries cost less than that pick, so a choice made on price alone fails case 9.
nlohmann::json mock_model_list() {
  const auto model = [](const char* id, const char* name, std::int64_t created, const char* prompt,
                        const char* completion) {
    return nlohmann::json{{"id", id},
                          {"name", name},
                          {"created", created},
                          {"pricing", {{"prompt", prompt}, {"completion", completion}}}};
  };
  nlohmann::json sonnet = model("anthropic/claude-sonnet-5.5", "Claude Sonnet 5.5", 300, "0.000003", "0.000015");
  // Just this entry and the next one state their input modalities; the other four have no
  // "architecture" key at all.
  sonnet["architecture"] = {{"input_modalities", {"text", "image", "file"}}};
  nlohmann::json sol = model("openai/gpt-6.1-sol", "GPT 6.1 Sol", 310, "0.000002", "0.000012");
  sol["architecture"] = {{"input_modalities", {"text", "image"}}};
  return nlohmann::json{{"data",
                         {
                             sonnet,
                             model("anthropic/claude-sonnet-5", "Claude Sonnet 5", 200, "0.000001", "0.000001"),
                             sol,
                             model("openai/gpt-6.1-sol:online", "GPT 6.1 Sol online", 320, "0", "0"),
                             model("anthropic/claude-opus-5.5", "Claude Opus 5.5", 330, "0.0000001", "0.0000001"),
                             model("openai/gpt-6.1-astra", "GPT 6.1 Astra", 340, "0.0000001", "0.0000001"),
                         }}};
}

std::string no_review_text() {
  return "no review after the run";
}

// A removed or unchanged line with the same text doesn't count, and a hunk without lines gives
// false.
bool hunk_adds_summary(const std::vector<DiffLine>& lines) {
  return std::ranges::any_of(lines, [](const DiffLine& line) {
    return line.tag == '+' && line.text.find("Self-test summary") != std::string::npos;
  });
}

// Resolves the automatic choice three times at made-up times, with one provider and one cache
// folder. Both must stay the same throughout: the provider's fetch count adds up over the calls,
// and the folder carries the prices from one call to the next.
CaseOutcome case_auto_model(SelfTestContext& context) {
  const std::filesystem::path cache = path_in(context.scratch, "prices");
  {
    std::error_code ignored;
    std::filesystem::create_directories(cache, ignored);
  }
  mock::MockScript script;
  script.models = mock_model_list();
  const provider::Provider provider = provider::Provider::mock(std::move(script));
  const Config config = Config::defaults();

  // The resolution runs to completion on this thread (it makes at most one fetch).
  const auto resolve = [&](std::int64_t now) -> Step<models::ModelChoice> {
    // The time is an argument, so the case moves the clock without waiting. Of the resolved pair
    // only the second part, the choice, is passed on.
    auto resolved = models::resolve_auto_task(provider, cache, config, now);
    if (!resolved) return std::unexpected(resolved.error().message);
    return std::move(resolved->second);
  };

  auto first = resolve(1800000000);
  if (!first) return std::unexpected(first.error());
  SELFTEST_STEP(ensure(first->id == "openai/gpt-6.1-sol", fmt::format("auto picked {}", first->id)));
  // Just the start of the label is compared, so text after the price can change freely.
  SELFTEST_STEP(ensure(first->label.starts_with("Auto · openai/gpt-6.1-sol · $4.50 / M tokens"),
                       fmt::format("header label: {}", first->label)));
  SELFTEST_STEP(ensure(provider.mock_fetch_count() == 1, "the model list wasn't fetched once"));

  // 82,800 seconds, or 23 hours, after the first call: the stored prices still count and the fetch
  // count stays at 1.
  auto second = resolve(1800082800);
  if (!second) return std::unexpected(second.error());
  SELFTEST_STEP(ensure(second->id == first->id, "the cached choice changed"));
  SELFTEST_STEP(ensure(provider.mock_fetch_count() == 1, "prices were fetched again within 24 hours"));

  // 90,000 seconds, or 25 hours, after the first call but 2 hours after the second. The age must
  // therefore run from the fetch: if reading the cache renewed it, no second fetch would happen
  // here.
  auto third = resolve(1800090000);
  if (!third) return std::unexpected(third.error());
  SELFTEST_STEP(ensure(provider.mock_fetch_count() == 2, "prices weren't refreshed after 24 hours"));

  return ensure(models::PriceCache::load(models::prices_json_path(cache)).has_value(), "prices.json wasn't written");
}

}  // namespace selftest
