/*
 * Checks how JSON text becomes a MockScript and how a MockState plays that script back. Parsing
 * gives either a script or an error string; valid texts go through a shared helper, while invalid
 * ones are compared with the error they must produce. The state tests move a finished script into
 * a MockState, draw chat turns and model lists from it, and then check its log and counter, first
 * on one thread and then on several at once.
 */
#include "core/src/ai/mock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using mock::MockScript;

// A parse failure is recorded but doesn't stop the test. The default script returned then looks
// just like the result of "{}", so the recorded failure is what tells the two apart.
MockScript read_ok(const std::string& text) {
  auto got = MockScript::from_json_text(text);
  EXPECT_TRUE(got.has_value()) << text << " -> " << (got ? "" : got.error());
  return got ? std::move(*got) : MockScript{};
}

TEST(MockScriptReader, EmptyObjectAndEmptyArrayMeanAllDefaults) {
  // For models and key, null means the same as leaving them out, and an array may stop early, with
  // defaults for the rest. This leniency doesn't extend to responses or chunk_delay_ms, where null
  // is an error.
  for (const char* text : {"{}", "[]", " \r\n\t{} \n", R"({"models":null,"key":null})", "[null,null]"}) {
    MockScript s = read_ok(text);
    EXPECT_FALSE(s.models.has_value()) << text;
    EXPECT_FALSE(s.key.has_value()) << text;
    EXPECT_TRUE(s.responses.empty()) << text;
    EXPECT_EQ(s.chunk_delay_ms, 0u) << text;
  }
}

TEST(MockScriptReader, ArrayFormTakesValuesInDeclaredOrder) {
  // Array positions stand for models, key, responses and chunk_delay_ms. The form nests: ["hello"]
  // is a response with just its first field, text.
  MockScript s = read_ok(R"([null, null, [["hello"]], 5])");
  ASSERT_EQ(s.responses.size(), 1u);
  EXPECT_EQ(s.responses[0].text, "hello");
  EXPECT_TRUE(s.responses[0].tool_calls.empty());
  EXPECT_EQ(s.responses[0].cost, 0.0);
  EXPECT_FALSE(s.responses[0].status.has_value());
  EXPECT_EQ(s.chunk_delay_ms, 5u);

  // A key's positions are label, limit_remaining and usage. Whole numbers are accepted for the
  // floating-point fields.
  MockScript k = read_ok(R"({"key":["team key", 5, 1]})");
  ASSERT_TRUE(k.key.has_value());
  EXPECT_EQ(k.key->label, "team key");
  EXPECT_EQ(k.key->limit_remaining, 5.0);
  EXPECT_EQ(k.key->usage, 1.0);
}

