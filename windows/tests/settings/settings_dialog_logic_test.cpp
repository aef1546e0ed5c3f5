// The Settings sheet's rules without a window: Apply as a table, the model list's filter
// and rows, the weight and key texts, the job answers' texts, the jobs against the mock
// and a loopback service, and the boxes that carry a job's answer to the page.
#include "windows/src/settings/settings_dialog_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/src/os/os.h"
#include "core/tests/support/loopback_server.h"
#include "core/tests/support/test_support.h"

namespace {

using namespace settings_dialog;
using models::ModelInfo;
using testing_support::LoopbackServer;
using testing_support::ScopedEnv;
using testing_support::TempDir;

ModelInfo model(std::string id, std::string name, double prompt = 0, double completion = 0) {
  ModelInfo m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.prompt_price = prompt;
  m.completion_price = completion;
  return m;
}

// ---------------------------------------------------------------- weights

TEST(SettingsWeights, ParsedFromTheBoxText) {
  // An empty value means the text must be refused, which is a different outcome from a weight of
  // zero such as "0" or "1e-400".
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"2.5", 2.5},
      {"  2.5  ", 2.5},
      {"\t3\r\n", 3.0},
      {"+1", 1.0},
      {"1e2", 100.0},
      {"1E-1", 0.1},
      {"2.5e+1", 25.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"0", 0.0},
      {"-0", 0.0},
      {"0.000", 0.0},
      {"1e-400", 0.0},
      {"007", 7.0},
      {"-1", std::nullopt},
      {"-0.5", std::nullopt},
      {"-1e-400", 0.0},
      // Infinity and not-a-number parse, but only finite weights are taken.
      {"inf", std::nullopt},
      {"Infinity", std::nullopt},
      {"+INF", std::nullopt},
      {"-inf", std::nullopt},
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"1e400", std::nullopt},
      {"1e309", std::nullopt},
      // Not numbers.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"1,5", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {"e5", std::nullopt},
      {".", std::nullopt},
      {"1.2.3", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"1 000", std::nullopt},
      {"infinityx", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1e+", std::nullopt},
      {"\xC2\xBD", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> got = parse_weight(c.text);
    // Both sides must agree on having a value before either is dereferenced. ASSERT leaves the
    // test here, so a wrongly refused text cannot lead to reading an empty optional below.
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_DOUBLE_EQ(*got, *c.value);
      // The comparison above treats -0.0 and 0.0 as equal, so the sign needs its own check. "-0"
      // and "-1e-400" are the rows that depend on it: both are accepted, but the minus sign must
      // not survive into the weight.
      EXPECT_FALSE(std::signbit(*got)) << "a weight of zero is +0";
    }
  }
}

// Range is judged on the value and not on how it is written. A 1 with 400 zeros is 1e400, above
// the largest double (about 1.8e308), and is refused. The other two are about 1e-401 and 1e-325,
// too small for even the smallest subnormal, and become 0 instead of being refused.
TEST(SettingsWeights, ANumberTooLargeForADoubleIsRefusedWithoutAnExponent) {
  EXPECT_EQ(parse_weight("1" + std::string(400, '0')), std::nullopt);
  EXPECT_EQ(parse_weight("0." + std::string(400, '0') + "1"), 0.0);
  EXPECT_EQ(parse_weight("0.00001e-320"), 0.0);
}

// 1e-7 and 1e21 are the telling rows: common shortest formats switch to an exponent at such sizes,
// while weight_text must write out all the digits. 0.1 shows that the shortest digits are used,
// not the longer exact binary value.
TEST(SettingsWeights, ShownInTheShortestPlainDecimal) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{3.0, "3"},
               {1.0, "1"},
               {0.0, "0"},
               {2.5, "2.5"},
               {0.1, "0.1"},
               {1e-7, "0.0000001"},
               {1e21, "1000000000000000000000"},
               {123.456, "123.456"}};
  for (const Case& c : cases) EXPECT_EQ(weight_text(c.value), c.text);
}

// ---------------------------------------------------------------- Apply

