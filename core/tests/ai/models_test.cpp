/*
 * Checks the model catalogue from end to end: reading the service's JSON, storing the list and the
 * prices on disk, and choosing the model for Auto. Most tests walk a table of cases and print the
 * failing input, so one bad row doesn't hide the others. Service data is read leniently, field by
 * field, while the two cache files are either accepted whole or refused. The Auto tests follow the
 * data from id patterns through the newest candidate of each family to the blended price, and the
 * price cache tests reuse that result. Tests that depend on the clock, the environment or files
 * set these up themselves.
 */
#include "core/src/ai/models.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "core/tests/support/test_support.h"

namespace {

using models::ModelInfo;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Sets only what the Auto choice looks at: id, age and the two prices. The name repeats the id,
// and the context length and input flags keep the defaults of ModelInfo.
ModelInfo model(std::string id, std::int64_t created, double prompt, double completion) {
  ModelInfo m;
  m.id = id;
  m.name = id;
  m.created = created;
  m.prompt_price = prompt;
  m.completion_price = completion;
  return m;
}

// Parses a row that must be usable. A refusal is recorded as a failure with its JSON, and the
// default model returned instead lets the caller's comparison go on without reading an empty
// optional.
ModelInfo from(const char* json) {
  auto m = ModelInfo::from_openrouter_json(nlohmann::json::parse(json));
  EXPECT_TRUE(m.has_value()) << json;
  return m.value_or(ModelInfo{});
}

// ---------------------------------------------------------------- the service's list

TEST(ModelFromService, ReadsEveryFieldWithItsFallback) {
  // Mixes both accepted price forms, a string for the prompt and a number for the completion. The
  // number 7 among the modalities and the unknown key "extra" must be skipped without spoiling
  // their neighbours.
  ModelInfo full = from(R"({"id":"anthropic/claude-sonnet-5.5","name":"Claude Sonnet 5.5","created":1710000000,
      "context_length":200000,"pricing":{"prompt":"0.000003","completion":0.000015},
      "architecture":{"input_modalities":["text","image",7,"file"]},"extra":true})");
  EXPECT_EQ(full.id, "anthropic/claude-sonnet-5.5");
  EXPECT_EQ(full.name, "Claude Sonnet 5.5");
  EXPECT_EQ(full.created, 1710000000);
  EXPECT_EQ(full.context_length, 200000u);
  // Exact equality is intended: the text "0.000003" must become the same double as the literal
  // here, so parsing may not lose a digit.
  EXPECT_EQ(full.prompt_price, 0.000003);
  EXPECT_EQ(full.completion_price, 0.000015);
  EXPECT_TRUE(full.image_input);
  EXPECT_TRUE(full.file_input);

  // An empty id still counts as an id, because only its presence and string type are required. The
  // name then falls back to that empty id, and the rest to zero or false.
  ModelInfo bare = from(R"({"id":""})");
  EXPECT_EQ(bare, (ModelInfo{"", "", 0, 0, 0, 0, false, false}));

  // The expected models are filled by position: id, name, created, prompt price, completion price,
  // context length, image, file. Reordering the fields of ModelInfo would silently shift the
  // numbers in these rows.
  struct Case {
    const char* json;
    ModelInfo want;
  } cases[] = {
      {R"({"id":"a","name":""})", {"a", "", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","name":5})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","created":1.5})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","created":"17"})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","created":-5})", {"a", "a", -5, 0, 0, 0, false, false}},
      {R"({"id":"a","created":9223372036854775808})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","created":9223372036854775807})", {"a", "a", 9223372036854775807, 0, 0, 0, false, false}},
      {R"({"id":"a","pricing":{"prompt":"free","completion":"2"}})", {"a", "a", 0, 0, 2, 0, false, false}},
      {R"({"id":"a","pricing":{"prompt":"-0.5","completion":"+1e-3"}})", {"a", "a", 0, -0.5, 0.001, 0, false, false}},
      {R"({"id":"a","pricing":{"prompt":" 1","completion":"1 "}})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","pricing":{"prompt":"inf","completion":"NaN"}})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","pricing":{"prompt":"1e999","completion":"0x10"}})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","pricing":{"prompt":".5","completion":"5."}})", {"a", "a", 0, 0.5, 5, 0, false, false}},
      {R"({"id":"a","pricing":{"prompt":2,"completion":null}})", {"a", "a", 0, 2, 0, 0, false, false}},
      {R"({"id":"a","pricing":"cheap"})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","context_length":-1})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","context_length":4096.0})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","architecture":{"input_modalities":"image"}})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","architecture":{"input_modalities":["Image","files"]}})", {"a", "a", 0, 0, 0, 0, false, false}},
      {R"({"id":"a","architecture":{"input_modalities":["text","image",7]}})", {"a", "a", 0, 0, 0, 0, true, false}},
  };
  // A bad field falls back alone and leaves the rest of the model intact. For example, created
  // 9223372036854775808 is one above the 64-bit signed maximum and becomes 0, while
  // 9223372036854775807 is kept. An empty name stays empty, but a name of the wrong type is
  // replaced by the id. Price strings must be finite decimals with nothing around them, so "+1e-3"
  // gives 0.001 while " 1", "inf" and "1e999" give 0.
  for (const auto& c : cases) EXPECT_EQ(from(c.json), c.want) << c.json;

  // The id is the one field without a fallback: if it is absent or not a string, or the element
  // isn't an object, there is no model at all.
  for (const char* unusable : {R"({"name":"x"})", R"({"id":7})", R"({"id":null})", R"("a")", "[]"}) {
    EXPECT_FALSE(ModelInfo::from_openrouter_json(nlohmann::json::parse(unusable)).has_value()) << unusable;
  }
}