TEST(MockScriptReader, ReadsEveryField) {
  // Unknown members, here extra and bogus, are skipped at both levels. The tool calls mix object
  // and array form within one list. The delay is 2^64 - 1, the largest 64-bit unsigned value,
  // which would lose digits if it passed through a double.
  MockScript s = read_ok(R"({
    "extra": {"ignored": [1, 2]},
    "models": {"data": [{"id": "a/b"}]},
    "key": {"label": "L", "limit_remaining": 2.5, "usage": 0.75},
    "responses": [
      {"text": "one two", "bogus": null,
       "tool_calls": [{"name": "read_file", "arguments": {"path": "a.md"}}, ["list_dir"], {"name": "x", "arguments": null}],
       "cost": 0.25, "status": 429},
      {"status": null},
      {"status": 200}
    ],
    "chunk_delay_ms": 18446744073709551615
  })");
  ASSERT_TRUE(s.models.has_value());
  EXPECT_EQ(*s.models, nlohmann::json::parse(R"({"data":[{"id":"a/b"}]})"));
  ASSERT_TRUE(s.key.has_value());
  EXPECT_EQ(s.key->label, "L");
  EXPECT_EQ(s.key->limit_remaining, 2.5);
  EXPECT_EQ(s.key->usage, 0.75);
  ASSERT_EQ(s.responses.size(), 3u);
  const mock::MockResponse& r = s.responses[0];
  EXPECT_EQ(r.text, "one two");
  ASSERT_EQ(r.tool_calls.size(), 3u);
  EXPECT_EQ(r.tool_calls[0].name, "read_file");
  EXPECT_EQ(r.tool_calls[0].arguments, nlohmann::json::parse(R"({"path":"a.md"})"));
  EXPECT_EQ(r.tool_calls[1].name, "list_dir");
  // Arguments that are missing and arguments given as null end up the same: a JSON null.
  EXPECT_TRUE(r.tool_calls[1].arguments.is_null());
  EXPECT_TRUE(r.tool_calls[2].arguments.is_null());
  EXPECT_EQ(r.cost, 0.25);
  EXPECT_EQ(r.status, std::optional<std::uint16_t>(429));
  EXPECT_FALSE(s.responses[1].status.has_value());
  // An explicit 200 is kept as a value and stays distinguishable from a response that names no
  // status.
  EXPECT_EQ(s.responses[2].status, std::optional<std::uint16_t>(200));
  EXPECT_EQ(s.chunk_delay_ms, 18446744073709551615u);

  MockScript label_only = read_ok(R"({"key":{"label":"only"}})");
  ASSERT_TRUE(label_only.key.has_value());
  // The two numbers default differently: an absent limit_remaining stays empty, while an absent
  // usage becomes 0.
  EXPECT_FALSE(label_only.key->limit_remaining.has_value());
  EXPECT_EQ(label_only.key->usage, 0.0);
  // The model list is stored as whatever JSON was given, without a check of its shape.
  EXPECT_EQ(read_ok(R"({"models":[1,"x"]})").models, nlohmann::json::parse(R"([1,"x"])"));
}

TEST(MockScriptReader, InvalidScriptsNameTheRecordLineAndColumn) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"responses":null})", "invalid type: null, expected a sequence at line 1 column 17"},
      {R"({"responses":[{"text":null}]})", "invalid type: null, expected a string at line 1 column 26"},
      {R"({"chunk_delay_ms":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"chunk_delay_ms":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 21"},
      {R"({"chunk_delay_ms":null})", "invalid type: null, expected u64 at line 1 column 22"},
      {R"({"responses":[{"status":65536}]})", "invalid value: integer `65536`, expected u16 at line 1 column 29"},
      {R"({"responses":[{"tool_calls":[{"arguments":{}}]}]})", "missing field `name` at line 1 column 45"},
      {R"({"responses":[{"tool_calls":[[]]}]})",
       "invalid length 0, expected struct MockToolCall with at least 1 element at line 1 column 31"},
      {R"({"responses":[{"tool_calls":null}]})", "invalid type: null, expected a sequence at line 1 column 32"},
      {R"({"responses":[{"cost":null}]})", "invalid type: null, expected f64 at line 1 column 26"},
      {R"({"key":"x"})", "invalid type: string \"x\", expected struct MockKey at line 1 column 10"},
      {R"({"key":{"label":null}})", "invalid type: null, expected a string at line 1 column 20"},
      {R"({"key":{"usage":"1"}})", "invalid type: string \"1\", expected f64 at line 1 column 19"},
      {R"("hi")", "invalid type: string \"hi\", expected struct MockScript at line 1 column 4"},
      {R"(7)", "invalid type: integer `7`, expected struct MockScript at line 1 column 1"},
      {R"({"responses":[5]})", "invalid type: integer `5`, expected struct MockResponse at line 1 column 15"},
      {R"({"responses":[{"tool_calls":[true]}]})",
       "invalid type: boolean `true`, expected struct MockToolCall at line 1 column 33"},
      {R"([null,null,[],0,1])",
       "invalid length 5, expected struct MockScript with at most 4 elements at line 1 column 18"},
      {R"({"responses":[{"text":"a","text":"b"}]})", "duplicate field `text` at line 1 column 32"},
      {"{\n  \"responses\": [\n    {\"cost\": null}\n  ]\n}", "invalid type: null, expected f64 at line 3 column 17"},
  };
  // The column is that of the last character read when the problem is noticed. In
  // {"responses":null} the value fills columns 14 to 17, so 17 is reported. A missing field is
  // noticed at the object's closing brace, and a duplicate at the end of the second key. Numbers
  // are checked against the field's width: 65536 is one more than a u16 can hold.
  for (const auto& c : cases) {
    auto got = MockScript::from_json_text(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error(), c.message) << c.text;
  }
}