struct ApplyCase {
  // Names the row in the failure trace, since the cases share one loop.
  const char* name;
  AiPageInput input;
  std::string model;
  double w_in;
  double w_out;
  bool web = true;
  std::string instruction = std::string(settings::DEFAULT_EXPAND_INSTRUCTION);
};

// Builds the page's state with defaults for what a case doesn't care about. A row of -1 means that
// no list row is selected. The default weights, web access and instruction differ from those of
// the old configuration in the precedence test, so a value taken from the page can be told from
// one that was kept.
AiPageInput page(int row, bool is_auto, bool id_enabled, std::string id_text, std::string w_in = "3",
                 std::string w_out = "1", bool web = true, std::string instruction = "x") {
  AiPageInput in;
  in.list_row = row;
  in.auto_selected = is_auto;
  in.model_id_enabled = id_enabled;
  in.model_id_text = std::move(id_text);
  in.input_weight_text = std::move(w_in);
  in.output_weight_text = std::move(w_out);
  in.web_access = web;
  in.instruction_text = std::move(instruction);
  return in;
}

// The model comes from the first source that applies: a selected row that leads to a list entry,
// then Auto, then an enabled id edit whose trimmed text has a slash, and last the old model. A row
// that leads nowhere is not an error; the choice moves on to the next source.
TEST(SettingsApply, ReadsThePageInTheOrderOfPrecedence) {
  Config old;
  old.model = "old/model";
  // The old weights are 2 and 2 while the defaults are 3 and 1, so an expected 2 below can only
  // mean that the old value was kept.
  old.blend_input_weight = 2.0;
  old.blend_output_weight = 2.0;
  old.web_access = false;
  old.expand_instruction = "Old instruction.";
  const std::vector<ModelInfo> list{model("a/one", "One"), model("b/two", "Two")};
  // Maps a visible row to an index in the unfiltered list, so the two must not be mixed up: row 0
  // is list[1], "b/two", and row 1 is list[0], "a/one". Row 3 is past the end of this table
  // itself.
  const std::vector<std::uint32_t> shown{1, 0, 7};  // row 2 points past the list
  const std::string def(settings::DEFAULT_EXPAND_INSTRUCTION);

  // Each weight box is read alone, and refused text keeps that box's old weight. Then the sum is
  // looked at: if it is zero, both weights become the defaults 3 and 1. So "1e-400" with "0" gives
  // 3 and 1, because the first underflows to zero, while "0" with "-3" gives 0 and the old 2,
  // whose sum is not zero.
  const ApplyCase cases[] = {
      // The model.
      {"a list row wins over Auto", page(0, true, true, "t/typed"), "b/two", 3, 1},
      {"the second row", page(1, false, false, ""), "a/one", 3, 1},
      {"a row outside shown falls back to Auto", page(3, true, false, ""), "auto", 3, 1},
      {"a row whose index is outside the list falls back", page(2, true, false, ""), "auto", 3, 1},
      {"no row with Auto", page(-1, true, true, "t/typed"), "auto", 3, 1},
      {"a typed id with a slash, trimmed", page(-1, false, true, "  vendor/model-x \t"), "vendor/model-x", 3, 1},
      {"a typed id without a slash keeps the model", page(-1, false, true, "gpt"), "old/model", 3, 1},
      {"a disabled id edit is never read", page(-1, false, false, "vendor/model-x"), "old/model", 3, 1},
      {"nothing chosen keeps the model", page(-1, false, true, ""), "old/model", 3, 1},
      // The weights.
      {"zero and zero become the defaults", page(-1, true, false, "", "0", "0"), "auto", 3, 1},
      {"a negative input keeps the old one", page(-1, true, false, "", "-1", "2"), "auto", 2, 2},
      {"spaces around a weight", page(-1, true, false, "", " 2.5 ", "1"), "auto", 2.5, 1},
      {"a text that is no number keeps the old value", page(-1, true, false, "", "abc", "x1"), "auto", 2, 2},
      {"exponents", page(-1, true, false, "", "1e1", "25E-2"), "auto", 10, 0.25},
      {"infinity keeps the old value", page(-1, true, false, "", "inf", "-Infinity"), "auto", 2, 2},
      {"not-a-number keeps the old value", page(-1, true, false, "", "NaN", "nan"), "auto", 2, 2},
      {"one weight zero is fine", page(-1, true, false, "", "0", "1"), "auto", 0, 1},
      {"an underflow to zero with a zero sums to zero", page(-1, true, false, "", "1e-400", "0"), "auto", 3, 1},
      {"zero with a refused negative keeps the old other", page(-1, true, false, "", "0", "-3"), "auto", 0, 2},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same old configuration is passed for each row, so no case depends on the result of the
    // one before it.
    const Config got = apply_ai_page(old, list, shown, c.input);
    EXPECT_EQ(got.model, c.model);
    EXPECT_DOUBLE_EQ(got.blend_input_weight, c.w_in);
    EXPECT_DOUBLE_EQ(got.blend_output_weight, c.w_out);
    // The old configuration has web access off, so true here proves that the page's box was taken
    // over.
    EXPECT_TRUE(got.web_access);
    EXPECT_EQ(got.expand_instruction, "x");
  }
}