TEST(ModelFromService, TheListKeepsUsableElementsInOrder) {
  // Unusable elements are dropped one by one, so four entries shrink to two and the survivors keep
  // their relative order.
  auto list = models::parse_model_list(
      nlohmann::json::parse(R"({"data":[{"id":"one"},{"name":"no id"},{"id":2},{"id":"three"}]})"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "one");
  EXPECT_EQ(list[1].id, "three");
  // Anything but an object with an array under "data" gives an empty list rather than an error,
  // and that includes a bare array at the top level.
  for (const char* empty : {"{}", R"({"data":{}})", R"({"data":"x"})", "[]", "null"}) {
    EXPECT_TRUE(models::parse_model_list(nlohmann::json::parse(empty)).empty()) << empty;
  }
}

TEST(ModelFromService, FindModelMatchesTheWholeIdByteForByte) {
  // Two entries share the id "a/x" to pin down that the first one wins, hence created 2 and not 3.
  // Matching is case-sensitive and neither trims nor accepts a prefix.
  std::vector<ModelInfo> list = {model("a/X", 1, 0, 0), model("a/x", 2, 0, 0), model("a/x", 3, 0, 0)};
  ASSERT_NE(models::find_model(list, "a/x"), nullptr);
  EXPECT_EQ(models::find_model(list, "a/x")->created, 2);
  EXPECT_EQ(models::find_model(list, "a/X")->created, 1);
  EXPECT_EQ(models::find_model(list, "a/"), nullptr);
  EXPECT_EQ(models::find_model(list, " a/x"), nullptr);
}

// ---------------------------------------------------------------- freshness and the clock

TEST(CacheAge, FreshForADayAndNeverFromTheFuture) {
  // Fresh means an age from 0 up to and including 86399 seconds. The rows at the integer limits
  // guard the arithmetic: the largest value minus the smallest doesn't fit in 64 signed bits, and
  // a stamp 5 below the maximum would overflow if a day were added to it, yet its age of 5 seconds
  // is fresh.
  struct Case {
    std::int64_t fetched_at;
    std::int64_t now;
    bool fresh;
  } cases[] = {
      {1000, 1000, true},
      {1000, 1000 + 86399, true},
      {1000, 1000 + 86400, false},
      {1000, 999, false},
      {0, -1, false},
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), false},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), false},
      {std::numeric_limits<std::int64_t>::max() - 5, std::numeric_limits<std::int64_t>::max(), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(models::cache_is_fresh(c.fetched_at, c.now), c.fresh) << c.fetched_at << " " << c.now;
}