TEST(MockScriptReader, BrokenJsonFailsWithTheReadersPlace) {
  // Covers a bad array, a trailing comma, a second value after the first, a leading byte order
  // mark, empty input, and a byte that is invalid in UTF-8. The last sits under an unknown key, so
  // skipped members must still be well formed.
  for (const char* text :
       {R"({"responses": [})", R"({"models": 1,})", "{} {}", "\xEF\xBB\xBF{}", "", "{\"t\":\"\xFF\"}"}) {
    auto got = MockScript::from_json_text(text);
    ASSERT_FALSE(got.has_value()) << text;
    // Just the line is checked, which leaves the wording for malformed JSON open, unlike the exact
    // messages in the test above.
    EXPECT_NE(got.error().find("line 1"), std::string::npos) << got.error();
  }
}

TEST(MockState, HandsOutResponsesInOrderAndRecordsEveryBody) {
  MockScript script = read_ok(R"({"responses":[{"text":"first"},{"text":"second"}],"chunk_delay_ms":3})");
  mock::MockState state(std::move(script));
  std::vector<std::string> texts;
  // Four requests for two responses: the last two turns have no response, yet they still carry the
  // delay and their bodies are still logged.
  for (int i = 0; i < 4; ++i) {
    mock::MockTurn turn = state.take_chat_turn("body " + std::to_string(i));
    EXPECT_EQ(turn.chunk_delay_ms, 3u);
    texts.push_back(turn.response ? turn.response->text : "(none)");
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "(none)", "(none)"}));
  EXPECT_EQ(state.request_log(), (std::vector<std::string>{"body 0", "body 1", "body 2", "body 3"}));
}

TEST(MockState, CountsEveryFetchEvenWithoutAModelList) {
  mock::MockState without(MockScript{});
  EXPECT_FALSE(without.fetch_models().has_value());
  // Repeated on purpose: a fetch that has nothing to return must still raise the count.
  EXPECT_FALSE(without.fetch_models().has_value());
  EXPECT_EQ(without.fetch_count(), 2u);

  MockScript with;
  with.models = nlohmann::json::parse(R"({"data":[]})");
  mock::MockState state(std::move(with));
  auto answer = state.fetch_models();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, nlohmann::json::parse(R"({"data":[]})"));
  EXPECT_EQ(state.fetch_count(), 1u);
  // The log holds chat bodies; fetching the model list is counted but leaves no entry there.
  EXPECT_TRUE(state.request_log().empty());
}

TEST(MockState, ManyThreadsAtOnceLoseNothing) {
  MockScript script;
  for (int i = 0; i < 50; ++i) script.responses.push_back(mock::MockResponse{"r" + std::to_string(i), {}, 0, {}});
  mock::MockState state(std::move(script));
  std::vector<std::thread> threads;
  // Sized before the threads start, so the outer vector never moves, and a thread writes to its
  // own element without a lock.
  std::vector<std::vector<std::string>> got(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // 4 threads with 25 turns make 100 requests for 50 responses, so the script runs dry while
      // the threads are still competing.
      for (int i = 0; i < 25; ++i) {
        mock::MockTurn turn = state.take_chat_turn("t");
        got[t].push_back(turn.response ? turn.response->text : "(none)");
        (void)state.fetch_models();
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::string> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  // Needed for std::unique below, which finds equal values only when they are neighbours.
  std::sort(all.begin(), all.end());
  // 100 requests: each of the 50 responses once, then 50 without one.
  EXPECT_EQ(std::count(all.begin(), all.end(), "(none)"), 50);
  // Removing keeps the order of what remains, so the list is still sorted for the next step.
  all.erase(std::remove(all.begin(), all.end(), "(none)"), all.end());
  // std::unique returns the end when it found no duplicate, meaning that no response was handed to
  // two threads. Together with the size of 50, this shows that none was lost either.
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.size(), 50u);
  // A lost update to the counter or the log would leave these below 4 * 25 = 100.
  EXPECT_EQ(state.fetch_count(), 100u);
  EXPECT_EQ(state.request_log().size(), 100u);
}

}  // namespace