// The instruction loses its outer white space, its CR LF pairs become LF, and a text with nothing
// left gives way to the default. The last row fixes that the pairs are replaced in a single pass:
// in "a\r\r\nb" the second CR goes with the LF, and the first CR, now standing before an LF, is
// not joined to it again.
TEST(SettingsApply, WebAccessAndTheInstruction) {
  const Config old;
  struct Case {
    bool web;
    const char* instruction;
    // The default instruction is spelled out in the rows below instead of being taken from the
    // constant, so a changed constant makes this test fail.
    const char* stored;
  } cases[] = {
      {false, "Do it.", "Do it."},
      {true, "  First line.\r\nSecond line.\r\n\r\n", "First line.\nSecond line."},
      {true, " \r\n \t\r\n", "Expand this spec. Ask any questions in an interactive manner to clarify."},
      {false, "", "Expand this spec. Ask any questions in an interactive manner to clarify."},
      {true, "a\rb\n\nc", "a\rb\n\nc"},  // only CR LF pairs change
      {true, "a\r\r\nb", "a\r\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instruction);
    const Config got = apply_ai_page(old, {}, {}, page(-1, true, false, "", "3", "1", c.web, c.instruction));
    EXPECT_EQ(got.web_access, c.web);
    EXPECT_EQ(got.expand_instruction, c.stored);
  }
}

// With no list there is no row to select, so the choice lies between Auto and the kept model. The
// id edit is disabled in both calls and its text plays no part, which lets the page be applied
// before the models have loaded without losing the stored id.
TEST(SettingsApply, BeforeTheListArrivesAutoStoresAutoAndUseThisModelKeepsTheModel) {
  Config old;
  old.model = "anthropic/claude-opus-4";
  EXPECT_EQ(apply_ai_page(old, {}, {}, page(-1, true, false, "anthropic/claude-opus-4")).model, "auto");
  EXPECT_EQ(apply_ai_page(old, {}, {}, page(-1, false, false, "anthropic/claude-opus-4")).model,
            "anthropic/claude-opus-4");
}

// ---------------------------------------------------------------- the model list

const std::vector<ModelInfo> LIST{
    model("anthropic/claude-sonnet-4", "Anthropic: Claude Sonnet 4", 0.000003, 0.000015),
    model("openai/gpt-sol", "OpenAI: GPT Sol", 0.00000125, 0.00001),
    model("mistral/eclair",
          "Mistral: \xC3\x89"
          "clair",
          0, 0),
    model("meta/llama", "Meta: Llama", 1.0 / 3.0 / 1000000.0, 0.0000005),
    model("x/sonnet-fan", "Fan", 0, 0),
};

// Prices are multiplied by a million and rounded to two decimals. For the third of a dollar per
// million that gives $0.33, and 0.0012345 per token gives $1234.50, with no thousands separator.
TEST(SettingsModelList, RowsShowNameIdAndPricesPerMillionTokens) {
  EXPECT_EQ(model_row_text(LIST[0]),
            "Anthropic: Claude Sonnet 4 \u2014 anthropic/claude-sonnet-4 \u2014 $3.00 / $15.00 per M tokens");
  EXPECT_EQ(model_row_text(LIST[3]), "Meta: Llama \u2014 meta/llama \u2014 $0.33 / $0.50 per M tokens");
  EXPECT_EQ(model_row_text(model("big/one", "Big", 0.0012345, 0.1)),
            "Big \u2014 big/one \u2014 $1234.50 / $100000.00 per M tokens");
}

// A row is shown when the lower-cased search text occurs in its lower-cased id or name. In the
// accented case the string literal is split after \x89, because a hex escape swallows each hex
// digit that follows it and the C of CLAIR is one.
TEST(SettingsModelList, FilterMatchesIdThenNameAfterLowerCasing) {
  struct Case {
    const char* search;
    // Indices into LIST in list order, not row numbers. "sonnet" finds entry 0 and entry 4, the
    // latter by its id alone, as its name is just "Fan".
    std::vector<std::uint32_t> shown;
  } cases[] = {
      {"", {0, 1, 2, 3, 4}},
      {"SONNET", {0, 4}},    // capitals find the ids in small letters
      {"openai: gpt", {1}},  // the name alone
      {"\xC3\x89"
       "CLAIR",
       {2}},             // full Unicode lower-casing of both sides
      {" sonnet", {0}},  // not trimmed: only the name has " Sonnet"
      {"nothing", {}},
      {"/", {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    const ModelListFill fill = fill_model_list(LIST, c.search, "auto", true);
    EXPECT_EQ(fill.shown, c.shown);
    // The loop below indexes rows by the expected count, so a shorter result must stop the test
    // first.
    ASSERT_EQ(fill.rows.size(), c.shown.size());
    // The rows and the shown indices run in parallel: row i must carry the text of the list entry
    // that shown[i] points to, or a click would pick another model than the one displayed.
    for (std::size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(fill.rows[i], model_row_text(LIST[c.shown[i]]));
    // Auto is on in this call, so no row may be selected whatever the filter leaves.
    EXPECT_EQ(fill.select, std::nullopt);
  }
}

TEST(SettingsModelList, TheStoredModelIsSelectedUnlessAutoIs) {
  struct Case {
    const char* stored;
    const char* search;
    bool auto_selected;
    // A row number after filtering, not an index into LIST. "x/sonnet-fan" is entry 4, but with
    // the search "sonnet" just entries 0 and 4 remain and it sits in row 1.
    std::optional<std::size_t> select;
    // The first visible row leaves up to two rows above the selection: row 4 gives 2, while rows
    // 0, 1 and 2 give 0 and don't go below it.
    std::size_t top;
  } cases[] = {
      {"anthropic/claude-sonnet-4", "", false, 0, 0},
      {"openai/gpt-sol", "", false, 1, 0},
      {"mistral/eclair", "", false, 2, 0},
      {"x/sonnet-fan", "", false, 4, 2},
      {"x/sonnet-fan", "sonnet", false, 1, 0},
      {"x/sonnet-fan", "", true, std::nullopt, 0},
      {"X/Sonnet-Fan", "", false, std::nullopt, 0},   // the id must match exactly
      {"meta/llama", "gpt", false, std::nullopt, 0},  // filtered out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.search);
    const ModelListFill fill = fill_model_list(LIST, c.search, c.stored, c.auto_selected);
    EXPECT_EQ(fill.select, c.select);
    // Without a selection the expected top is a mere filler, so it is not compared.
    if (c.select) {
      EXPECT_EQ(fill.top_index, c.top);
    }
  }
}

// When two entries share the stored id, the last one is selected. Here rows 0 and 2 both match and
// row 2 wins, and the top row is 2 - 2 = 0.
TEST(SettingsModelList, ALaterEqualRowReplacesAnEarlierOne) {
  const std::vector<ModelInfo> twice{model("a/x", "First"), model("b/y", "Other"), model("a/x", "Second")};
  const ModelListFill fill = fill_model_list(twice, "", "a/x", false);
  EXPECT_EQ(fill.select, 2u);
  EXPECT_EQ(fill.top_index, 0u);
}

// A stored model with no entry to match must leave the selection empty, not point at row 0 of an
// empty list.
TEST(SettingsModelList, AnEmptyListGivesNoRows) {
  const ModelListFill fill = fill_model_list({}, "", "a/x", false);
  EXPECT_TRUE(fill.rows.empty());
  EXPECT_TRUE(fill.shown.empty());
  EXPECT_EQ(fill.select, std::nullopt);
}

// ---------------------------------------------------------------- the key and General texts

TEST(SettingsTexts, KeyStatusLine) {
  ApiKeyStatus stored;
  stored.has_key = true;
  stored.last4 = "9f3a";
  stored.text = "Stored in Windows Credential Manager";
  EXPECT_EQ(key_status_text(stored),
            "Stored in Windows Credential Manager \u00B7 ends in \u2022\u2022\u2022\u20229f3a");
  EXPECT_EQ(key_status_text(ApiKeyStatus{}), "No key yet. Get one at openrouter.ai/settings/keys and paste it below.");
}

// Spaces are dropped and the first letter of each word is made a capital, while the other letters
// stay as they are. The one-letter word in "Use a specific model" therefore becomes the A in
// "UseASpecificModel".
TEST(SettingsTexts, AutomationIdsJoinTheWordsOfTheName) {
  EXPECT_EQ(automation_id("Key status"), "KeyStatus");
  EXPECT_EQ(automation_id("Expand Spec instruction"), "ExpandSpecInstruction");
  EXPECT_EQ(automation_id("Use a specific model"), "UseASpecificModel");
  EXPECT_EQ(automation_id("Reset to Default"), "ResetToDefault");
  EXPECT_EQ(automation_id("Models"), "Models");
}

// Rows 0, 1 and 2 stand for source, split and preview, and these three names survive the way there
// and back. An unknown name, including one with other capitals or a leading space, falls to row 0.
// A row out of range goes to the nearest end: -1 gives source and 3 gives preview.
TEST(SettingsTexts, TheGeneralPagesViewRows) {
  EXPECT_EQ(view_row("preview"), 2);
  EXPECT_EQ(view_row("split"), 1);
  for (const char* other : {"source", "Preview", "SPLIT", " split", "grid", ""}) EXPECT_EQ(view_row(other), 0) << other;
  EXPECT_EQ(view_for_row(-1), "source");
  EXPECT_EQ(view_for_row(0), "source");
  EXPECT_EQ(view_for_row(1), "split");
  EXPECT_EQ(view_for_row(2), "preview");
  EXPECT_EQ(view_for_row(3), "preview");
  EXPECT_EQ(
      general_note_text(),
      "Light and dark mode follow Windows (Settings \u203A Personalization \u203A Colors).\r\nSettings are stored "
      "in %APPDATA%\\Halvexa\\Scrivana\\config; the API key in Windows Credential Manager.");
}

TEST(SettingsTexts, JobAnswers) {
  EXPECT_EQ(model_count_text(0), "0 models on OpenRouter.");
  EXPECT_EQ(model_count_text(1234), "1234 models on OpenRouter.");
  // The inner message brings its own full stop, and the function adds just the opening words and
  // the closing advice.
  EXPECT_EQ(model_list_failure_text("Couldn't reach OpenRouter: timed out."),
            "Couldn't load OpenRouter's model list: Couldn't reach OpenRouter: timed out. Type a model id below "
            "instead.");

  provider::KeyInfo bare;
  EXPECT_EQ(key_check_text(bare), "\u2713 Key works: (no label) \u00B7 no credit limit \u00B7 $0.00 used");
  provider::KeyInfo limited;
  limited.label = "ci key";
  // An absent limit and a limit of zero read differently: the bare key says "no credit limit",
  // while 0.0 further down says "$0.00 credit left". Testing the number instead of its presence
  // would mix up the two.
  limited.limit_remaining = 7.5;
  limited.usage = 1.25;
  // The free tier flag must leave no trace in the text.
  limited.is_free_tier = true;
  EXPECT_EQ(key_check_text(limited), "\u2713 Key works: ci key \u00B7 $7.50 credit left \u00B7 $1.25 used");
  provider::KeyInfo big;
  big.label = "x";
  big.limit_remaining = 0.0;
  big.usage = 12345.678;
  EXPECT_EQ(key_check_text(big), "\u2713 Key works: x \u00B7 $0.00 credit left \u00B7 $12345.68 used");
  // The function takes the whole outcome, so an error goes through the same call and gets a cross
  // in place of the tick.
  EXPECT_EQ(key_check_text(std::unexpected(std::string("Invalid key."))), "\u2717 Invalid key.");
}

// The key is trimmed before the search, so a pasted one with spaces and a line break around it
// still matches the bare key in the text. Both occurrences are replaced, not just the first.
TEST(SettingsTexts, RedactingTheKeyLeavesItsLastFourCharacters) {
  const std::string key = "sk-or-v1-0123456789abcdef";
  EXPECT_EQ(redact_key("Key sk-or-v1-0123456789abcdef is bad; sk-or-v1-0123456789abcdef.", "  " + key + "\n"),
            "Key \u2022\u2022\u2022\u2022cdef is bad; \u2022\u2022\u2022\u2022cdef.");
  EXPECT_EQ(redact_key("nothing here", key), "nothing here");
  // A blank key is empty after trimming, and an empty string is found at every position, so this
  // case has to return the text unchanged before any search.
  EXPECT_EQ(redact_key("blank key", "   "), "blank key");
  EXPECT_EQ(redact_key("short abc", "abc"), "short \u2022\u2022\u2022\u2022abc");
  // The replacement itself holds the key's end: no endless loop, no second pass over it.
  EXPECT_EQ(redact_key("aaaa", "aa"), "\u2022\u2022\u2022\u2022aa\u2022\u2022\u2022\u2022aa");
}

// ---------------------------------------------------------------- the jobs

// A scratch configuration folder, the mock script (or none), and no key from anywhere.
struct JobEnv {
  // Without a script the jobs talk to the address in url, which the tests point at a loopback
  // server. With one, the script is written to mock.json in the scratch folder.
  explicit JobEnv(std::optional<std::string> script, std::optional<std::string> url = std::nullopt)
      : config("SCRIVANA_CONFIG_DIR", os::path_to_display_string(dir.path())),
        mock("SCRIVANA_AI_MOCK",
             script ? std::optional(os::path_to_display_string(dir.write("mock.json", *script))) : std::nullopt),
        url_env("SCRIVANA_OPENROUTER_URL", url),
        keyring("SCRIVANA_KEYRING", "off"),
        env_key("OPENROUTER_API_KEY", std::nullopt),
        now("SCRIVANA_NOW", "1800000000") {}
  // Must stay the first member. Members are built in the order of declaration, and the
  // initializers of config and mock already use this folder; being first, it is also destroyed
  // last, after the environment variables that name it.
  TempDir dir;
  ScopedEnv config, mock, url_env, keyring, env_key, now;
};

// One script serves both jobs: "models" answers the list job and "key" answers the key check. The
// prices are strings in the JSON, in dollars per token.
const char* const MOCK_MODELS = R"({"models":{"data":[
  {"id":"anthropic/claude-sonnet-4","name":"Claude Sonnet 4","pricing":{"prompt":"0.000003","completion":"0.000015"}},
  {"id":"openai/gpt-sol","name":"GPT Sol","pricing":{"prompt":"0.00000125","completion":"0.00001"}}]},
  "key":{"label":"mock key","limit_remaining":7.5,"usage":1.25}})";