TEST(Clock, ScrivanaNowHoldsOnlyForASignedDecimal) {
  // A value must be one optional sign followed by decimal digits that fit in 64 signed bits.
  // Everything else falls back to the system clock, including the empty string and a number one
  // past the maximum.
  struct Case {
    const char* value;
    std::optional<std::int64_t> fixed;  // none: the system clock
  } cases[] = {
      {"+5", 5},
      {"-5", -5},
      {"0", 0},
      {"1700000000", 1700000000},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5s", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    // The variable has to be set before now_secs is called, so each row gets its own scope around
    // the call.
    ScopedEnv now("SCRIVANA_NOW", std::string(c.value));
    std::int64_t got = models::now_secs();
    // The real time can't be compared exactly. The lower bound is enough, since the rejected rows
    // would give a far smaller number if they were partly read, as 5 from "5s".
    if (c.fixed) {
      EXPECT_EQ(got, *c.fixed) << c.value;
    } else {
      EXPECT_GT(got, 1'600'000'000) << c.value;  // the system clock: after September 2020
    }
  }
  ScopedEnv unset("SCRIVANA_NOW", std::nullopt);
  EXPECT_GT(models::now_secs(), 1'600'000'000);
}

TEST(Clock, FormatDateIsTheProlepticUtcDate) {
  // Seconds before 1970 must round down to the earlier day: -1 belongs to 1969-12-31, where
  // division towards zero would give 1970-01-01. Year 0 exists, so the second before it falls in
  // year -1, written with the sign and at least three digits. Outside the years -9999 to 9999 the
  // result is a fixed text, which also covers the integer limits.
  struct Case {
    std::int64_t secs;
    const char* date;
  } cases[] = {
      {-1, "1969-12-31"},
      {0, "1970-01-01"},
      {86399, "1970-01-01"},
      {86400, "1970-01-02"},
      {951782400, "2000-02-29"},
      {1700000000, "2023-11-14"},
      {253402300799, "9999-12-31"},
      {253402300800, "an unknown date"},
      {-62167219200, "0000-01-01"},
      {-62167219201, "-001-12-31"},
      {-62198755200, "-001-01-01"},
      {-62324985600, "-005-01-01"},
      {-377705116800, "-9999-01-01"},
      {-377705116801, "an unknown date"},
      {std::numeric_limits<std::int64_t>::min(), "an unknown date"},
      {std::numeric_limits<std::int64_t>::max(), "an unknown date"},
  };
  for (const auto& c : cases) EXPECT_EQ(models::format_date(c.secs), c.date) << c.secs;
}

// ---------------------------------------------------------------- models.json

std::vector<ModelInfo> two_models() {
  // The second model carries the awkward values: quotes and a non-ASCII letter in the name, a
  // negative creation time and a zero context length. Both the exact text and the round trip below
  // rely on them.
  return {
      ModelInfo{"anthropic/claude-sonnet-5.5", "Claude Sonnet 5.5", 1710000000, 0.000003, 0.000015, 200000, true, true},
      ModelInfo{"openai/gpt-6.1-sol", "GPT \"6.1\" Sol \xC3\xA9", -5, 2.0, 0.5, 0, false, false}};
}

TEST(ModelListFile, IsCompactSortedJsonWithoutANewline) {
  // Keys come out in alphabetical order here, unlike in prices.json. Quotes are escaped, UTF-8
  // bytes are written as they are, and a whole price keeps its fraction as 2.0, so it stays a
  // floating-point number in the file.
  EXPECT_EQ(models::ModelListFile::to_json_text(two_models(), 1700000000),
            R"({"fetched_at":1700000000,"list":[{"completion_price":1.5e-05,"context_length":200000,)"
            R"("created":1710000000,"file_input":true,"id":"anthropic/claude-sonnet-5.5","image_input":true,)"
            R"("name":"Claude Sonnet 5.5","prompt_price":3e-06},{"completion_price":0.5,"context_length":0,)"
            R"("created":-5,"file_input":false,"id":"openai/gpt-6.1-sol","image_input":false,)"
            "\"name\":\"GPT \\\"6.1\\\" Sol \xC3\xA9\",\"prompt_price\":2.0}]}");
  // An empty list is still written as an array, and a negative stamp is kept as it is.
  EXPECT_EQ(models::ModelListFile::to_json_text({}, -3), R"({"fetched_at":-3,"list":[]})");
}

TEST(ModelListFile, SavesAndLoadsBack) {
  TempDir dir;
  auto path = dir.at("cfg/models.json");
  // The stamp 42 is passed separately from the models and must come back as part of the loaded
  // value.
  ASSERT_TRUE(models::ModelListFile::save(path, two_models(), 42));
  auto loaded = models::ModelListFile::load(path);
  ASSERT_TRUE(std::holds_alternative<models::ModelListFile>(loaded));
  EXPECT_EQ(std::get<models::ModelListFile>(loaded), (models::ModelListFile{42, two_models()}));
  // Checks the bytes on disk, not just the text function: saving must not append a newline either.
  EXPECT_EQ(dir.read("cfg/models.json").back(), '}');
}

TEST(ModelListFile, ReadsStrictlyOrNotAtAll) {
  // A complete element in the stored form. Its prompt price is the integer 1 on purpose, since
  // whole numbers are accepted where a double is expected.
  const std::string one =
      R"({"id":"a","name":"A","created":1,"prompt_price":1,"completion_price":0.5,"context_length":2,)"
      R"("image_input":false,"file_input":true})";
  const ModelInfo a{"a", "A", 1, 1.0, 0.5, 2, false, true};
  // Three outcomes match the alternatives that load can return: a list with its stamp, a bare
  // array without one, or nothing. Key order, surrounding whitespace and unknown keys don't
  // matter. A repeated key, trailing text, a byte order mark or a single faulty element makes the
  // whole file unreadable, unlike the service's list, where only the faulty element is lost.
  struct Case {
    std::string text;
    enum { Nothing, Stamped, Bare } want;
  } cases[] = {
      {R"({"fetched_at":5,"list":[)" + one + "]}", Case::Stamped},
      {" {\"list\":[" + one + "],\"other\":{\"x\":[1]},\"fetched_at\":5}\n", Case::Stamped},
      {"[" + one + "]", Case::Bare},
      {"[]", Case::Bare},
      {R"({"fetched_at":5})", Case::Nothing},
      {R"({"list":[]})", Case::Nothing},
      {R"({"fetched_at":5.0,"list":[]})", Case::Nothing},
      {R"({"fetched_at":"5","list":[]})", Case::Nothing},
      {R"({"fetched_at":5,"list":[],"fetched_at":6})", Case::Nothing},
      {R"({"fetched_at":5,"list":[]} x)", Case::Nothing},
      {"\xEF\xBB\xBF{\"fetched_at\":5,\"list\":[]}", Case::Nothing},
      {R"({"fetched_at":5,"list":[{"id":"a"}]})", Case::Nothing},
      {R"([{"id":"a","name":"A","created":1.5,"prompt_price":1,"completion_price":0.5,"context_length":2,"image_input":false,"file_input":true}])",
       Case::Nothing},
      {R"([{"id":"a","name":"A","created":1,"prompt_price":1,"completion_price":0.5,"context_length":-2,"image_input":false,"file_input":true}])",
       Case::Nothing},
      {R"([{"id":"a","name":"A","created":1,"prompt_price":"1","completion_price":0.5,"context_length":2,"image_input":false,"file_input":true}])",
       Case::Nothing},
      {R"([{"id":"a","name":"A","created":1,"prompt_price":1,"completion_price":0.5,"context_length":2,"image_input":0,"file_input":true}])",
       Case::Nothing},
      {"not json", Case::Nothing},
      {"", Case::Nothing},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto path = dir.write("models.json", c.text);
    auto loaded = models::ModelListFile::load(path);
    // The stamped rows also compare the content. For a bare array only the kind of result is
    // checked, as it has no stamp to compare and one of its rows is empty.
    switch (c.want) {
      case Case::Stamped:
        ASSERT_TRUE(std::holds_alternative<models::ModelListFile>(loaded)) << c.text;
        EXPECT_EQ(std::get<models::ModelListFile>(loaded).fetched_at, 5) << c.text;
        EXPECT_EQ(std::get<models::ModelListFile>(loaded).list, std::vector<ModelInfo>{a}) << c.text;
        break;
      case Case::Bare:
        ASSERT_TRUE(std::holds_alternative<std::vector<ModelInfo>>(loaded)) << c.text;
        break;
      case Case::Nothing:
        EXPECT_TRUE(std::holds_alternative<std::monostate>(loaded)) << c.text;
        break;
    }
  }
  // An absent file gives the same empty result as an unreadable one, so a caller needs only one
  // path for both.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(models::ModelListFile::load(dir.at("missing.json"))));
}

// ---------------------------------------------------------------- the Auto choice

TEST(AutoChoice, ThePatternsMatchWholeIdsOnly) {
  // The whole id must match, including its end: the rows with a trailing newline would slip
  // through a pattern whose end anchor tolerates one. The part between "gpt-" and "-sol" must not
  // be empty but may itself be a dash, so "gpt--sol" fails and "gpt---sol" passes.
  struct Case {
    const char* id;
    bool claude;
    bool gpt;
  } cases[] = {
      {"anthropic/claude-sonnet-5.5", true, false},
      {"anthropic/claude-sonnet-4-20250514", true, false},
      {"anthropic/claude-sonnet-5.5.1-2", true, false},
      {"anthropic/claude-sonnet-", false, false},
      {"anthropic/claude-sonnet-5.5\n", false, false},
      {"anthropic/claude-sonnet-5.5-preview", false, false},
      {"xanthropic/claude-sonnet-5", false, false},
      {"Anthropic/claude-sonnet-5", false, false},
      {"anthropic/claude-opus-5.5", false, false},
      {"openai/gpt-6.1-sol", false, true},
      {"openai/gpt-6-sol", false, true},
      {"openai/gpt-6.1-sol\n", false, false},
      {"openai/gpt-6.1-sol:online", false, false},
      {"openai/gpt-6.1-astra", false, false},
      {"openai/gpt--sol", false, false},
      {"openai/gpt---sol", false, true},
      {"openai/gpt-sol", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(models::claude_sonnet_regex().matches(c.id), c.claude) << c.id;
    EXPECT_EQ(models::gpt_sol_regex().matches(c.id), c.gpt) << c.id;
  }
}

TEST(AutoChoice, VariantsAreColonsAndPreviews) {
  // A colon anywhere marks a variant, while "-preview" counts only at the very end, in lower case
  // and with its dash.
  for (const char* v : {"openai/gpt-6.1-sol:online", ":", "a-preview", "x:y-preview"})
    EXPECT_TRUE(models::is_variant_id(v)) << v;
  for (const char* n : {"openai/gpt-6.1-sol", "a-Preview", "a-preview-2", "preview", ""})
    EXPECT_FALSE(models::is_variant_id(n)) << n;
}

TEST(AutoChoice, NewestCandidateWinsAndTheLaterOfATie) {
  // The list sets traps. Sonnet 5 and 5.1 tie at 300, so the later entry wins, and the Opus and
  // ":online" entries are newer but match neither pattern. The GPT times are negative, so a search
  // that starts from 0 as the best time would find nothing, and -10 beats -20 although version 7
  // is higher.
  std::vector<ModelInfo> list = {
      model("anthropic/claude-sonnet-4", 100, 1, 1),
      model("anthropic/claude-sonnet-5", 300, 1, 1),
      model("anthropic/claude-sonnet-4.5", 200, 1, 1),
      model("anthropic/claude-opus-9", 999, 1, 1),
      model("anthropic/claude-sonnet-5.1", 300, 1, 1),
      model("openai/gpt-6.1-sol:online", 900, 1, 1),
      model("openai/gpt-6-sol", -10, 1, 1),
      model("openai/gpt-7-sol", -20, 1, 1),
  };
  auto c = models::auto_candidates(list);
  ASSERT_TRUE(c.claude_sonnet.has_value());
  EXPECT_EQ(c.claude_sonnet->id, "anthropic/claude-sonnet-5.1");
  ASSERT_TRUE(c.gpt_sol.has_value());
  EXPECT_EQ(c.gpt_sol->id, "openai/gpt-6-sol");
  // With nothing to match the result is a null pointer, so callers must test it before use.
  EXPECT_EQ(models::newest_matching({}, models::gpt_sol_regex()), nullptr);
}

TEST(AutoChoice, BlendedPriceAndItsWeights) {
  // The price is the weighted mean, for example (3 × 0.25 + 1 × 0.75) / 4 = 0.375. Weights of 0
  // and 0, or a negative one, give the plain mean 0.5, which also avoids dividing by zero. A
  // single zero weight is valid and leaves just the other price.
  ModelInfo m = model("x", 0, 0.25, 0.75);
  struct Case {
    double w_in, w_out, price;
  } cases[] = {
      {3, 1, 0.375}, {0, 0, 0.5}, {-1, 0.5, 0.5}, {2, 0, 0.25}, {0, 4, 0.75}, {1, 1, 0.5},
  };
  for (const auto& c : cases) EXPECT_EQ(models::blended_price(m, c.w_in, c.w_out), c.price) << c.w_in << " " << c.w_out;
  // The spec's example: 0.000006 against 0.0000045 per token.
  EXPECT_DOUBLE_EQ(models::blended_price(model("c", 0, 0.000003, 0.000015), 3, 1), 0.000006);
  // (3 × 0.000002 + 0.000012) / 4 = 0.0000045. These decimals have no exact binary form, so the
  // comparison allows a tiny rounding difference, whereas the quarters in the table above can be
  // compared exactly.
  EXPECT_DOUBLE_EQ(models::blended_price(model("g", 0, 0.000002, 0.000012), 3, 1), 0.0000045);
}

TEST(AutoChoice, GptSolOnlyWhenStrictlyCheaper) {
  ModelInfo claude = model("anthropic/claude-sonnet-5.5", 1, 0.000003, 0.000015);
  ModelInfo cheaper_gpt = model("openai/gpt-6.1-sol", 1, 0.000002, 0.000012);
  ModelInfo same_gpt = model("openai/gpt-6.2-sol", 1, 0.000003, 0.000015);
  ModelInfo dearer_gpt = model("openai/gpt-6.3-sol", 1, 0.00003, 0.000015);
  ModelInfo free_gpt = model("openai/gpt-6.4-sol", 1, 0, 0);
  // Neither list order nor age decides between the families, only the blended price, and a tie
  // goes to Claude. With weights 3 and 1 the dearer GPT costs (0.00009 + 0.000015) / 4 =
  // 0.00002625 against 0.000006. A price of 0 counts as a real price and wins. If just one family
  // is present it is taken at any price, and other models are no substitute.
  struct Case {
    std::vector<ModelInfo> list;
    double w_in, w_out;
    const char* want;  // nullptr: none
  } cases[] = {
      {{claude, cheaper_gpt}, 3, 1, "openai/gpt-6.1-sol"},
      {{cheaper_gpt, claude}, 3, 1, "openai/gpt-6.1-sol"},
      {{claude, same_gpt}, 3, 1, "anthropic/claude-sonnet-5.5"},
      {{claude, dearer_gpt}, 3, 1, "anthropic/claude-sonnet-5.5"},
      {{claude, free_gpt}, 3, 1, "openai/gpt-6.4-sol"},
      // Weighted towards output, the dearer prompt price doesn't count.
      {{claude, dearer_gpt}, 0, 1, "anthropic/claude-sonnet-5.5"},
      {{dearer_gpt}, 3, 1, "openai/gpt-6.3-sol"},
      {{claude}, 3, 1, "anthropic/claude-sonnet-5.5"},
      {{model("anthropic/claude-opus-5.5", 1, 0, 0)}, 3, 1, nullptr},
      {{}, 3, 1, nullptr},
  };
  for (const auto& c : cases) {
    auto pick = models::pick_auto(c.list, c.w_in, c.w_out);
    // A null expectation must be handled first, because the other branch reads the result and
    // compares it as a string.
    if (!c.want) {
      EXPECT_FALSE(pick.has_value());
    } else {
      ASSERT_TRUE(pick.has_value()) << c.want;
      EXPECT_EQ(pick->id, c.want);
    }
  }
}

// ---------------------------------------------------------------- prices.json

const ModelInfo CLAUDE{
    "anthropic/claude-sonnet-5.5", "Claude Sonnet 5.5", 1710000000, 0.000003, 0.000015, 200000, true, true};
// Priced so that it wins against CLAUDE at weights 3 and 1, with 0.0000045 against 0.000006. The
// cache tests that use both models therefore expect this one as the choice.
const ModelInfo GPT{"openai/gpt-6.1-sol", "GPT 6.1 Sol", 1720000000, 0.000002, 0.000012, 400000, true, false};

TEST(PriceCache, IsPrettyJsonInFieldOrderWithoutANewline) {
  // The choice is stored as a full copy of the model, not as a reference into the candidates.
  // Candidates are listed with Claude first, whichever model won, and the weights are stored
  // beside them with the rule number.
  models::PriceCache cache = models::price_cache_for({CLAUDE, GPT}, 3.0, 1.0, 1700000000);
  EXPECT_EQ(cache.to_json_text(),
            "{\n"
            "  \"fetched_at\": 1700000000,\n"
            "  \"choice\": {\n"
            "    \"id\": \"openai/gpt-6.1-sol\",\n"
            "    \"name\": \"GPT 6.1 Sol\",\n"
            "    \"created\": 1720000000,\n"
            "    \"prompt_price\": 2e-06,\n"
            "    \"completion_price\": 1.2e-05,\n"
            "    \"context_length\": 400000,\n"
            "    \"image_input\": true,\n"
            "    \"file_input\": false\n"
            "  },\n"
            "  \"candidates\": [\n"
            "    {\n"
            "      \"id\": \"anthropic/claude-sonnet-5.5\",\n"
            "      \"name\": \"Claude Sonnet 5.5\",\n"
            "      \"created\": 1710000000,\n"
            "      \"prompt_price\": 3e-06,\n"
            "      \"completion_price\": 1.5e-05,\n"
            "      \"context_length\": 200000,\n"
            "      \"image_input\": true,\n"
            "      \"file_input\": true\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"openai/gpt-6.1-sol\",\n"
            "      \"name\": \"GPT 6.1 Sol\",\n"
            "      \"created\": 1720000000,\n"
            "      \"prompt_price\": 2e-06,\n"
            "      \"completion_price\": 1.2e-05,\n"
            "      \"context_length\": 400000,\n"
            "      \"image_input\": true,\n"
            "      \"file_input\": false\n"
            "    }\n"
            "  ],\n"
            "  \"blend_input_weight\": 3.0,\n"
            "  \"blend_output_weight\": 1.0,\n"
            "  \"rule\": 2\n"
            "}");
  // Without candidates the choice is written as null and the list as an empty array, so the keys
  // are the same in both cases.
  models::PriceCache empty = models::price_cache_for({}, 0.5, 2.0, -7);
  EXPECT_EQ(empty.to_json_text(),
            "{\n"
            "  \"fetched_at\": -7,\n"
            "  \"choice\": null,\n"
            "  \"candidates\": [],\n"
            "  \"blend_input_weight\": 0.5,\n"
            "  \"blend_output_weight\": 2.0,\n"
            "  \"rule\": 2\n"
            "}");
}

TEST(PriceCache, OnlyGptSolModelsGiveOneCandidate) {
  // The second model is free but older. Only the newest of a family becomes a candidate, so its
  // lower price is not even considered.
  models::PriceCache cache = models::price_cache_for({GPT, model("openai/gpt-5-sol", 1, 0, 0)}, 3, 1, 10);
  ASSERT_TRUE(cache.choice.has_value());
  EXPECT_EQ(cache.choice->id, GPT.id);
  ASSERT_EQ(cache.candidates.size(), 1u);
  EXPECT_EQ(cache.candidates[0], GPT);
}

TEST(PriceCache, SavesAndLoadsBack) {
  TempDir dir;
  models::PriceCache cache = models::price_cache_for({CLAUDE, GPT}, 3.0, 1.0, 1700000000);
  ASSERT_TRUE(models::PriceCache::save(dir.at("prices.json"), cache));
  auto loaded = models::PriceCache::load(dir.at("prices.json"));
  ASSERT_TRUE(loaded.has_value());
  // The doubles must survive the trip through text unchanged for this comparison to hold.
  EXPECT_EQ(*loaded, cache);
}

TEST(PriceCache, AbsentFieldsTakeTheirDefaults) {
  // Only fetched_at is required. An absent field takes its default, but a present one must have
  // the right type: null is accepted for the choice and refused for the candidates and the
  // weights. The rule must fit in 32 unsigned bits, so 4294967296 is refused rather than wrapped
  // to 0. A choice that isn't null must be a complete model.
  struct Case {
    const char* text;
    bool readable;
    std::uint32_t rule;
    bool has_choice;
  } cases[] = {
      {R"({"fetched_at":5})", true, 0, false},
      {R"({"fetched_at":5,"rule":2,"choice":null,"unknown":[1]})", true, 2, false},
      {R"({"fetched_at":5,"rule":2,"choice":{"id":"a","name":"A","created":1,"prompt_price":1,"completion_price":1,"context_length":1,"image_input":false,"file_input":false}})",
       true, 2, true},
      {R"({"rule":2})", false, 0, false},
      {R"({"fetched_at":"5"})", false, 0, false},
      {R"({"fetched_at":5,"candidates":null})", false, 0, false},
      {R"({"fetched_at":5,"rule":-1})", false, 0, false},
      {R"({"fetched_at":5,"rule":4294967296})", false, 0, false},
      {R"({"fetched_at":5,"blend_input_weight":null})", false, 0, false},
      {R"({"fetched_at":5,"choice":{"id":"a"}})", false, 0, false},
      {R"({"fetched_at":5,"fetched_at":5})", false, 0, false},
      {R"({"fetched_at":5} {})", false, 0, false},
      {R"([5])", false, 0, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto loaded = models::PriceCache::load(dir.write("prices.json", c.text));
    ASSERT_EQ(loaded.has_value(), c.readable) << c.text;
    // For unreadable rows the remaining columns have no meaning, and reading the empty optional
    // would be undefined.
    if (!loaded) continue;
    EXPECT_EQ(loaded->fetched_at, 5) << c.text;
    EXPECT_EQ(loaded->rule, c.rule) << c.text;
    EXPECT_EQ(loaded->choice.has_value(), c.has_choice) << c.text;
    EXPECT_TRUE(loaded->candidates.empty());
    EXPECT_EQ(loaded->blend_input_weight, 0.0);
  }
}

TEST(PriceCache, ServesAutoWhenFreshUnderRuleTwoWithAChoice) {
  // Starts from a cache that meets all the conditions and then breaks one at a time. The age
  // limits are those of cache_is_fresh, so a stamp one second in the future is refused too.
  models::PriceCache cache = models::price_cache_for({CLAUDE}, 3, 1, 1000);
  EXPECT_TRUE(cache.serves_auto(1000 + 86399));
  EXPECT_FALSE(cache.serves_auto(1000 + 86400));
  EXPECT_FALSE(cache.serves_auto(999));
  // Changes the rule number alone, at a moment when the cache is fresh and has a choice, so the
  // refusal can come only from the rule.
  models::PriceCache old_rule = cache;
  old_rule.rule = 1;
  EXPECT_FALSE(old_rule.serves_auto(1000));
  // Fresh and under the current rule, but built from an empty list, so there is no model to serve.
  models::PriceCache no_choice = models::price_cache_for({}, 3, 1, 1000);
  EXPECT_FALSE(no_choice.serves_auto(1000));
}

// ---------------------------------------------------------------- texts

TEST(AutoTexts, PlainDecimalsHaveNoExponent) {
  // The text has just enough digits to identify the double, which is why 0.1 + 0.2 shows its last
  // digit 4. Whole numbers lose their fraction, so 3.0 reads "3" here but "3.0" in the JSON files.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "3"},
      {1.0, "1"},
      {4.0, "4"},
      {0.5, "0.5"},
      {0.0, "0"},
      {-1.5, "-1.5"},
      {1e-7, "0.0000001"},
      {0.0025, "0.0025"},
      {123.456, "123.456"},
      {1e20, "100000000000000000000"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2.5e21, "2500000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(models::plain_decimal(c.value), c.text) << c.value;
}

TEST(AutoTexts, TheRuleTextNamesTheWeightsAndTheirSum) {
  // The fixed wording is kept apart so that both checks differ only in the formula. Changing the
  // sentence shown to users means changing it here as well.
  const std::string head =
      "Auto picks between the newest Claude Sonnet model and the newest OpenAI GPT Sol model on OpenRouter. It uses "
      "the one with the lower blended price per token, ";
  const std::string tail =
      ", and Claude when they cost the same. The choice is checked when a conversation starts, at most once every 24 "
      "hours. Pick a model in Settings \xE2\x80\xBA AI to use a larger one, such as Claude Opus.";
  // The divisor is the sum of the weights, computed and not fixed: 3 + 1 gives 4, and 0.5 + 0.25
  // below gives 0.75.
  EXPECT_EQ(models::auto_rule_text_for(3.0, 1.0),
            head + "(3 \xC3\x97 prompt price + 1 \xC3\x97 completion price) / 4" + tail);
  EXPECT_EQ(models::auto_rule_text_for(0.5, 0.25),
            head + "(0.5 \xC3\x97 prompt price + 0.25 \xC3\x97 completion price) / 0.75" + tail);
}

TEST(AutoTexts, TheRuleTextTakesTheWeightsOfTheSettings) {
  TempDir dir;
  // Points the settings at an empty temporary folder, so the user's own configuration can't
  // influence the result and the first check sees the default weights.
  ScopedEnv config("SCRIVANA_CONFIG_DIR", os::path_to_display_string(dir.path()));
  const std::string defaults = "(3 \xC3\x97 prompt price + 1 \xC3\x97 completion price) / 4";
  EXPECT_NE(models::auto_rule_text().find(defaults), std::string::npos);
  // Writing the file between two calls shows that the weights are read again for each text. A
  // value kept from the first call would still give 3 and 1. The new divisor is 2 + 0.5 = 2.5.
  dir.write("config.toml", "blend_input_weight = 2\nblend_output_weight = 0.5\n");
  EXPECT_NE(models::auto_rule_text().find("(2 \xC3\x97 prompt price + 0.5 \xC3\x97 completion price) / 2.5"),
            std::string::npos);
}

TEST(AutoTexts, PendingLabelForAutoAndForAnId) {
  // The setting is trimmed first, also of a space outside ASCII, and then compared with "auto"
  // regardless of case. Blank text means Auto as well. Any other text is returned trimmed as the
  // label, and "autox" shows that a prefix isn't enough.
  struct Case {
    const char* setting;
    const char* label;
  } cases[] = {
      {"", "Auto \xC2\xB7 chosen when you send"},        {"  AUTO \t", "Auto \xC2\xB7 chosen when you send"},
      {"auto", "Auto \xC2\xB7 chosen when you send"},    {" \xE2\x80\x83 ", "Auto \xC2\xB7 chosen when you send"},
      {"  openai/gpt-6.1-sol \n", "openai/gpt-6.1-sol"}, {"autox", "autox"},
  };
  for (const auto& c : cases) EXPECT_EQ(models::auto_pending_label(c.setting), c.label) << c.setting;
}

}  // namespace