TEST(SettingsJobs, TheModelListJobGivesTheListInItsOrder) {
  JobEnv env(MOCK_MODELS);
  const SettingsJobResult result = model_list_job_result();
  // get_if gives null when the result holds another kind of answer, so the pointer is asserted
  // before the outcome is touched.
  const auto* list = std::get_if<SettingsJobResult::ModelList>(&result.value);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->outcome.has_value()) << list->outcome.error();
  ASSERT_EQ(list->outcome->size(), 2u);
  EXPECT_EQ((*list->outcome)[0].id, "anthropic/claude-sonnet-4");
  EXPECT_EQ((*list->outcome)[1].id, "openai/gpt-sol");
  // Besides returning the list, the job leaves it as models.json in the configuration folder,
  // which here is the scratch one.
  EXPECT_TRUE(env.dir.exists("models.json"));
}

TEST(SettingsJobs, AModelListFailureCarriesTheMessageAlone) {
  // The script has a key but no models, so the list job fails without any network.
  JobEnv env(R"({"key":{"label":"k"}})");
  const SettingsJobResult result = model_list_job_result();
  const auto* list = std::get_if<SettingsJobResult::ModelList>(&result.value);
  ASSERT_NE(list, nullptr);
  ASSERT_FALSE(list->outcome.has_value());
  // The job hands on the bare reason. The words around it are added by model_list_failure_text, so
  // a job that added them too would make them appear twice.
  EXPECT_EQ(list->outcome.error(), "The mock script has no model list.");
  EXPECT_EQ(model_list_failure_text(list->outcome.error()),
            "Couldn't load OpenRouter's model list: The mock script has no model list. Type a model id below instead.");
}

TEST(SettingsJobs, TheKeyCheckWithTheMocksKey) {
  JobEnv env(MOCK_MODELS);
  // Blank text and a typed key must give the same answer here. The blank ones succeed although
  // JobEnv offers no stored key, because the script answers in its place.
  for (const char* typed : {"", "   ", "sk-or-typed-1234"}) {
    const SettingsJobResult result = key_check_job_result(typed);
    const auto* check = std::get_if<SettingsJobResult::KeyCheck>(&result.value);
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(check->outcome.has_value()) << check->outcome.error();
    EXPECT_EQ(key_check_text(check->outcome), "\u2713 Key works: mock key \u00B7 $7.50 credit left \u00B7 $1.25 used");
  }
}

TEST(SettingsJobs, WithoutAnyKeyTheTestSaysWhereToGetOne) {
  // Created before JobEnv, which needs its address. It has no replies set up and is there to
  // record whether a request arrives.
  LoopbackServer server;
  JobEnv env(std::nullopt, server.base_url());
  const SettingsJobResult result = key_check_job_result("  ");
  const auto* check = std::get_if<SettingsJobResult::KeyCheck>(&result.value);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(key_check_text(check->outcome),
            "\u2717 The assistant needs an OpenRouter API key. Create one at https://openrouter.ai/settings/keys and "
            "paste it in Settings \u203A AI. Everything except the AI works without a key.");
  // The missing key has to be noticed before anything is sent.
  EXPECT_TRUE(server.requests().empty());
}

// The service may repeat the key in an error message or, on success, in the label, so both ways
// into the shown text are covered. Each block has its own server and environment, which end before
// the next begins.
TEST(SettingsJobs, AnAnswerThatEchoesTheKeyNeverShowsItWhole) {
  const std::string key = "sk-or-v1-secret-0000-9876";
  {
    LoopbackServer server;
    server.reply("/key", {400, R"({"error":{"message":"The key sk-or-v1-secret-0000-9876 is malformed."}})"});
    JobEnv env(std::nullopt, server.base_url());
    // The spaces around the typed key must be gone from both the Authorization header and the text
    // used for redacting, or neither expectation below would hold.
    const SettingsJobResult result = key_check_job_result(" " + key + " ");
    const auto* check = std::get_if<SettingsJobResult::KeyCheck>(&result.value);
    ASSERT_NE(check, nullptr);
    ASSERT_FALSE(check->outcome.has_value());
    const std::string shown = key_check_text(check->outcome);
    EXPECT_EQ(shown.find(key), std::string::npos) << shown;
    // Only the key itself is masked; the rest of the service's sentence has to reach the user.
    EXPECT_NE(shown.find("\u2022\u2022\u2022\u20229876 is malformed."), std::string::npos) << shown;
    // One request also means that a 400 answer is not tried again.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer " + key);
  }
  {
    LoopbackServer server;
    server.reply("/key", {200, R"({"data":{"label":"sk-or-v1-secret-0000-9876","usage":0.5,"limit_remaining":null}})"});
    JobEnv env(std::nullopt, server.base_url());
    const SettingsJobResult result = key_check_job_result(key);
    const auto* check = std::get_if<SettingsJobResult::KeyCheck>(&result.value);
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(check->outcome.has_value()) << check->outcome.error();
    // The null limit_remaining in the reply reads as no limit, not as zero credit.
    EXPECT_EQ(key_check_text(check->outcome),
              "\u2713 Key works: \u2022\u2022\u2022\u20229876 \u00B7 no credit limit \u00B7 $0.50 used");
  }
}

// Redacting has to use the key that was really sent. The box is empty here, and redact_key leaves
// a text unchanged for a blank key, so passing it the box's text would show the stored key in
// full.
TEST(SettingsJobs, WithTheBoxEmptyTheStoredKeyIsCheckedAndNeverShownWhole) {
  const std::string key = "sk-or-v1-stored-5555-abcd";
  LoopbackServer server;
  server.reply("/key", {400, R"({"error":{"message":"Bad credentials sk-or-v1-stored-5555-abcd given"}})"});
  JobEnv env(std::nullopt, server.base_url());
  // Set after JobEnv, which cleared the same variable, and destroyed before it, so the two
  // settings are undone in the reverse order.
  ScopedEnv stored("OPENROUTER_API_KEY", key);
  const SettingsJobResult result = key_check_job_result("");
  const auto* check = std::get_if<SettingsJobResult::KeyCheck>(&result.value);
  ASSERT_NE(check, nullptr);
  ASSERT_FALSE(check->outcome.has_value());
  const std::string shown = key_check_text(check->outcome);
  EXPECT_EQ(shown.find(key), std::string::npos) << shown;
  EXPECT_NE(shown.find("Bad credentials \u2022\u2022\u2022\u2022abcd given"), std::string::npos) << shown;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer " + key);
}

TEST(SettingsJobs, ABoxWhosePostFailsIsFreedByTheJob) {
  // Under the sanitizers a box left behind is a leak report.
  std::uintptr_t seen = 0;
  // The result owns a vector with strings in it, so freeing the box must run the destructor of the
  // whole result and not just release its memory.
  SettingsJobResult result{SettingsJobResult::ModelList{std::vector<ModelInfo>(3, model("a/b", "A"))}};
  EXPECT_FALSE(post_job_result(
      [&](std::uintptr_t box) {
        seen = box;
        // False says that nobody received the box, so ownership stays with post_job_result, which
        // has to delete it.
        return false;
      },
      std::move(result)));
  // The number is compared but never turned back into a pointer, because the box is already gone
  // by now.
  EXPECT_NE(seen, 0u);
}

TEST(SettingsJobs, APostedBoxBelongsToTheReceiver) {
  std::uintptr_t posted = 0;
  SettingsJobResult result{SettingsJobResult::KeyCheck{std::unexpected(std::string("Rate limited."))}};
  // True passes the ownership on: from here the box lives until take_job_result is called with its
  // number.
  ASSERT_TRUE(post_job_result(
      [&](std::uintptr_t box) {
        posted = box;
        return true;
      },
      std::move(result)));
  // Turns the number back into an owning pointer. Do this once for each box, as a second owner
  // would delete it again.
  std::unique_ptr<SettingsJobResult> taken = take_job_result(posted);
  ASSERT_NE(taken, nullptr);
  const auto* check = std::get_if<SettingsJobResult::KeyCheck>(&taken->value);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(key_check_text(check->outcome), "\u2717 Rate limited.");
  // Zero stands for no box and gives a null pointer, so a receiver has to check before reading the
  // value.
  EXPECT_EQ(take_job_result(0), nullptr);
}

TEST(SettingsJobs, WipeClearsTheText) {
  std::string secret = "sk-or-v1-a-rather-long-key-that-lives-on-the-heap";
  wipe(secret);
  EXPECT_TRUE(secret.empty());
}

}  // namespace
